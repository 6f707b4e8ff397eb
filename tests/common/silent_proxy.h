// The way between a program and the test's PostgreSQL server, for the tests
// of a server that stops answering: a proxy that listens on a Unix socket in
// a scratch directory under the name PostgreSQL's clients look for there
// (.s.PGSQL.5432), so that a setting with host=<directory> reaches it, and
// forwards every connection to the server's own socket. After fall_silent()
// it is a stalled network: it still accepts connections and keeps the open
// ones, but forwards nothing in either direction until speak_again().
// One thread waits in poll() for all of it; the destructor ends the thread
// and closes every connection.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace test_support {

class silent_proxy {
public:
  // Forwards to the server listening on the Unix socket at server_socket
  // (a path, ".../.s.PGSQL.5432").
  explicit silent_proxy(std::string server_socket) : server_socket_(std::move(server_socket)) {
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("silent_proxy: no pipe");
    listener_ = listening_socket(dir_.file(".s.PGSQL.5432"));
    thread_ = std::thread([this] { forward(); });
  }
  ~silent_proxy() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake();
    thread_.join();
    for (const link& l : links_) {
      close(l.client);
      close(l.server);
    }
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }
  silent_proxy(const silent_proxy&) = delete;
  silent_proxy& operator=(const silent_proxy&) = delete;

  // The directory a setting names as its host.
  std::string directory() const { return dir_.path().string(); }

  // From now on not a byte goes through (once this returns).
  void fall_silent() { set_silent(true); }
  // What waited goes through, and all that follows.
  void speak_again() { set_silent(false); }

  // Connections accepted so far.
  int connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
  }

private:
  // One connection: what each side sent and the other has not yet taken.
  struct link {
    int client = -1, server = -1;
    std::string to_server, to_client;
    bool dead = false;
  };

  static sockaddr_un address_of(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) throw std::runtime_error("silent_proxy: socket path too long: " + path);
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
  }

  static int listening_socket(const std::string& path) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un a = address_of(path);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0)
      throw std::runtime_error("silent_proxy: cannot listen on " + path + ": " + std::strerror(errno));
    return s;
  }

  // A connection to the server, non-blocking once made; -1 when refused.
  int connect_to_server() const {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = address_of(server_socket_);
    if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      if (s >= 0) close(s);
      return -1;
    }
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
  }

  void set_silent(bool silent) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      silent_ = silent;
    }
    wake();
  }

  void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_[1], &byte, 1);
  }

  // Reads what `from` has into buffer; false at its end or on an error.
  static bool take(int from, std::string& buffer) {
    char bytes[16384];
    const ssize_t n = read(from, bytes, sizeof bytes);
    if (n > 0) buffer.append(bytes, static_cast<size_t>(n));
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
  }
  // Hands as much of buffer to `to` as it takes; false on an error.
  static bool give(int to, std::string& buffer) {
    const ssize_t n = send(to, buffer.data(), buffer.size(), MSG_NOSIGNAL);
    if (n > 0) buffer.erase(0, static_cast<size_t>(n));
    return n >= 0 || errno == EAGAIN || errno == EINTR;
  }

  // A side reads while the other side's buffer is empty and writes while its own is not.
  static short wanted(const std::string& from_here, const std::string& to_here) {
    return static_cast<short>((from_here.empty() ? POLLIN : 0) | (to_here.empty() ? 0 : POLLOUT));
  }

  // One side's events: reads into from_here, writes out of to_here.
  static bool serve(int fd, short events, std::string& from_here, std::string& to_here) {
    bool alive = true;
    if (events & POLLIN) alive = take(fd, from_here);
    if (alive && (events & POLLOUT)) alive = give(fd, to_here);
    // A hang-up without anything left to read, or an error, ends the link.
    if ((events & (POLLERR | POLLNVAL)) || ((events & POLLHUP) && !(events & POLLIN))) alive = false;
    return alive;
  }

  void accept_waiting() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = connect_to_server();
      if (server < 0) {
        close(client);
        continue;
      }
      ++accepted_;
      links_.push_back({client, server, {}, {}, false});
    }
  }

  void forward() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      bool silent;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ending_) return;
        silent = silent_;
      }
      // A silent proxy does not look at its links at all: no busy loop.
      if (!silent)
        for (const link& l : links_) {
          fds.push_back({l.client, wanted(l.to_server, l.to_client), 0});
          fds.push_back({l.server, wanted(l.to_client, l.to_server), 0});
        }
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      char drained[64];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (ending_) return;
      if (fds[1].revents & POLLIN) accept_waiting();
      // Silent since the poll: nothing of what it found goes through.
      if (silent_ || silent) continue;
      for (size_t i = 0; i < fds.size() - 2 && i / 2 < links_.size(); i += 2) {
        link& l = links_[i / 2];
        l.dead = !serve(l.client, fds[i + 2].revents, l.to_server, l.to_client) ||
                 !serve(l.server, fds[i + 3].revents, l.to_client, l.to_server);
      }
      for (size_t i = 0; i < links_.size();) {
        if (!links_[i].dead) {
          ++i;
          continue;
        }
        close(links_[i].client);
        close(links_[i].server);
        links_.erase(links_.begin() + static_cast<long>(i));
      }
    }
  }

  std::string server_socket_;
  scratch_dir dir_{"wzk_proxy"};
  int wake_[2] = {-1, -1};
  int listener_ = -1;
  mutable std::mutex mutex_;
  bool silent_ = false;
  bool ending_ = false;
  int accepted_ = 0;
  std::vector<link> links_;  // the forwarding thread's alone
  std::thread thread_;
};

}  // namespace test_support
