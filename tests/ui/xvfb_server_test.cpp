// The test X server: every server gets a display of its own, answering
// before anything starts on it, and a stopped server never takes a display
// from another.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <set>

#include "xvfb_server.h"

namespace {

bool answers(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

bool socket_present(const std::string& display) {
  struct stat st;
  return stat(("/tmp/.X11-unix/X" + display.substr(1)).c_str(), &st) == 0;
}

TEST(xvfb_server, ADisplayOnceStoppedIsNeverGivenAgain) {
  std::set<std::string> displays;
  for (int i = 0; i < 3; ++i) {
    xvfb_server server;
    ASSERT_EQ(server.start(), "");
    EXPECT_TRUE(answers(server.display())) << server.display();
    EXPECT_STREQ(getenv("DISPLAY"), server.display().c_str());
    EXPECT_TRUE(displays.insert(server.display()).second) << server.display() << " was given twice";
    server.stop();
  }
}

TEST(xvfb_server, StoppingOneServerLeavesAnotherAnswering) {
  xvfb_server first, second;
  ASSERT_EQ(first.start(), "");
  ASSERT_EQ(second.start(), "");
  ASSERT_NE(first.display(), second.display());
  first.stop();
  EXPECT_FALSE(answers(first.display()));
  EXPECT_TRUE(answers(second.display()));
  EXPECT_TRUE(socket_present(second.display()));
}

}  // namespace
