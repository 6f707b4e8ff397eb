// A wzk_gui process under the test program's X server, driven with xdotool
// at the window's coordinates: start, type, click, wait for windows and
// for what the program writes, take screenshots and read their pixels.
// Screenshots go to <build>/tests/ui/screenshots/ for a look.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cairo.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/shell_output.h"
#include "ui_station.h"

extern char** environ;

struct gui_run : ::testing::Test {
  ui_station station;
  pid_t pid = -1;
  std::string window;  // X id of the main window
  std::string locale = "C.UTF-8";  // LANG of the program
  std::vector<std::string> wrapper;  // a program that starts it (prlimit, say), with its arguments
  std::vector<std::string> extra_env;  // NAME=value entries added to the program's environment
  std::filesystem::path work_dir;      // where the program starts; empty: the station

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Starts wzk_gui in the station with the arguments; with a profile list
  // the emulated instrument stands in for the USB bus.
  void start(const std::vector<std::string>& args, const std::string* emulator_profiles = nullptr) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("LD_PRELOAD=", 0) && v.rfind("WZK_EMULATOR_PROFILE=", 0) && v.rfind("LANG=", 0) &&
          v.rfind("LC_", 0) && v.rfind("LANGUAGE=", 0))
        env_text.push_back(v);
    }
    env_text.push_back("LANG=" + locale);
    for (const auto& v : extra_env) {
      const std::string name = v.substr(0, v.find('=') + 1);
      env_text.erase(std::remove_if(env_text.begin(), env_text.end(),
                                    [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                     env_text.end());
      env_text.push_back(v);
    }
    // A stand-in for the desktop's opener records what it was asked to open.
    const std::string bin = station.path("bin");
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << station.path("opened") << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    for (auto& v : env_text)
      if (v.rfind("PATH=", 0) == 0) v = "PATH=" + bin + ":" + v.substr(5);
    if (emulator_profiles) {
      env_text.push_back(std::string("LD_PRELOAD=") + WZK_EMULATOR_LIBRARY);
      env_text.push_back("WZK_EMULATOR_PROFILE=" + *emulator_profiles);
    }
    std::vector<char*> envp;
    for (auto& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = wrapper;
    argv_text.push_back(WZK_GUI);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, station.path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, station.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program runs in its working directory.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(work_dir.empty() ? station.dir : work_dir);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    std::filesystem::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
  }

  // The id of a visible window whose title matches, within ten seconds.
  std::string wait_for_window(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      const std::string id = shell("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null | head -1");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  void start_window(const std::vector<std::string>& args, const std::string* profiles = nullptr) {
    start(args, profiles);
    window = wait_for_window("^Kalvimo");
    ASSERT_NE(window, "") << station.read("stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first paint
  }

  // The exit status, or -1 when the program did not end within ten seconds.
  int wait_for_exit() {
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  void key(const std::string& win, const std::string& keys) {
    shell("xdotool windowfocus --sync " + win + " key --clearmodifiers " + keys);
  }
  void click(const std::string& win, int x, int y, int repeat = 1) {
    shell("xdotool mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
          std::to_string(repeat) + " --delay 80 1");
  }

  // Waits up to `seconds` for done() to hold; whether it did.
  static bool wait_until(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  // Replaces the text of the input at (x, y) of the main window.
  void type_into(int x, int y, const std::string& text) {
    // Typing replaces the selection, so an id field never shows an empty
    // text (which would load the tool nearest to 0 into it).
    click(window, x, y);
    key(window, "ctrl+a");
    type_text(text);
  }

  // Types text into the focused widget.
  static void type_text(const std::string& text) {
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    shell("xdotool type --delay 30 -- '" + quoted + "'");
  }

  // A visible window of the program other than the main window and the
  // two search windows (an alert or a question); "" when none shows.
  std::string dialog() {
    std::istringstream ids(
        shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '' 2>/dev/null"));
    for (std::string id; ids >> id;) {
      if (id == window) continue;
      const std::string name = shell("xdotool getwindowname " + id + " 2>/dev/null");
      // (Their titles may go on with what they are busy with, " – Suche …".)
      if (name.rfind("Werkzeugsuche", 0) == 0 || name.rfind("Bearbeitersuche", 0) == 0 ||
          name.rfind("Kalibrierverlauf", 0) == 0 || name.rfind("Tool search", 0) == 0 ||
          name.rfind("Operator search", 0) == 0 || name.rfind("Calibration history", 0) == 0)
        continue;
      // The screen-sized window the X server reports for the program is none.
      if (shell("xdotool getwindowgeometry " + id).find("Geometry: 1280x1024") != std::string::npos) continue;
      return id;
    }
    return "";
  }

  // Waits for a dialog and answers it with Return (the alert's close button).
  bool close_dialog() {
    std::string d;
    if (!wait_until([&] { return !(d = dialog()).empty(); }, 10)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    key(d, "Return");
    return wait_until([&] { return dialog().empty(); }, 10);
  }

  // How often text occurs in the program's file (standard error, say).
  int count_in(const std::string& file, const std::string& text) const {
    const std::string all = station.read(file);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  std::string screenshot(const std::string& name, const std::string& win) {
    const std::filesystem::path dir = std::filesystem::path(WZK_BINARY_DIR) / "tests/ui/screenshots";
    std::filesystem::create_directories(dir);
    const std::string png = (dir / (name + ".png")).string();
    EXPECT_EQ(shell(std::string("'") + XSHOT + "' '" + png + "' " + win + " && echo ok"), "ok");
    return png;
  }
};

// Pixels of a screenshot.
class png_pixels {
public:
  explicit png_pixels(const std::string& file) : s_(cairo_image_surface_create_from_png(file.c_str())) {}
  ~png_pixels() { cairo_surface_destroy(s_); }
  png_pixels(const png_pixels&) = delete;
  png_pixels& operator=(const png_pixels&) = delete;
  bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
  // 0xRRGGBB
  unsigned at(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(s_);
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s_))[x] & 0xffffff;
  }
  int count(int x, int y, int w, int h, unsigned colour) const {
    int n = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) n += at(i, j) == colour;
    return n;
  }

private:
  cairo_surface_t* s_;
};
