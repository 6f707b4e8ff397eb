// A private X server for the window's tests: Xvfb on the first free display
// (it names the display itself through -displayfd), set as DISPLAY for the
// test process and everything it starts. Stopped when the test ends.
#pragma once


#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class xvfb_server {
public:
  // Starts the server; "" on success, else what went wrong. Two servers
  // started at the same moment may both name the same free display, and the
  // one that loses the display's lock ends: a server that does not hold the
  // lock of the display it named is started again.
  std::string start() {
    std::string why;
    for (int attempt = 0; attempt < 20; ++attempt) {
      why = start_once();
      if (!why.empty()) return why;
      if (holds_display_lock()) return "";
      stop();
      usleep(100000 * (attempt + 1));
    }
    return "Xvfb lost its display " + display_ + " to another server every time";
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  ~xvfb_server() { stop(); }
  const std::string& display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;

  // Whether this server is still running and no other server's pid is in
  // the display's lock file (a server started with -displayfd may write none).
  bool holds_display_lock() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    const std::string lock = "/tmp/.X" + display_.substr(1) + "-lock";
    const int fd = open(lock.c_str(), O_RDONLY);
    if (fd < 0) return true;
    char text[32] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n <= 0 || std::atol(text) == 0 || std::atol(text) == pid_;
  }

  std::string start_once() {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      // The server ends with its test program, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      stop();
      return "Xvfb did not start (is the package xvfb installed?)";
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return "";
  }

};
