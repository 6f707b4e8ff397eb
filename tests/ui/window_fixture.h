// The window as start-up leaves it, built once per test program under a
// private X server: a scratch station, the language of WZK_TEST_LANG
// (German when unset), the three windows, the main window shown and the
// controller set up on a simulation input with tool 1. WZK_TEST_LANG may
// name any language the window offers ("en", "fr", "es", "it").
#pragma once

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "gui_config.h"
#include "lang.h"
#include "ui_station.h"
#include "window_errands.h"
#include "wzk_gui.h"
#include "wzk_gui_main.h"
#include "xvfb_server.h"

struct window_environment : ::testing::Environment {
  static inline std::unique_ptr<ui_station> station;
  static inline xvfb_server server;
  static inline bool english = false;

  void SetUp() override {
    const std::string started = server.start();
    ASSERT_EQ(started, "");
    station = std::make_unique<ui_station>();
    ASSERT_EQ(chdir(station->dir.c_str()), 0);
    const char* lang = std::getenv("WZK_TEST_LANG");
    english = lang && std::string(lang) == "en";
    init_lang(lang && *lang ? lang : "de");
    create_widgets();
    set_up_window();
    mainwin->show();
    gui_config cfg;
    set_up_station(cfg, station->path("run.sim").c_str(), 1);
    settle();
  }

  void TearDown() override {
    tear_down_station();
    Fl::flush();
    ASSERT_EQ(chdir("/"), 0);
    station.reset();
    server.stop();
  }

  // Lets FLTK map and paint what is pending, once the window's database
  // errands (the records read at start-up) have been shown.
  static void settle() {
    Fl::flush();
    for (int i = 0; i < 1000 && errand_in_progress(); ++i) Fl::wait(0.01);
    for (int i = 0; i < 20; ++i) Fl::wait(0.02);
  }
};
