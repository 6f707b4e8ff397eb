// A private X server for the window's tests: Xvfb on a display number of
// this process's own, set as DISPLAY for the test process and everything it
// starts. Stopped when the test ends.
//
// Each process takes its numbers from a range keyed by its process id, never
// one it used before. A server that is shutting down removes its display's
// socket; had a new server just been given the same number, it would lose
// its display to that removal. A number in use (its lock file or socket
// present, or refused by Xvfb) is skipped for the next one.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The two calls of Xlib the server needs, declared here so that its macros
// (None, Status, Bool) stay out of every test that includes this header.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* name);
int XCloseDisplay(_XDisplay* display);
}

class xvfb_server {
public:
  // Starts the server and waits until its display answers; "" on success,
  // else what went wrong.
  std::string start() {
    std::string why = "no free display number";
    for (int attempt = 0; attempt < 40; ++attempt) {
      const int number = next_display_number();
      if (in_use(number)) continue;
      why = start_on(number);
      if (why.empty()) return "";
    }
    return why;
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

  // Sixteen numbers a process (a process that needs more goes on into the
  // next range), from 1000 up to about 60000.
  static int next_display_number() {
    static int used = 0;
    return 1000 + int(getpid() % 3700) * 16 + used++;
  }

  static bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  static bool in_use(int number) {
    const std::string n = std::to_string(number);
    return exists("/tmp/.X" + n + "-lock") || exists("/tmp/.X11-unix/X" + n);
  }

  std::string start_on(int number) {
    const std::string display = ":" + std::to_string(number);
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      // The server ends with its test program, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The display must answer before anything is started on it.
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 50) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "Xvfb did not start (is the package xvfb installed?)";
        return "Xvfb on " + display + " ended at once";
      }
      if (_XDisplay* d = XOpenDisplay(display.c_str())) {
        XCloseDisplay(d);
        display_ = display;
        setenv("DISPLAY", display_.c_str(), 1);
        return "";
      }
      usleep(50000);
    }
    stop();
    return "Xvfb on " + display + " did not answer within 20 s";
  }
};
