// The configuration file wzk_gui.conf: defaults, faults, and numbers with a
// decimal point in any locale.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui_config.h"

namespace {

struct config_file : ::testing::Test {
  std::filesystem::path dir;
  std::string path;
  void SetUp() override {
    char pattern[] = "/tmp/wzk_conf_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    path = (dir / "wzk_gui.conf").string();
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::filesystem::remove_all(dir);
  }
  void write(const std::string& text) { std::ofstream(path) << text; }
  std::string read() {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

void expect_defaults(const gui_config& c) {
  EXPECT_EQ(c.database, "kalvimo.db");
  EXPECT_DOUBLE_EQ(c.start_peak_torque_factor, 0.6);
  EXPECT_DOUBLE_EQ(c.stop_peak_torque_factor, 0.1);
  EXPECT_EQ(c.initial_test_person_id, 1);
  EXPECT_EQ(c.initial_test_object_id, 1);
}

TEST_F(config_file, MissingFileKeepsTheDefaults) {
  gui_config c;
  EXPECT_FALSE(read_gui_config(path, c));
  expect_defaults(c);
}

TEST_F(config_file, AllFiveOptionsAreRead) {
  write("database = \"other.db\"\nstart_peak_torque_factor = 0.75\nstop_peak_torque_factor = 0.2\n"
        "selected_test_person = 4\nselected_test_object = 12\n");
  gui_config c;
  EXPECT_TRUE(read_gui_config(path, c));
  EXPECT_EQ(c.database, "other.db");
  EXPECT_DOUBLE_EQ(c.start_peak_torque_factor, 0.75);
  EXPECT_DOUBLE_EQ(c.stop_peak_torque_factor, 0.2);
  EXPECT_EQ(c.initial_test_person_id, 4);
  EXPECT_EQ(c.initial_test_object_id, 12);
}

TEST_F(config_file, FaultsKeepWhatWasReadBeforeThem) {
  struct row {
    const char* text;
    double start;
    long person;
  } rows[] = {
      {"\x01\x02 junk {{{\n", 0.6, 1},
      {"start_peak_torque_factor = 0.7\nselected_test_person = \"two\"\n", 0.7, 1},
      {"start_peak_torque_factor = 0.7\nno_such_option = 3\nselected_test_person = 5\n", 0.7, 1},
      {"selected_test_person = 5\nstart_peak_torque_factor = abc\n", 0.6, 5},
      {"", 0.6, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    write(r.text);
    gui_config c;
    read_gui_config(path, c);
    EXPECT_DOUBLE_EQ(c.start_peak_torque_factor, r.start);
    EXPECT_EQ(c.initial_test_person_id, r.person);
    EXPECT_EQ(c.database, "kalvimo.db");
  }
}

TEST_F(config_file, GermanLocaleReadsAndWritesDecimalPoints) {
  ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the German locale is not installed";
  write("start_peak_torque_factor = 0.75\nstop_peak_torque_factor = 0.2\nselected_test_object = 3\n");
  gui_config c;
  EXPECT_TRUE(read_gui_config(path, c));
  EXPECT_DOUBLE_EQ(c.start_peak_torque_factor, 0.75);
  EXPECT_DOUBLE_EQ(c.stop_peak_torque_factor, 0.2);
  EXPECT_EQ(c.initial_test_object_id, 3);  // options after the factors are read too
  // Changed values are written, in the form the parser reads in any locale.
  c.start_peak_torque_factor = 0.75;
  c.stop_peak_torque_factor = 0.2;
  std::filesystem::remove(path);
  ASSERT_TRUE(write_gui_config(path, c));
  const std::string text = read();
  EXPECT_NE(text.find("start_peak_torque_factor=0.750000"), std::string::npos) << text;
  EXPECT_NE(text.find("stop_peak_torque_factor=0.200000"), std::string::npos) << text;
  // The process keeps its locale.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
}

TEST_F(config_file, WrittenFileReadsBackTheSame) {
  gui_config c;
  c.database = "station.db";
  c.start_peak_torque_factor = 0.55;
  c.initial_test_person_id = 8;
  c.initial_test_object_id = 42;
  ASSERT_TRUE(write_gui_config(path, c));
  gui_config back;
  back.database = "x";
  EXPECT_TRUE(read_gui_config(path, back));
  EXPECT_EQ(back.database, "station.db");
  EXPECT_DOUBLE_EQ(back.start_peak_torque_factor, 0.55);
  EXPECT_DOUBLE_EQ(back.stop_peak_torque_factor, 0.1);
  EXPECT_EQ(back.initial_test_person_id, 8);
  EXPECT_EQ(back.initial_test_object_id, 42);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

// The parties of the Digital Calibration Certificate: read, kept when the
// window writes the file back, and left out of it when they are not set.
TEST_F(config_file, LaboratoryAndCustomerAreReadAndKept) {
  write("selected_test_object = 3\nlaboratory_name = \"Labor \\\"Nord\\\" & Co\"\nlaboratory_email = \"l@example.com\"\n"
        "laboratory_city = \"Köln\"\nlaboratory_country = \"DE\"\ncustomer_name = \"Kunde\"\n");
  gui_config c;
  ASSERT_TRUE(read_gui_config(path, c));
  EXPECT_EQ(c.laboratory.name, "Labor \"Nord\" & Co");
  EXPECT_EQ(c.laboratory.email, "l@example.com");
  EXPECT_EQ(c.laboratory.city, "Köln");
  EXPECT_EQ(c.laboratory.country, "DE");
  EXPECT_EQ(c.customer.name, "Kunde");
  EXPECT_EQ(c.customer.email, "");
  ASSERT_TRUE(write_gui_config(path, c));
  const std::string text = read();
  EXPECT_EQ(text.find("customer_email"), std::string::npos) << text;
  gui_config back;
  ASSERT_TRUE(read_gui_config(path, back)) << text;
  EXPECT_EQ(back.laboratory.name, c.laboratory.name);
  EXPECT_EQ(back.laboratory.city, c.laboratory.city);
  EXPECT_EQ(back.customer.name, "Kunde");
  EXPECT_EQ(back.initial_test_object_id, 3);

  // A new file without them is written with its five options only.
  std::filesystem::remove(path);
  ASSERT_TRUE(write_gui_config(path, gui_config{}));
  EXPECT_EQ(read(), "database=\"kalvimo.db\"\nstart_peak_torque_factor=0.600000\nstop_peak_torque_factor=0.100000\n"
                    "selected_test_person=1\nselected_test_object=1\n");
}

// The window writes the file back as its user wrote it: a changed value
// replaces its line in place (with the comment after it), an option the
// file lacks is appended, and comments, blank lines, options the station
// does not know (below a fault, see the next test) and values that did not
// change stay, in their order.
TEST_F(config_file, WritingBackKeepsCommentsOrderAndUnchangedLines) {
  const std::string commented =
      "# Station 3, calibration room\n"
      "\n"
      "/* the lab's server */\n"
      "database = \"lab.db\"   # moved 2026-05\n"
      "  selected_test_object = 7 // the last tool\n"
      "// peak factors as the lab measures\n"
      "stop_peak_torque_factor = 0.15\n"
      "laboratory_name = \"Labor Nord\"\n"
      "\n";
  write(commented);
  gui_config c;
  ASSERT_TRUE(read_gui_config(path, c));
  ASSERT_EQ(c.initial_test_object_id, 7);
  // Written back unchanged: the file's lines stay byte for byte, and the
  // two of the window's five options it lacks are added; once they are
  // there, writing again changes nothing.
  const std::string completed = commented + "start_peak_torque_factor=0.600000\nselected_test_person=1\n";
  ASSERT_TRUE(write_gui_config(path, c));
  EXPECT_EQ(read(), completed);
  ASSERT_TRUE(write_gui_config(path, c));
  EXPECT_EQ(read(), completed);

  c.initial_test_object_id = 12;
  c.initial_test_person_id = 4;
  c.database = "other lab.db";
  ASSERT_TRUE(write_gui_config(path, c));
  EXPECT_EQ(read(),
            "# Station 3, calibration room\n"
            "\n"
            "/* the lab's server */\n"
            "database=\"other lab.db\"   # moved 2026-05\n"
            "  selected_test_object=12 // the last tool\n"
            "// peak factors as the lab measures\n"
            "stop_peak_torque_factor = 0.15\n"
            "laboratory_name = \"Labor Nord\"\n"
            "\n"
            "start_peak_torque_factor=0.600000\n"
            "selected_test_person=4\n");
  gui_config back;
  ASSERT_TRUE(read_gui_config(path, back));
  EXPECT_EQ(back.database, "other lab.db");
  EXPECT_EQ(back.initial_test_object_id, 12);
  EXPECT_EQ(back.initial_test_person_id, 4);
  EXPECT_DOUBLE_EQ(back.stop_peak_torque_factor, 0.15);
  EXPECT_EQ(back.laboratory.name, "Labor Nord");
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

// The parser reads nothing below a fault (here an option the station does
// not know, perhaps of a later version): that line and all below it stay,
// and the window's values go above it, where they are read.
TEST_F(config_file, WritingBackPutsNewValuesAboveALineTheParserStopsAt) {
  write("selected_test_person = 2\n# a later version's option:\nlabel_printer = \"Zebra\"\nselected_test_object = 5\n");
  gui_config c;
  EXPECT_FALSE(read_gui_config(path, c));
  EXPECT_EQ(c.initial_test_person_id, 2);
  EXPECT_EQ(c.initial_test_object_id, 1);  // below the fault: not read
  c.initial_test_person_id = 3;
  c.initial_test_object_id = 9;
  ASSERT_TRUE(write_gui_config(path, c));
  EXPECT_EQ(read(),
            "selected_test_person=3\n# a later version's option:\n"
            "database=\"kalvimo.db\"\nstart_peak_torque_factor=0.600000\nstop_peak_torque_factor=0.100000\n"
            "selected_test_object=9\n"
            "label_printer = \"Zebra\"\nselected_test_object = 5\n");
  gui_config back;
  read_gui_config(path, back);
  EXPECT_EQ(back.initial_test_person_id, 3);
  EXPECT_EQ(back.initial_test_object_id, 9);
}

// The new content is complete before it takes the file's name: when it
// cannot be written beside the file, the file stays as it was.
TEST_F(config_file, AFailedWriteLeavesTheFileAsItWas) {
  const std::string before = "# mine\nselected_test_object = 7\n";
  write(before);
  std::filesystem::create_directories(path + ".new/blocked");
  gui_config c;
  c.initial_test_object_id = 8;
  EXPECT_FALSE(write_gui_config(path, c));
  EXPECT_EQ(read(), before);
}

TEST_F(config_file, AFaultIsNamedWithItsLine) {
  write("laboratory_name = \"L\"\nlaboratory_mail = \"l@example.com\"\n");
  gui_config c;
  std::string fault;
  EXPECT_FALSE(read_gui_config(path, c, &fault));
  EXPECT_EQ(c.laboratory.name, "L");  // read before the fault
  EXPECT_EQ(fault, path + ":2: no such option 'laboratory_mail'");
  std::filesystem::remove(path);
  EXPECT_FALSE(read_gui_config(path, c, &fault));
  EXPECT_EQ(fault, path + ": No such file or directory");
}

// The parser's own faults are named with the file's line, also below comments.
TEST_F(config_file, AFaultBelowCommentsIsNamedWithTheFilesLine) {
  write("# the station's laboratory\n// and its mail\n/* a\n   b */\nlaboratory_name = \"L\"\nlaboratory_mail = \"l@x\"\n");
  gui_config c;
  std::string fault;
  EXPECT_FALSE(read_gui_config(path, c, &fault));
  EXPECT_EQ(c.laboratory.name, "L");
  EXPECT_EQ(fault, path + ":6: no such option 'laboratory_mail'");
}

// Numeric options a station cannot work with are named with their line and
// replaced by their default; values at the ends of a range, and an id of 0
// (the window's "none shown"), are kept.
TEST_F(config_file, NumericOptionsOutsideTheirRangeAreNamedWithTheirLine) {
  const struct {
    std::string text;
    double start, stop, timeout;
    long person, object;
    std::vector<std::string> warnings;  // after "<path>:"
  } cases[] = {
      {"start_peak_torque_factor = -1\n", 0.6, 0.1, 10, 1, 1,
       {"1: start_peak_torque_factor -1 lies outside (0, 1]; the default 0.6 is used"}},
      {"database = \"a.db\"\nstop_peak_torque_factor = 0\n", 0.6, 0.1, 10, 1, 1,
       {"2: stop_peak_torque_factor 0 lies outside (0, 1]; the default 0.1 is used"}},
      {"# factors\n\nstart_peak_torque_factor = 5\n", 0.6, 0.1, 10, 1, 1,
       {"3: start_peak_torque_factor 5 lies outside (0, 1]; the default 0.6 is used"}},
      {"start_peak_torque_factor = nan\nstop_peak_torque_factor = inf\n", 0.6, 0.1, 10, 1, 1,
       {"1: start_peak_torque_factor nan lies outside (0, 1]; the default 0.6 is used",
        "2: stop_peak_torque_factor inf lies outside (0, 1]; the default 0.1 is used"}},
      {"stop_peak_torque_factor = -inf\n", 0.6, 0.1, 10, 1, 1,
       {"1: stop_peak_torque_factor -inf lies outside (0, 1]; the default 0.1 is used"}},
      // Comments and strings over several lines do not move the line named.
      {"// old: 0.1\nstop_peak_torque_factor = 2 # was 0.1\n", 0.6, 0.1, 10, 1, 1,
       {"2: stop_peak_torque_factor 2 lies outside (0, 1]; the default 0.1 is used"}},
      {"/* two\n   lines */ start_peak_torque_factor = 0\n", 0.6, 0.1, 10, 1, 1,
       {"2: start_peak_torque_factor 0 lies outside (0, 1]; the default 0.6 is used"}},
      {"laboratory_name = \"Labor # 1\nHalle 2\"\n# ids\n#\nselected_test_person = -1\n", 0.6, 0.1, 10, 1, 1,
       {"5: selected_test_person -1 lies outside 0 to 2147483647; the default 1 is used"}},
      // The last of two settings is the one in force, and named.
      {"start_peak_torque_factor = 0.5\nstart_peak_torque_factor = 1.01\n", 0.6, 0.1, 10, 1, 1,
       {"2: start_peak_torque_factor 1.01 lies outside (0, 1]; the default 0.6 is used"}},
      {"database_timeout = 0\n", 0.6, 0.1, 10, 1, 1,
       {"1: database_timeout 0 lies outside 0.1 to 3600 seconds; the default 10 is used"}},
      {"selected_test_person = 2\ndatabase_timeout = nan\n", 0.6, 0.1, 10, 2, 1,
       {"2: database_timeout nan lies outside 0.1 to 3600 seconds; the default 10 is used"}},
      {"database_timeout = 3600.5\n", 0.6, 0.1, 10, 1, 1,
       {"1: database_timeout 3600.5 lies outside 0.1 to 3600 seconds; the default 10 is used"}},
      {"selected_test_person = -3\nselected_test_object = 2147483648\n", 0.6, 0.1, 10, 1, 1,
       {"1: selected_test_person -3 lies outside 0 to 2147483647; the default 1 is used",
        "2: selected_test_object 2147483648 lies outside 0 to 2147483647; the default 1 is used"}},
      // The ends of each range are values a station works with.
      {"start_peak_torque_factor = 1\nstop_peak_torque_factor = 1\ndatabase_timeout = 0.1\n"
       "selected_test_person = 0\nselected_test_object = 2147483647\n",
       1, 1, 0.1, 0, 2147483647, {}},
      {"start_peak_torque_factor = 0.001\nstop_peak_torque_factor = 0.5\ndatabase_timeout = 3600\n", 0.001, 0.5,
       3600, 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    gui_config cfg;
    std::vector<std::string> warnings;
    EXPECT_EQ(read_station_config(path, cfg, warnings), config_read::whole);
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) expected.push_back(path + ":" + w);
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(cfg.start_peak_torque_factor, c.start);
    EXPECT_EQ(cfg.stop_peak_torque_factor, c.stop);
    EXPECT_EQ(cfg.database_timeout, c.timeout);
    EXPECT_EQ(cfg.initial_test_person_id, c.person);
    EXPECT_EQ(cfg.initial_test_object_id, c.object);
  }
}

// A file no station writes is not handed to the parser: one that holds a
// NUL byte (named with its line) or is larger than 64 KiB. Nothing of it is
// taken, and its refusal is a warning.
TEST_F(config_file, AFileWithANulByteOrTooLargeIsRefusedWhole) {
  const std::string settings = "database = \"other.db\"\nstart_peak_torque_factor = 0.7\n";
  std::string filler;  // comment lines, as long as the station's limit
  while (filler.size() < 64 * 1024 - settings.size()) filler += "# " + std::string(61, '-') + "\n";
  filler.resize(64 * 1024 - settings.size() - 1);
  filler += "\n";
  const struct {
    std::string text;
    config_read read;
    std::string refusal;  // after "<path>"; "" when the file is read
  } cases[] = {
      {std::string(100 * 1024, '\0'), config_read::refused, ":1: the file holds a NUL byte"},
      {std::string(1, '\0'), config_read::refused, ":1: the file holds a NUL byte"},
      {settings + std::string("selected_test_person = 3\0junk\n", 30), config_read::refused, ":3: the file holds a NUL byte"},
      {settings + std::string(1, '\0'), config_read::refused, ":3: the file holds a NUL byte"},
      {settings + filler, config_read::whole, ""},  // 64 KiB exactly
      {settings + filler + "\n", config_read::refused, ": the file is larger than 64 KiB"},
      {settings + filler + filler, config_read::refused, ": the file is larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal + " " + std::to_string(c.text.size()));
    std::ofstream(path, std::ios::binary) << c.text;
    gui_config cfg;
    std::vector<std::string> warnings;
    std::string fault;
    EXPECT_EQ(read_station_config(path, cfg, warnings, &fault), c.read);
    if (c.refusal.empty()) {
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(cfg.database, "other.db");
      EXPECT_EQ(cfg.start_peak_torque_factor, 0.7);
      continue;
    }
    EXPECT_EQ(warnings, std::vector<std::string>{path + c.refusal + "; it is not read and the defaults are used"});
    EXPECT_EQ(fault, path + c.refusal);
    expect_defaults(cfg);
    gui_config plain;
    EXPECT_FALSE(read_gui_config(path, plain, &fault));
    EXPECT_EQ(fault, path + c.refusal);
    expect_defaults(plain);
  }
}

// What is not a regular file is refused without waiting for it: a FIFO
// without a writer would otherwise stop the program at its start.
TEST_F(config_file, OnlyARegularFileIsRead) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  gui_config cfg;
  std::vector<std::string> warnings;
  EXPECT_EQ(read_station_config(path, cfg, warnings), config_read::refused);
  EXPECT_EQ(warnings, std::vector<std::string>{path + ": not a regular file; it is not read and the defaults are used"});
  expect_defaults(cfg);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  warnings.clear();
  EXPECT_EQ(read_station_config(path, cfg, warnings), config_read::refused);
  EXPECT_EQ(warnings, std::vector<std::string>{path + ": not a regular file; it is not read and the defaults are used"});
  // A missing file is a new station's: read in part, without a warning.
  std::filesystem::remove(path);
  warnings.clear();
  EXPECT_EQ(read_station_config(path, cfg, warnings), config_read::partly);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(config_file, AnUnwritablePlaceIsReported) {
  EXPECT_FALSE(write_gui_config((dir / "missing" / "wzk_gui.conf").string(), gui_config{}));
}

}  // namespace

// The file may hold a server's password: writing it back keeps the
// permissions the user gave it, and a new file with a password is the
// user's alone.
TEST_F(config_file, WritingKeepsTheFilesPermissionsAndANewOneWithAPasswordIsPrivate) {
  gui_config with_password;
  with_password.database = "postgresql://station:Geheim-3@db.lab/kalvimo";
  const struct {
    int mode_before;  // -1: no file yet
    const gui_config* written;
    int mode_after;
  } cases[] = {
      {0600, &with_password, 0600},
      {0640, &with_password, 0640},
      {0644, &with_password, 0644},  // the user's own choice stays
      {-1, &with_password, 0600},
  };
  const mode_t old_umask = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode_before);
    std::filesystem::remove(path);
    if (c.mode_before >= 0) {
      std::ofstream(path) << "database = \"kalvimo.db\"\n";
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.mode_before)), 0);
    }
    ASSERT_TRUE(write_gui_config(path, *c.written));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.mode_after));
  }
  std::filesystem::remove(path);
  ASSERT_TRUE(write_gui_config(path, gui_config{}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // no password: as the umask says
  umask(old_umask);
}
