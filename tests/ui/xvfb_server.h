// A private X server for the window's tests: Xvfb on the first free display
// (it names the display itself through -displayfd: taking the display's
// abstract socket is what makes it its own, so two servers started at once
// never name the same), set as DISPLAY for the test process and everything
// it starts. Stopped when the test ends.
#pragma once


#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

class xvfb_server {
public:
  // Starts the server and waits until its display answers a client; ""
  // on success, else what went wrong.
  std::string start() {
    std::string why = start_once();
    if (!why.empty()) return why;
    for (int attempt = 0; attempt < 50; ++attempt) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "Xvfb ended right after it named display " + display_;
      }
      if (Display* answered = XOpenDisplay(display_.c_str())) {
        XCloseDisplay(answered);
        return "";
      }
      usleep(100000);
    }
    stop();
    return "display " + display_ + " of Xvfb did not answer within 5 s";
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
      // Only the abstract socket: a server that looks for a free display
      // removes the socket file of a display in use before it finds the
      // display taken, and without a reset when the last client leaves
      // the server never opens its socket anew, so no client of a running
      // test is ever refused.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-nolisten", "unix", "-noreset", static_cast<char*>(nullptr));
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
