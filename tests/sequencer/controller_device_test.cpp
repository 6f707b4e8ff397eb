// The controller with a torque tester: registering its record, streaming with
// the run, and answering a tare step with one tare and an extra 0 Nm sample.
#include <algorithm>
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
  {
    auto s = station();
    s->new_test_object("E", "S", "M", "X", "IIA", 1, 0.3, 10, 50, 0.1, "", 0, 0);
  }
  std::ostringstream sim;
  {
    auto s = station();
    s->load_test_object(1);
    s->clear_steps();
    s->add_quick_check_steps(30);
    simulated_operator(sim, simulation_settings()).perform(s->get_steps());
  }
  write_file("run.sim", sim.str());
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
