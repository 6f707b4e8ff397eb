#include "runtime_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(runtime_library, CallsAFunctionOfALibraryOpenedWhenNeeded) {
  const runtime_library libm("libm.so.6");
  double (*cosine)(double) = nullptr;
  libm.bind(cosine, "cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(runtime_library, AMissingLibraryIsNamed) {
  const std::string error = error_of([] { runtime_library("libwzk_no_such_library.so.7"); });
  EXPECT_NE(error.find("the library libwzk_no_such_library.so.7 cannot be loaded: "), std::string::npos) << error;
}

TEST(runtime_library, AMissingFunctionIsNamedWithItsLibrary) {
  const runtime_library libm("libm.so.6");
  void (*missing)() = nullptr;
  const std::string error = error_of([&] { libm.bind(missing, "wzk_no_such_function"); });
  EXPECT_NE(error.find("the library libm.so.6 has no function wzk_no_such_function"), std::string::npos) << error;
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
