#include "log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace program_log {
namespace {

// flock, not given up when a signal interrupts the wait.
bool flock_retrying(int fd, int operation) {
  while (flock(fd, operation) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Rounds of reopening and rotating one append may take before it writes to
// the file it holds regardless: more would mean the other writers filled
// several MiB while this one was between two system calls.
constexpr int most_rounds = 8;

}  // namespace

log_file::log_file(std::string path, std::string program, off_t size_limit)
    : path_(std::move(path)), program_(std::move(program)), size_limit_(size_limit) {
  open_by_name();
}

log_file::~log_file() {
  if (fd_ >= 0) close(fd_);
}

bool log_file::open_by_name() {
  if (fd_ >= 0) close(fd_);
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd_ < 0) tell_unwritable(errno);
  return fd_ >= 0;
}

log_file::step log_file::next_step(off_t size_of_lines) {
  struct stat held, named;
  if (fstat(fd_, &held) != 0) {
    tell_unwritable(errno);
    return step::drop;
  }
  // Renamed away (or removed) by someone else: the path names another file.
  if (stat(path_.c_str(), &named) != 0 || !same_file(held, named)) return step::reopen;
  // A device (say /dev/null) has no size to keep.
  if (S_ISREG(held.st_mode) && held.st_size > 0 && held.st_size + size_of_lines > size_limit_) return step::rotate;
  return step::write;
}

bool log_file::rotate() {
  const std::string older = path_ + ".1";
  if (std::rename(path_.c_str(), older.c_str()) == 0) return true;
  if (!told_unrotatable_) {
    told_unrotatable_ = true;
    std::fprintf(stderr, "%s: the program log %s cannot be renamed to %s: %s; it grows beyond its limit\n",
                 program_.c_str(), path_.c_str(), older.c_str(), std::strerror(errno));
  }
  return false;
}

void log_file::write_all(const std::string& lines) {
  const char* at = lines.data();
  size_t left = lines.size();
  // A regular file takes the whole block at once; a short write (a disk
  // that filled up) is continued while the lock still keeps others out.
  while (left > 0) {
    const ssize_t written = write(fd_, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      tell_unwritable(written < 0 ? errno : EIO);
      return;
    }
    at += written;
    left -= static_cast<size_t>(written);
  }
}

void log_file::append(const std::string& lines) {
  if (lines.empty()) return;
  for (int round = 1;; ++round) {
    if (fd_ < 0 && !open_by_name()) return;  // said once; the next append tries again
    // Without locks (a filesystem that has none) the same steps still run,
    // only no longer excluding each other.
    const bool locked = flock_retrying(fd_, LOCK_EX);
    step next = round < most_rounds ? next_step(static_cast<off_t>(lines.size())) : step::write;
    if (next == step::rotate && !rotate()) next = step::write;
    if (next == step::write) write_all(lines);
    // Unlocked before the descriptor is closed: a forked child may share it.
    if (locked) flock_retrying(fd_, LOCK_UN);
    if (next == step::write || next == step::drop) return;
    if (!open_by_name()) return;  // the path anew: another process's, or the one rotation leaves free
  }
}

void log_file::tell_unwritable(int error) {
  if (told_unwritable_) return;
  told_unwritable_ = true;
  std::fprintf(stderr, "%s: the program log %s cannot be written: %s; the program goes on without it\n",
               program_.c_str(), path_.c_str(), std::strerror(error));
}

}  // namespace program_log
