// cairo and fontconfig keep their font caches until the process ends, where
// the leak checker of the sanitizer build would report them. Releasing them
// after the last test leaves only real leaks to report. Any test program that
// draws text includes this header once.
#pragma once

#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace test_support {

struct release_font_caches : ::testing::Environment {
  void TearDown() override {
    cairo_debug_reset_static_data();
    // Looked up at run time: fontconfig may only come in through cairo.
    if (auto fc_fini = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "FcFini"))) fc_fini();
  }
};
inline ::testing::Environment* const font_caches = ::testing::AddGlobalTestEnvironment(new release_font_caches);

}  // namespace test_support
