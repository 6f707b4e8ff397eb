// The run's raw torque log: its folder created when missing, a start refused
// when the log cannot be created, a stopped run's log saying so, and such a
// log read back as a simulation input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "station_fixture.h"
#include "work_dir.h"

namespace {

std::string last_line(const std::string& text) {
  const std::size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

bool is_comment_line(const std::string& line) { return !line.empty() && line[0] == '#'; }

std::size_t comment_lines(const std::string& text) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += is_comment_line(line);
  return n;
}

const std::regex stopped_line("# run stopped before it was complete at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

// A scratch working directory without logfiles/, left again at the end.
class raw_log_dir : public entered_scratch_dir {
protected:
  std::vector<std::string> mounts;
  raw_log_dir() : entered_scratch_dir("wzk_rawlog") {}
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) std::system(("umount '" + *m + "'").c_str());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    entered_scratch_dir::TearDown();
  }

public:
  // Mounts a small tmpfs with the options at path; false where mounting is not allowed.
  bool mount_tmpfs(const std::string& path, const std::string& options) {
    if (std::system(("mount -t tmpfs -o " + options + " tmpfs '" + path + "' 2>/dev/null").c_str()) != 0) return false;
    mounts.push_back(dir + "/" + path);
    return true;
  }
};

station_fixture& with_operator(station_fixture& f) {
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  return f;
}

// Runs the started plan on simulated input through its completing cycle.
void run_to_completion(station_fixture& f) {
  f.connect_input(f.simulate(simulation_settings()));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
  f.clock.advance_us(10000);
  EXPECT_FALSE(f.station->run());
}

}  // namespace

TEST_F(raw_log_dir, MissingFolderIsCreatedWhenARunStartsAndTakesTheLog) {
  const mode_t old_mask = umask(022);
  station_fixture f({"IA", 1, 10, 50});
  with_operator(f).station->start_sequencer_quick_check(20, 50, 30);
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat("logfiles", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  run_to_completion(f);
  const measurement& run = f.station->get_measurement();
  EXPECT_GT(run.id, 0);
  EXPECT_EQ(run.raw_data_filename.rfind("./logfiles/", 0), 0u) << run.raw_data_filename;
  const std::string log = read_file(run.raw_data_filename);
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 500);
  EXPECT_EQ(f.station->get_raw_log_error(), "");
  // A completed run's log is the line naming its peak factors, then samples only.
  EXPECT_EQ(log.rfind("# peak factors: start 0.6 stop 0.1\n", 0), 0u) << log.substr(0, 80);
  EXPECT_EQ(comment_lines(log), 1u);
}

namespace {

struct unusable_folder {
  const char* name;
  // Makes logfiles unusable; false when the machine cannot (the case is skipped).
  std::function<bool(raw_log_dir&)> prepare;
  const char* reason;
};

class refused_start : public raw_log_dir, public ::testing::WithParamInterface<unusable_folder> {};

// Undoes what prepare did, so that the same controller can start again.
void make_folder_usable(raw_log_dir&) {
  std::system("umount logfiles 2>/dev/null; chmod 755 logfiles 2>/dev/null; rm -f logfiles");
  mkdir("logfiles", 0755);
}

}  // namespace

TEST_P(refused_start, NamesThePathAndReasonAndLeavesNothingRunning) {
  const unusable_folder& c = GetParam();
  if (!c.prepare(*this)) GTEST_SKIP() << c.name << " cannot be made on this machine";
  station_fixture f({"IA", 1, 10, 50}, dir + "/station.db");
  with_operator(f);
  std::string message;
  try {
    f.station->start_sequencer_quick_check(20, 50, 30);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_TRUE(std::regex_match(message, std::regex("Die Rohdatendatei \\./logfiles/[0-9_-]+_SN_1_Maker_Model\\.log "
                                                   "kann nicht angelegt werden: " + std::string(c.reason))))
      << message;
  EXPECT_FALSE(f.station->is_running());
  EXPECT_EQ(f.station->get_measurement().raw_data_filename, "");
  // Cycles after the refusal take nothing in and store nothing.
  f.connect_input(f.simulate(simulation_settings()));
  for (int i = 0; i < 100; ++i) {
    f.clock.advance_us(10000);
    EXPECT_FALSE(f.station->run());
  }
  // The displays show what the constructor showed, nothing of a run.
  EXPECT_EQ(displays().step, std::vector<std::string>{"idle"});
  EXPECT_EQ(displays().indicated, std::vector<double>{0});
  EXPECT_EQ(f.station->get_measurement().id, -1);

  // Nothing of the refused start stays behind: once the folder is usable the
  // same controller runs and logs from the first sample.
  make_folder_usable(*this);
  f.station->disconnect_measurement_input();
  f.station->start_sequencer_quick_check(20, 50, 30);
  run_to_completion(f);
  EXPECT_GT(f.station->get_measurement().id, 0);
  const std::string log = read_file(f.station->get_measurement().raw_data_filename);
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 500);
  EXPECT_EQ(log.rfind("# peak factors: start 0.6 stop 0.1\n", 0), 0u) << log.substr(0, 80);
  EXPECT_EQ(comment_lines(log), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    folders, refused_start,
    ::testing::Values(
        unusable_folder{"a regular file",
                        [](raw_log_dir&) { return bool(std::ofstream("logfiles") << "not a folder\n"); },
                        "Not a directory"},
        unusable_folder{"a read-only filesystem",
                        [](raw_log_dir& d) { return mkdir("logfiles", 0755) == 0 && d.mount_tmpfs("logfiles", "ro,size=64k"); },
                        "Read-only file system"},
        unusable_folder{"a folder without write permission",
                        // Permission bits do not bind root.
                        [](raw_log_dir&) { return geteuid() != 0 && mkdir("logfiles", 0555) == 0; },
                        "Permission denied"},
        unusable_folder{"missing in a working directory that cannot take it",
                        [](raw_log_dir&) { return geteuid() != 0 && chmod(".", 0555) == 0; }, "Permission denied"}),
    [](const ::testing::TestParamInfo<unusable_folder>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

namespace {

struct way_to_stop {
  const char* name;
  // Ends the started run of f before its last step.
  std::function<void(station_fixture&)> stop;
};

class stopped_run : public raw_log_dir, public ::testing::WithParamInterface<way_to_stop> {
protected:
  void SetUp() override {
    raw_log_dir::SetUp();
    mkdir("logfiles", 0755);
  }
};

// Drives the run until it has taken n values.
void drive_until_values(station_fixture& f, std::size_t n) {
  while (f.station->is_running() && f.station->get_measurement().measurement_items.size() < n) {
    f.clock.advance_us(10000);
    f.station->run();
  }
}

}  // namespace

TEST_P(stopped_run, LogEndsWithTheStopLineAndReplaysToTheSameValues) {
  std::string log_path;
  std::vector<double> taken;
  {
    station_fixture f({"IA", 1, 10, 50});
    with_operator(f).station->start_sequencer_ISO6789(21, 45, true, false);
    f.connect_input(f.simulate(simulation_settings()));
    drive_until_values(f, 2);
    for (const auto& item : f.station->get_measurement().measurement_items) taken.push_back(item->indicated_value);
    ASSERT_EQ(taken.size(), 2u);
    log_path = f.station->get_measurement().raw_data_filename;
    GetParam().stop(f);
  }
  const std::string log = read_file(log_path);
  EXPECT_TRUE(std::regex_match(last_line(log), stopped_line)) << last_line(log);
  EXPECT_EQ(comment_lines(log), 2u);  // the peak factors at the head, the stop at the end

  // Replayed as a simulation input, the comment line is skipped: the same
  // values, and the input ends without a malformed record.
  station_fixture replay({"IA", 1, 10, 50});
  with_operator(replay).station->start_sequencer_ISO6789(21, 45, true, false);
  replay.station->connect_measurement_input(log_path);
  replay.drive();
  EXPECT_EQ(replay.station->get_input_error(), "");
  std::vector<double> replayed;
  for (const auto& item : replay.station->get_measurement().measurement_items) replayed.push_back(item->indicated_value);
  ASSERT_EQ(replayed.size(), taken.size());
  // The log keeps six significant digits of each sample.
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_NEAR(replayed[i], taken[i], 1e-5 * std::fabs(taken[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(
    ways, stopped_run,
    ::testing::Values(way_to_stop{"stop_sequencer", [](station_fixture& f) { f.station->stop_sequencer(); }},
                      way_to_stop{"controller_deleted_while_running", [](station_fixture& f) { f.station.reset(); }},
                      way_to_stop{"input_ended_early",
                                  [](station_fixture& f) {
                                    f.station->disconnect_measurement_input();
                                    std::ofstream(f.input_path) << "1.5\t0\n";
                                    f.station->connect_measurement_input(f.input_path);
                                    f.drive();
                                    ASSERT_FALSE(f.station->is_running());
                                  }}),
    [](const ::testing::TestParamInfo<way_to_stop>& info) { return std::string(info.param.name); });

TEST_F(raw_log_dir, RunWithoutRawLogLeavesNoFileAndNoFolder) {
  station_fixture f({"IA", 1, 10, 50});
  with_operator(f).station->set_raw_log(false);
  f.station->start_sequencer_quick_check(20, 50, 30);
  run_to_completion(f);
  EXPECT_EQ(f.station->get_measurement().measurement_items.size(), 5u);
  EXPECT_EQ(f.station->get_measurement().raw_data_filename, "");
  EXPECT_EQ(f.station->get_raw_log_error(), "");
  EXPECT_NE(access("logfiles", F_OK), 0) << "a run without raw log created logfiles/";
}
