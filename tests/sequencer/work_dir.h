// A scratch working directory for runs that complete: logfiles/, and a
// stub xdg-open first on PATH that appends its arguments to opened.txt.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh directory under /tmp that the test works in, left and removed at
// its end (with what a test made read-only in it).
class entered_scratch_dir : public ::testing::Test {
protected:
  std::string dir, old_cwd;
  explicit entered_scratch_dir(const char* prefix = "wzk_done") : prefix_(prefix) {}
  void SetUp() override {
    std::string pattern = std::string("/tmp/") + prefix_ + "_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir = pattern;
    char buf[4096];
    ASSERT_TRUE(getcwd(buf, sizeof buf));
    old_cwd = buf;
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    std::system(("chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'").c_str());
  }

private:
  const char* prefix_;
};

// With logfiles/ and a stub xdg-open first on PATH that appends its
// arguments to opened.txt.
class work_dir : public entered_scratch_dir {
protected:
  std::string old_path;
  void SetUp() override {
    entered_scratch_dir::SetUp();
    mkdir("logfiles", 0755);
    mkdir("bin", 0755);
    std::ofstream("bin/xdg-open") << "#!/bin/sh\necho \"$@\" >> " << dir << "/opened.txt\n";
    chmod("bin/xdg-open", 0755);
    old_path = getenv("PATH");
    setenv("PATH", (dir + "/bin:" + old_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    entered_scratch_dir::TearDown();
  }

  // Waits up to 2 s for the stub viewer to have written.
  std::string opened() {
    for (int i = 0; i < 200; ++i) {
      std::string s = read_file(dir + "/opened.txt");
      if (!s.empty()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
};

