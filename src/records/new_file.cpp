/*
 * Creates files under names that may already be taken, and writes a file so that it appears under
 * its name only when complete. write_whole_file ties the steps together: it settles the final
 * name, fills a temporary file beside it, closes that, and then links or renames it into place.
 * The helpers report failure through errno, so its value has to be saved before a later system
 * call can change it.
 */
#include "new_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string fitted_file_name(const std::string& stem, const std::string& suffix) {
  if (stem.size() + suffix.size() <= longest_made_file_name) return stem + suffix;
  // With a 4-byte suffix 231 bytes of the stem remain. A suffix that fills the limit by itself
  // leaves none of the stem.
  std::size_t keep = suffix.size() < longest_made_file_name ? longest_made_file_name - suffix.size() : 0;
  // Never half a character: continuation bytes of the cut one go with it.
  while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return stem.substr(0, keep) + suffix;
}

// "dir/name.ext" with 2 becomes "dir/name_2.ext", and ".log" becomes ".log_2".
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
    // O_EXCL makes the test for an existing name and the creation one step, so two processes
    // cannot both get the same name.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = candidate;
      return fd;
    }
    // Only a taken name is worth another number; any other error would meet the next candidate
    // too, and errno still holds it for the caller.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool link_to_new_name(const std::string& temp, std::string& target, bool numbered) {
  const int last_number = numbered ? 10000 : 1;
  for (int n = 1; n <= last_number; ++n) {
    const std::string candidate = n == 1 ? target : numbered_file_name(target, n);
    // link fails with EEXIST instead of replacing, which a rename would not do. Both names must
    // lie on one filesystem.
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

// A write may take less than it was given: after 100 of 300 bytes, data moves on by 100 and 200
// remain.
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

const char* file_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

std::string file_to_replace(const std::string& target, std::string& error) {
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and hide that the target is a link.
  if (lstat(target.c_str(), &st) != 0) return target;  // nothing there yet
  if (S_ISREG(st.st_mode)) return target;
  if (!S_ISLNK(st.st_mode)) {
    error = "cannot write " + target + ": it is " + file_kind(st) + ", not a regular file";
    return target;
  }
  char resolved[PATH_MAX];
  // stat refills st with what the link leads to, which the regular-file test below relies on.
  if (stat(target.c_str(), &st) != 0 || realpath(target.c_str(), resolved) == nullptr) {
    error = "cannot write " + target + ": it is a symbolic link that leads to no file (" + std::strerror(errno) + ")";
    return target;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot write " + target + ": it is a symbolic link to " + file_kind(st) + ", not to a regular file";
    return target;
  }
  // The resolved path makes the later rename replace the file behind the link and leave the link
  // in place.
  return resolved;
}

bool name_complete_file(const std::string& temp, std::string& target, const std::string& final_name,
                        existing_file policy) {
  // final_name matters only for replacing; in that case target keeps the name the caller passed,
  // even if it is a link.
  if (policy != existing_file::replace) return link_to_new_name(temp, target, policy == existing_file::number);
  return std::rename(temp.c_str(), final_name.c_str()) == 0;
}

std::string write_whole_file(const std::string& path, const std::string& data, existing_file policy) {
  std::string kind_error;
  const std::string final_name = policy == existing_file::replace ? file_to_replace(path, kind_error) : path;
  if (!kind_error.empty()) throw std::runtime_error(kind_error);
  std::string temp;
  // Placed beside the final name so that link and rename stay within one filesystem. If
  // "out.txt.part" is taken, "out.txt_2.part" is used.
  const int fd = create_new_file(final_name + ".part", temp);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  const bool written = write_fully(fd, data.data(), data.size());
  int saved = errno;
  const bool closed = ::close(fd) == 0;
  // A write error is the earlier cause and is kept; the error from close counts only when the
  // write succeeded.
  if (written && !closed) saved = errno;
  std::string name = path;
  if (written && closed && name_complete_file(temp, name, final_name, policy)) return name;
  if (written && closed) saved = errno;
  ::unlink(temp.c_str());
  // Reached with the temporary file already removed; saved is used because unlink may have changed
  // errno.
  if (saved == EEXIST && policy == existing_file::refuse) throw file_exists_error(path + " exists and is not replaced");
  throw std::runtime_error("cannot create " + path + ": " + std::strerror(saved));
}
