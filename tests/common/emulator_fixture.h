// Test fixture around the emulated instrument: writes profiles into a fresh
// temporary directory, plugs them in, opens the first instrument through the
// real libusb calls (answered by the emulator linked in their place), reads
// back the requests the instrument received, and checks on tear-down that no
// device reference or handle was leaked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libvantrel.h"
#include "wzk_usb_emulator.h"

class emulator_test : public ::testing::Test {
public:
  std::filesystem::path dir;
  libusb_context* ctx = nullptr;
  libusb_device_handle* h = nullptr;

  void SetUp() override {
    char pattern[] = "/tmp/wzk_device_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    libvantrel_set_debug_level(0);
  }

  void TearDown() override {
    close_device();
    if (ctx) libusb_exit(ctx);
    ctx = nullptr;
    EXPECT_EQ(wzk_emulator_outstanding_refs(), 0) << "a device reference was leaked";
    EXPECT_EQ(wzk_emulator_open_handles(), 0) << "a handle was left open";
    libvantrel_set_debug_level(0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string write_file(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    std::ofstream(path) << text;
    return path.string();
  }

  // Plugs in one instrument per profile text. Each records its requests in
  // requests<i>.log and waits at most 5 ms when nothing is coming, so that
  // idle timeouts do not slow the tests down.
  void plug_instruments(const std::vector<std::string>& profiles) {
    std::string profile_list;
    for (size_t i = 0; i < profiles.size(); ++i) {
      const std::string head = "request_log = requests" + std::to_string(i) + ".log\nmax_wait_ms = 5\n";
      const std::string path = write_file("instrument" + std::to_string(i) + ".prof", head + profiles[i]);
      profile_list += (i ? ":" : "") + path;
    }
    setenv("WZK_EMULATOR_PROFILE", profile_list.c_str(), 1);
    wzk_emulator_reload();
  }
  void plug(const std::string& profile = "") { plug_instruments({profile}); }

  void unplug_all() {
    setenv("WZK_EMULATOR_PROFILE", "", 1);
    wzk_emulator_reload();
  }

  // The context and a claimed handle on the first instrument.
  void open_device() {
    ASSERT_EQ(libusb_init(&ctx), 0);
    ASSERT_EQ(libvantrel_open_if_not_opened(ctx, nullptr, &h), 0);
    clear_requests();
  }

  void close_device() {
    if (!h) return;
    libusb_release_interface(h, 0);
    libusb_close(h);
    h = nullptr;
  }

  // Closes the handle and the context, ready for the next plug().
  void disconnect() {
    close_device();
    if (ctx) libusb_exit(ctx);
    ctx = nullptr;
  }

  // Requests the instrument received, one line of hexadecimal bytes each.
  std::vector<std::string> requests(int instrument = 0) {
    std::ifstream in(dir / ("requests" + std::to_string(instrument) + ".log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void clear_requests(int instrument = 0) {
    std::ofstream(dir / ("requests" + std::to_string(instrument) + ".log"), std::ios::trunc);
  }
};

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string stderr_of(F f) {
  testing::internal::CaptureStderr();
  f();
  fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

template <class F>
std::string stdout_of(F f) {
  testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
