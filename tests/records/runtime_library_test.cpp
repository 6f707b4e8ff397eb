/*
 * Checks that shared libraries are opened at run time by soname and that a failure names the
 * library or function concerned. A runtime_library is built from the soname, then bind fills a
 * function pointer whose type the caller chooses. The last test compares the sonames compiled in
 * with those read from the library files found at configure time.
 */
#include "runtime_library.h"
#include "wzk_build_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Returns an empty text when nothing is thrown, so the searches in the callers then fail.
// Exceptions of other types pass through to gtest.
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
  // Only the part up to the colon is compared; the reason after it is left open.
  EXPECT_NE(error.find("the library libwzk_no_such_library.so.7 cannot be loaded: "), std::string::npos) << error;
}

TEST(runtime_library, AMissingFunctionIsNamedWithItsLibrary) {
  const runtime_library libm("libm.so.6");
  void (*missing)() = nullptr;
  const std::string error = error_of([&] { libm.bind(missing, "wzk_no_such_function"); });
  EXPECT_NE(error.find("the library libm.so.6 has no function wzk_no_such_function"), std::string::npos) << error;
  // A failed bind leaves the pointer null.
  EXPECT_EQ(missing, nullptr);
}

}  // namespace

namespace {

// The soname a file of a shared library declares, as objdump reads it.
std::string soname_of(const std::string& file) {
  const std::string command = "objdump -p '" + file + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string dump;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) dump.append(buf, n);
  pclose(p);
  const std::size_t at = dump.find("SONAME");
  if (at == std::string::npos) return "";
  // Skips the six letters of SONAME and the padding after them, then takes the rest of the line.
  const std::size_t start = dump.find_first_not_of(' ', at + 6);
  return dump.substr(start, dump.find('\n', start) - start);
}

// The libraries opened when first needed are opened by the sonames of the
// very files the build found, and they load with the functions called first.
TEST(runtime_library, TheSonamesComeFromTheLibrariesOfTheBuild) {
  const struct {
    const char* compiled_in;
    const char* found_at_configure;
    const char* function;
  } libraries[] = {{WZK_LIBPQ_SONAME, WZK_TEST_LIBPQ_FILE, "PQconnectdbParams"},
                   {WZK_LIBXML2_SONAME, WZK_TEST_LIBXML2_FILE, "xmlInitParser"}};
  for (const auto& l : libraries) {
    SCOPED_TRACE(l.found_at_configure);
    EXPECT_EQ(soname_of(l.found_at_configure), l.compiled_in);
    const runtime_library library(l.compiled_in);
    // The pointer is only checked for null and not called, so its type need not match the
    // function's.
    void (*function)() = nullptr;
    library.bind(function, l.function);
    EXPECT_NE(function, nullptr);
  }
}

}  // namespace
