// A fresh directory under /tmp for one test, removed with all it holds when
// the test ends, and reading and writing whole files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class scratch_dir {
public:
  explicit scratch_dir(const std::string& prefix = "wzk_test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch directory " + pattern);
    path_ = pattern;
  }
  ~scratch_dir() {
    std::error_code ignored;  // a test may have removed or locked parts of it
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file in the directory, as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    write_file(path_ / name, text);
    return file(name);
  }
  std::string read(const std::string& name) const { return read_file(path_ / name); }

private:
  std::filesystem::path path_;
};

}  // namespace test_support
