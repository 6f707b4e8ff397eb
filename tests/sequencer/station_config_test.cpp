// wzk_gui.conf written back as the window does at its end: every number
// reads back as the value that was in force, and numbers that six decimals
// hold keep the form the file always had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui_config.h"

namespace {

struct written_config : ::testing::Test {
  std::filesystem::path dir;
  std::string path;
  void SetUp() override {
    char pattern[] = "/tmp/wzk_station_config_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    path = (dir / "wzk_gui.conf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

struct number_case {
  double start_factor, stop_factor, timeout;
  const char* written;  // one line the file must hold
};

}  // namespace

TEST_F(written_config, EveryNumberReadsBackAsTheValueInForce) {
  const number_case cases[] = {
      {0.6, 0.1, 10, "start_peak_torque_factor=0.600000"},
      {0.75, 0.2, 2.5, "database_timeout=2.500000"},
      {0.6000002, 0.1, 10, "start_peak_torque_factor=0.6000002"},
      {0.5, 1e-7, 10, "stop_peak_torque_factor=1e-07"},
      {1, 0.0000015, 0.1234567, "database_timeout=0.1234567"},
      {0.1 + 0.2, 0.05, 3600, "start_peak_torque_factor=0.30000000000000004"},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.written);
    gui_config cfg;
    cfg.start_peak_torque_factor=c.start_factor;
    cfg.stop_peak_torque_factor=c.stop_factor;
    cfg.database_timeout = c.timeout;
    ASSERT_TRUE(write_gui_config(path, cfg));
    EXPECT_NE(text().find(std::string(c.written) + "\n"), std::string::npos) << text();
    gui_config back;
    std::vector<std::string> warnings;
    EXPECT_EQ(read_station_config(path, back, warnings), config_read::whole) << text();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(back.start_peak_torque_factor, c.start_factor);
    EXPECT_EQ(back.stop_peak_torque_factor, c.stop_factor);
    EXPECT_EQ(back.database_timeout, c.timeout);
  }
}

// Texts hold what the station's user or another program put there; "${"
// would be read as an environment variable by the parser were it written bare.
TEST_F(written_config, EveryTextReadsBackAsTheTextInForce) {
  setenv("WZK_CONFIG_TEST_VARIABLE", "substituted", 1);
  const std::string texts[] = {
      "kalvimo.db",
      "postgresql://st@db/kalvimo?password=a${WZK_CONFIG_TEST_VARIABLE}b",
      "${WZK_CONFIG_TEST_VARIABLE}",
      "ends with $",
      "${",
      "quote \" and backslash \\ and \\$",
      "two\nlines\tand a tab",
      "Labor \"Nord\" & Co. \xc3\xa4",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    gui_config cfg;
    cfg.database = t;
    cfg.laboratory.name = t;
    cfg.customer.city = t;
    ASSERT_TRUE(write_gui_config(path, cfg));
    gui_config back;
    std::vector<std::string> warnings;
    EXPECT_EQ(read_station_config(path, back, warnings), config_read::whole) << text();
    EXPECT_EQ(back.database, t) << text();
    EXPECT_EQ(back.laboratory.name, t);
    EXPECT_EQ(back.customer.city, t);
  }
  unsetenv("WZK_CONFIG_TEST_VARIABLE");
}
