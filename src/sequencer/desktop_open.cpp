#include "desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

void open_with_default_application(const std::string& file) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid;
  // Failing to start the viewer is deliberately harmless: the certificate is
  // written and its name shown; the operator can open it by hand.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  // The viewer outlives the run; a detached thread reaps it so no zombie stays.
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
}
