// Choosing and preparing the station directory, and binding the catalogues
// to an absolute folder: the working directory's station, the per-user one
// under $XDG_DATA_HOME or ~/.local/share, a named one, and the refusals.
#include <gtest/gtest.h>
#include <libintl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "catalogue.h"
#include "i18n.h"
#include "scratch_dir.h"
#include "station_dir.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder as working directory, with HOME and XDG_DATA_HOME set for
// the test and restored afterwards.
class station_choice : public ::testing::Test {
protected:
  test_support::scratch_dir scratch{"wzk_station_dir"};
  fs::path here;
  std::string saved_home, saved_xdg;
  bool had_xdg = false;
  std::string home() const { return scratch.file("home"); }

  void SetUp() override {
    here = fs::current_path();
    fs::create_directory(scratch.path() / "work");
    fs::current_path(scratch.path() / "work");
    saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    had_xdg = std::getenv("XDG_DATA_HOME") != nullptr;
    if (had_xdg) saved_xdg = std::getenv("XDG_DATA_HOME");
    setenv("HOME", home().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    fs::current_path(here);
    setenv("HOME", saved_home.c_str(), 1);
    if (had_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  }
};

std::string refusal(const station_dir& station) {
  try {
    prepare_station_dir(station);
  } catch (const station_dir_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_F(station_choice, WorkingDirectoryHoldingAStationIsKept) {
  const struct {
    const char* marker;
    bool folder;
  } markers[] = {{"kalvimo.db", false}, {"wzk_gui.conf", false}, {"logfiles", true}};
  for (const auto& m : markers) {
    fs::remove_all("kalvimo.db");
    fs::remove_all("wzk_gui.conf");
    fs::remove_all("logfiles");
    EXPECT_FALSE(holds_station(".")) << m.marker;
    if (m.folder)
      fs::create_directory(m.marker);
    else
      test_support::write_file(m.marker, "");
    const station_dir s = choose_station_dir("");
    EXPECT_TRUE(s.working_dir) << m.marker;
    EXPECT_EQ(s.path, fs::current_path().string()) << m.marker;
    // Prepared as it is: no logfiles/ appears that a run would not make.
    EXPECT_EQ(refusal(s), "");
    EXPECT_EQ(fs::exists("logfiles"), m.folder) << m.marker;
  }
  // A file named logfiles is no log folder.
  fs::remove_all("logfiles");
  test_support::write_file("logfiles", "x");
  EXPECT_FALSE(holds_station("."));
}

TEST_F(station_choice, PerUserStationFollowsXdgDataHome) {
  const std::string xdg = scratch.file("xdg");
  const struct {
    const char* xdg;  // nullptr: unset
    std::string expected;
  } cases[] = {{nullptr, home() + "/.local/share/wzk-station"},
               {"", home() + "/.local/share/wzk-station"},
               {"relative/share", home() + "/.local/share/wzk-station"},
               {xdg.c_str(), xdg + "/wzk-station"}};
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_DATA_HOME", c.xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    const station_dir s = choose_station_dir("");
    EXPECT_TRUE(s.per_user);
    EXPECT_EQ(s.path, c.expected) << (c.xdg ? c.xdg : "(unset)");
    // Created with its parents and its logfiles/ on first start.
    EXPECT_EQ(refusal(s), "");
    EXPECT_TRUE(fs::is_directory(c.expected + "/logfiles"));
    enter_station_dir(s);
    EXPECT_EQ(fs::current_path(), fs::path(c.expected));
    fs::current_path(scratch.path() / "work");
  }
}

TEST_F(station_choice, NamedStationIsCreatedOnlyBelowAnExistingFolder) {
  const station_dir s = choose_station_dir("named");
  EXPECT_FALSE(s.working_dir);
  EXPECT_FALSE(s.per_user);
  EXPECT_EQ(refusal(s), "");
  EXPECT_TRUE(fs::is_directory("named/logfiles"));
  test_support::write_file("a-file", "x");
  const struct {
    std::string named;
    std::string reason;
  } refused[] = {{"a-file", "Not a directory"},
                 {"missing/parent", "No such file or directory"},
                 {"a-file/below", "Not a directory"}};
  for (const auto& r : refused)
    EXPECT_EQ(refusal(choose_station_dir(r.named)),
              "Das Stationsverzeichnis " + r.named + " kann nicht verwendet werden: " + r.reason);
  EXPECT_FALSE(fs::exists("missing"));
  if (geteuid() != 0) {
    fs::create_directory("locked");
    chmod("locked", 0555);
    EXPECT_EQ(refusal(choose_station_dir("locked")),
              "Das Stationsverzeichnis locked kann nicht verwendet werden: Permission denied");
    chmod("locked", 0755);
  }
}

TEST_F(station_choice, CataloguesAreBoundToAnAbsoluteFolder) {
  // The station's po/ (a link, as a test station has it) by its real path.
  fs::create_directory(scratch.path() / "catalogues");
  fs::create_directory(scratch.path() / "work/station");
  fs::create_directory_symlink(scratch.path() / "catalogues", "station/po");
  char real[PATH_MAX];
  ASSERT_NE(realpath(scratch.file("catalogues").c_str(), real), nullptr);
  EXPECT_EQ(catalogue_dir("station"), real);
  bind_catalogues("station");
  EXPECT_STREQ(bindtextdomain(WZK_TEXT_DOMAIN, nullptr), real);
  // Without po/: the installed catalogues, an absolute folder as well.
  const std::string installed = catalogue_dir("elsewhere");
  EXPECT_EQ(installed, installed_catalogue_dir());
  EXPECT_EQ(installed.front(), '/') << installed;
  bind_catalogues(".");
  EXPECT_EQ(std::string(bindtextdomain(WZK_TEXT_DOMAIN, nullptr)).front(), '/');
}
