// The controller with a torque tester: registering its record, streaming with
// the run, and answering a tare step with one tare and an extra 0 Nm sample.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "emulator_fixture.h"
#include "simulated_operator.h"
#include "wzk.h"

class controller_device : public emulator_test {
protected:
  std::string db;
  void SetUp() override {
    emulator_test::SetUp();
    db = (dir / "station.db").string();
  }
  std::unique_ptr<wzk> station() {
    return std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
  }
  // Tool 1, a click wrench of 10-50 Nm, and the simulated operator's quick
  // check of it at 30 Nm in `file`, for the instrument to play.
  void store_click_wrench_and_its_quick_check(const std::string& file) {
    auto s = station();
    s->new_test_object("E", "S", "M", "X", "IIA", 1, 0.3, 10, 50, 0.1, "", 0, 0);
    s->load_test_object(1);
    s->clear_steps();
    s->add_quick_check_steps(30);
    std::ostringstream sim;
    simulated_operator(sim, simulation_settings()).perform(s->get_steps());
    write_file(file, sim.str());
  }
};

TEST_F(controller_device, TorqueTesterRowIsCreatedFoundAgainAndRenewedAfterRecalibration) {
  plug("serial = C.4711\nf_max = 100\ncal_date_days = 9000\npeak_level = 35\n");
  int first;
  {
    auto s = station();
    const std::string log = stdout_of([&] { s->connect_WZK(); });
    first = s->get_torque_tester_id();
    EXPECT_GT(first, 0);
    EXPECT_NE(log.find("wzk::load_torque_tester created new torque_tester with id = " + std::to_string(first)),
              std::string::npos);
    EXPECT_EQ(s->get_torque_tester_serial(), "C.4711");
    EXPECT_EQ(s->get_torque_tester_manufacturer(), "Vantrel GmbH & Co. KG");
    EXPECT_EQ(s->get_torque_tester_max_torque(), 100);
    EXPECT_DOUBLE_EQ(s->get_torque_tester_peak_level(), 0.35);
    try {
      s->connect_WZK();
      ADD_FAILURE() << "a second torque tester was connected";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "WZK already connected");
    }
  }
  {
    auto s = station();
    const std::string log = stdout_of([&] { s->connect_WZK("C.4711"); });
    EXPECT_EQ(s->get_torque_tester_id(), first);
    EXPECT_NE(log.find("wzk::load_torque_tester found torque_tester with id = " + std::to_string(first)),
              std::string::npos);
  }
  unplug_all();
  plug("serial = C.4711\nf_max = 100\ncal_date_days = 9400\n");  // recalibrated
  {
    auto s = station();
    s->connect_WZK();
    EXPECT_GT(s->get_torque_tester_id(), first);
    s->disconnect_WZK();
    EXPECT_FALSE(s->has_device());
    EXPECT_DOUBLE_EQ(s->get_torque_tester_peak_level(), 0.5);  // without a device
  }
}

TEST_F(controller_device, TareStepIsAnsweredWithOneTareAndTheRunStreams) {
  // The instrument plays a quick check of a click wrench.
  store_click_wrench_and_its_quick_check("run.sim");
  plug("serial = C.4711\nf_max = 100\ntorque_file = run.sim\nfifo_packets = 1000\n");  // no loss on a stalled machine
  auto s = station();
  s->load_test_object(1);
  s->connect_WZK();
  clear_requests();
  s->start_sequencer_quick_check(21, 45, 30);
  // Drive in real time until the tare step has been answered.
  step* tare = s->get_steps()[0];
  for (int i = 0; i < 1000 && tare->int_step < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s->run();
  }
  ASSERT_EQ(tare->int_step, 2);  // answered in the cycle that asked for it
  EXPECT_EQ(tare->v_torque.back(), 0);  // the extra sample after the tare
  EXPECT_EQ(s->get_current_step(), 0u);
  for (int i = 0; i < 100 && s->get_current_step() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s->run();
  }
  EXPECT_EQ(s->get_current_step(), 1u);  // finished on the next sample
  const auto sent = requests();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "15 03 00"), 1);  // one tare
  s->stop_sequencer();
  EXPECT_FALSE(s->is_running());
}

TEST_F(controller_device, InTheWindowTheTareRunsOnAWorkerAndItsErrorComesWithTheCycle) {
  store_click_wrench_and_its_quick_check("run.sim");
  struct case_ {
    const char* what;
    const char* fault;  // profile line
    bool fails;
  } cases[] = {{"a tare answered at once", "", false},
               // The instrument does not answer the tare once.
               {"a tare left unanswered", "fault = timeout 21/0 1\n", true}};
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    unplug_all();
    plug(std::string("serial = C.4711\nf_max = 100\ntorque_file = run.sim\nfifo_packets = 1000\n") + c.fault);
    auto s = station();
    s->complete_runs_in_background(true);
    s->load_test_object(1);
    s->connect_WZK();
    clear_requests();
    s->start_sequencer_quick_check(21, 45, 30);
    step* tare = s->get_steps()[0];
    std::string error;
    try {
      for (int i = 0; i < 1000 && tare->int_step < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s->run();
      }
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    if (c.fails) {
      // The worker's error comes with the cycle that takes it up.
      EXPECT_NE(error.find("(tare)"), std::string::npos) << error;
      s->stop_sequencer();
      continue;
    }
    EXPECT_EQ(error, "");
    ASSERT_EQ(tare->int_step, 2);
    EXPECT_EQ(tare->v_torque.back(), 0);  // the extra sample after the tare
    for (int i = 0; i < 100 && s->get_current_step() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s->run();
    }
    EXPECT_EQ(s->get_current_step(), 1u);
    const auto sent = requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "15 03 00"), 1);  // one tare
    s->stop_sequencer();
    EXPECT_FALSE(s->is_running());
  }
}

// A click is detected by a fall below the peak level times the running
// maximum; only a level between 0 and 1 can ever detect one. The tool's own
// factor comes first, then the torque tester's, then the station's 0.5,
// which the program log reports.
TEST_F(controller_device, ClickStepsGetAPeakLevelThatCanTrigger) {
  struct row {
    int device_percent;
    double tool_factor;
    double used;
    bool reported;
  } rows[] = {
      {35, 0.7, 0.7, false}, {35, 0, 0.35, false}, {35, 1.5, 0.35, false},
      {0, 0, 0.5, true},     {0, -1, 0.5, true},   {255, 1.0, 0.5, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.device_percent) + " " + std::to_string(r.tool_factor));
    plug("serial = C.4711\nf_max = 100\npeak_level = " + std::to_string(r.device_percent) + "\n");
    auto s = station();
    // Written directly: factors the station's record checks refuse come from other programs' databases.
    test_object tool;
    tool.active = true;
    tool.equipment_number = "E";
    tool.serial_number = "S";
    tool.DIN_type = "II";
    tool.DIN_class = "A";
    tool.dir_of_rotation = 1;
    tool.min_torque = 10;
    tool.max_torque = 50;
    tool.accuracy = 0;
    tool.peak_trigger2_factor = r.tool_factor;
    tool.save(s->get_db());
    s->load_test_object(tool.id);
    s->connect_WZK();
    const std::string log = stdout_of([&] {
      s->clear_steps();
      s->add_ISO6789_steps(true);
      s->clear_steps();
      s->add_quick_check_steps(30);
    });
    auto* click = dynamic_cast<peak_click_step*>(s->get_steps().back());
    ASSERT_NE(click, nullptr);
    EXPECT_DOUBLE_EQ(click->peak_trigger2_factor, r.used);
    EXPECT_EQ(log.find("clicks are detected at the station's default peak level 0.5") != std::string::npos,
              r.reported)
        << log;
    s.reset();
    unplug_all();
  }
}

// The operator's confirmation with a live torque tester: the samples carry
// no flag of their own (the profile's flags are all 0), so the flag is the
// Confirm button as it stands. Steps are timed on a virtual clock that
// advances a second per cycle; the instrument streams by wall time, so each
// cycle waits for its next packet.
class stray_confirmation : public controller_device {
protected:
  virtual_clock vclock;
  std::unique_ptr<wzk> s;
  std::string previous_dir;

  void SetUp() override {
    controller_device::SetUp();
    // The raw torque log goes to ./logfiles.
    previous_dir = std::filesystem::current_path().string();
    std::filesystem::create_directory(dir / "logfiles");
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    s.reset();
    std::filesystem::current_path(previous_dir);
    controller_device::TearDown();
  }

  // Plugs an instrument that plays the torque file (every flag 0) and
  // starts a run of the given plan on it.
  void start(const std::string& torque_file, const std::vector<step*>& plan) {
    write_file("torque.sim", torque_file);
    plug("serial = C.4711\nf_max = 100\ntorque_file = torque.sim\nfifo_packets = 1000\n");
    s = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr, vclock);
    s->new_test_object("E", "S", "M", "X", "IA", 1, 0.3, 10, 100, 0.1, "", 0, 0);
    s->connect_WZK();
    s->clear_steps();
    for (step* st : plan) s->add_step(st);
    s->start_sequencer(21, 45);
  }
  void cycle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    vclock.advance_us(1000000);
    s->run();
  }
  // Cycles until the plan reaches step `index`; false when it does not within `limit` cycles.
  bool reach(unsigned index, int limit = 400) {
    for (int i = 0; i < limit && s->get_current_step() < index; ++i) cycle();
    return s->get_current_step() >= index;
  }
  // The flag column of the raw log, one character per sample.
  std::string logged_flags() {
    s->stop_sequencer();
    std::ifstream in(s->get_measurement().raw_data_filename);
    std::string flags;
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') flags += line.back();
    return flags;
  }
};

std::string zeros(int samples) {
  std::string text;
  for (int i = 0; i < samples; ++i) text += "0\t0\n";
  return text;
}

TEST_F(stray_confirmation, PressDuringTheTorqueTestersZeroingDoesNotZeroTheTool) {
  auto* tool_zeroing = new tare_test_object_step();
  start(zeros(10), {new tare_torque_tester_step(), tool_zeroing, new tare_test_object_step()});
  cycle();
  s->set_confirmation();  // nothing asks for one: the torque tester zeroes by itself
  ASSERT_TRUE(reach(1));
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(s->get_current_step(), 1u) << "the tool zeroing completed without a press";
  EXPECT_EQ(tool_zeroing->int_step, 1);  // waiting for the press
  s->set_confirmation();
  ASSERT_TRUE(reach(2, 20));
  // A press early in the step that asks for it counts once its wait is over.
  s->set_confirmation();
  EXPECT_TRUE(reach(3, 40));
  // Pressed in the first step, not while the tool zeroing waited, pressed twice then.
  EXPECT_TRUE(std::regex_match(logged_flags(), std::regex("0*1+0+1+0*1+0*")));
}

TEST_F(stray_confirmation, PressDuringAMeasurementDoesNotZeroTheTool) {
  // The torque tester zeroes on the first samples; two seconds later the
  // operator loads the tool to 50 Nm and releases it.
  std::string profile = zeros(1800);
  for (int i = 0; i <= 100; ++i) profile += std::to_string(i * 0.5) + "\t0\n";
  for (int i = 100; i >= 0; --i) profile += std::to_string(i * 0.5) + "\t0\n";
  profile += zeros(10);
  auto* measurement = new peak_meas_step(50, 0.6, 0.1);
  auto* tool_zeroing = new tare_test_object_step();
  start(profile, {new tare_torque_tester_step(), measurement, tool_zeroing});
  ASSERT_TRUE(reach(1));
  s->set_confirmation();  // while the measurement waits for its load
  ASSERT_TRUE(reach(2)) << "the measurement did not finish";
  EXPECT_DOUBLE_EQ(measurement->get_peak_torque(), 50);
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(s->get_current_step(), 2u) << "the tool zeroing completed without a press";
  EXPECT_EQ(tool_zeroing->int_step, 1);
  s->set_confirmation();
  EXPECT_TRUE(reach(3, 20));
  EXPECT_TRUE(std::regex_match(logged_flags(), std::regex("0*1+0+1+0*")));
}

TEST_F(stray_confirmation, PressBeforeTheStartConfirmsNothing) {
  auto* tool_zeroing = new tare_test_object_step();
  write_file("torque.sim", zeros(10));
  plug("serial = C.4711\nf_max = 100\ntorque_file = torque.sim\nfifo_packets = 1000\n");
  s = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr, vclock);
  s->new_test_object("E", "S", "M", "X", "IA", 1, 0.3, 10, 100, 0.1, "", 0, 0);
  s->connect_WZK();
  s->clear_steps();
  s->add_step(tool_zeroing);
  s->set_confirmation();  // pressed while no run was going
  s->start_sequencer(21, 45);
  for (int i = 0; i < 20; ++i) cycle();
  EXPECT_EQ(tool_zeroing->int_step, 1);
  EXPECT_EQ(logged_flags().find('1'), std::string::npos);
}

// A start refused for want of a raw log leaves the torque tester untouched;
// once the log can be created, the run streams and its log starts with the
// instrument's header and ends with the note of the stop.
class raw_log_with_device : public controller_device {
protected:
  std::string previous_dir;
  void SetUp() override {
    controller_device::SetUp();
    previous_dir = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_dir);
    controller_device::TearDown();
  }
};

TEST_F(raw_log_with_device, RefusedStartSendsNothingToTheTorqueTester) {
  write_file("logfiles", "not a folder\n");
  plug("serial = C.4711\nf_max = 100\n");
  auto s = station();
  s->new_test_object("E", "S", "M", "X", "IA", 1, 0.3, 10, 100, 0.1, "", 0, 0);
  s->connect_WZK();
  clear_requests();
  try {
    s->start_sequencer_quick_check(21, 45, 30);
    ADD_FAILURE() << "the run started without a raw log";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::regex_match(e.what(), std::regex("Die Rohdatendatei \\./logfiles/[0-9_-]+_S_M_X_C_4711\\.log kann "
                                                      "nicht angelegt werden: Not a directory")))
        << e.what();
  }
  EXPECT_FALSE(s->is_running());
  EXPECT_EQ(requests(), std::vector<std::string>{});

  std::filesystem::remove(dir / "logfiles");
  s->start_sequencer_quick_check(21, 45, 30);
  EXPECT_FALSE(requests().empty()) << "the torque tester was not started";
  s->stop_sequencer();
  std::ifstream in(s->get_measurement().raw_data_filename);
  std::vector<std::string> comments;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '#') comments.push_back(line);
  ASSERT_EQ(comments.size(), 4u);
  EXPECT_EQ(comments[0], "# WZK serial           = C.4711");
  EXPECT_EQ(comments[1].rfind("# WZK cal_date         = ", 0), 0u);
  EXPECT_EQ(comments[2], "# peak factors: start 0.6 stop 0.1");
  EXPECT_TRUE(std::regex_match(comments[3], std::regex("# run stopped before it was complete at [0-9: -]{19}")))
      << comments[3];
}
