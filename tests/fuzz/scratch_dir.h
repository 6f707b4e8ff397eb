// A fuzz target's private scratch directory: made under $TMPDIR (or /tmp)
// on first use, emptied after each input, removed when the process ends. A
// target writes nowhere else.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

class scratch_dir {
public:
  static scratch_dir& get() {
    static scratch_dir dir;
    return dir;
  }

  const std::string& path() const { return path_; }

  // Writes data as the file `name` in the directory and returns its path.
  std::string write(const std::string& name, const uint8_t* data, std::size_t size) const {
    const std::string file = path_ + "/" + name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += std::size_t(n);
    }
    ::close(fd);
    return file;
  }

  // Removes every file the last input left (a database's journal too).
  void empty() const {
    DIR* d = ::opendir(path_.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      ::unlink((path_ + "/" + e->d_name).c_str());
    }
    ::closedir(d);
  }

  ~scratch_dir() {
    empty();
    ::rmdir(path_.c_str());
  }

private:
  scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wzk_fuzz_XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  std::string path_;
};

}  // namespace fuzz
