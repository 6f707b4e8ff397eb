// A private X server for one test program (see xvfb_server.h).
#pragma once

#include <gtest/gtest.h>

#include "xvfb_server.h"

struct x_environment : ::testing::Environment {
  xvfb_server server;
  void SetUp() override { ASSERT_EQ(server.start(), ""); }
  void TearDown() override { server.stop(); }
};
