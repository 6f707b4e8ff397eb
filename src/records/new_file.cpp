#include "new_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string numbered_file_name(const std::string& path, int n) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.find_last_of('.');
  // A dot in the directory part or at the start of the name ("./", ".log") is no extension.
  if (dot == std::string::npos || dot <= name_start) dot = path.size();
  return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

int create_new_file(const std::string& path, std::string& created) {
  // Enough numbers for any number of runs in one second; a bound keeps a
  // directory that refuses every name from looping for ever.
  const int last_number = 10000;
  for (int n = 1; n <= last_number; ++n) {
    const std::string candidate = n == 1 ? path : numbered_file_name(path, n);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool link_to_new_name(const std::string& temp, std::string& target, bool numbered) {
  const int last_number = numbered ? 10000 : 1;
  for (int n = 1; n <= last_number; ++n) {
    const std::string candidate = n == 1 ? target : numbered_file_name(target, n);
    if (::link(temp.c_str(), candidate.c_str()) == 0) {
      ::unlink(temp.c_str());
      target = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool write_fully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}
