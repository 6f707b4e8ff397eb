// A log file that any number of processes append to at the same time (two
// windows and a command line on one station), kept to a size by renaming it
// to "<path>.1" and starting a new one.
//
// What it guarantees, as long as every writer goes through this class:
// - The file is only ever appended to (O_APPEND, never truncated), so what
//   an earlier run wrote stays.
// - The lines of one append() go out in one write() while the writer holds
//   an exclusive flock on the file, so no line is torn or interleaved with
//   another process's line.
// - Checking the size, renaming to .1 and writing happen under that lock,
//   after making sure the path still names the file this process holds
//   open. So two processes never both rotate (which would push the fresh
//   file over the .1 that holds the older lines), and no line is ever
//   written to a file that another process has already renamed away: a
//   writer that finds its file renamed opens the path anew first.
// - The file stays within the limit, but for one append that is larger than
//   the limit by itself (it goes into a new file of its own) and for a file
//   that cannot be renamed (said once on standard error; it grows on rather
//   than losing lines).
// - Older lines are lost only by design: the second renaming replaces .1.
// When the file cannot be opened or written, the program goes on without it:
// the first failure is told once on standard error, the lines are dropped,
// and each later append tries again, so the log picks up once it can.
// A writer that finds its file renamed again and again takes a few rounds
// and then writes to the file it holds rather than drop the lines; that
// would need the others to fill several MiB in the meantime.
#pragma once

#include <sys/types.h>

#include <string>

namespace program_log {

class log_file {
public:
  static constexpr off_t default_size_limit = off_t{1} << 20;  // 1 MiB

  // Opens (creates) the file at once, so that a log that cannot be written
  // is told at start-up; program names the teller on standard error.
  log_file(std::string path, std::string program, off_t size_limit = default_size_limit);
  ~log_file();
  log_file(const log_file&) = delete;
  log_file& operator=(const log_file&) = delete;

  // Appends whole lines (each ending in '\n'); see above. Not for use by
  // two threads at once: the caller serialises (the lock is per process).
  void append(const std::string& lines);

  const std::string& path() const { return path_; }

private:
  // What an append does next, decided under the lock.
  enum class step { write, reopen, rotate, drop };
  step next_step(off_t size_of_lines);
  bool open_by_name();
  bool rotate();
  void write_all(const std::string& lines);
  void tell_unwritable(int error);

  std::string path_;
  std::string program_;
  off_t size_limit_;
  int fd_ = -1;
  bool told_unwritable_ = false;
  bool told_unrotatable_ = false;
};

}  // namespace program_log
