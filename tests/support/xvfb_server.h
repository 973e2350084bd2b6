#pragma once
// A private X server for tests that need a window: Xvfb on a display it
// picks itself (-displayfd), started once per process and ended at exit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb_detail {

inline pid_t serverPid = -1;

inline void stopServer() {
  if (serverPid > 0) {
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    serverPid = -1;
  }
}

}  // namespace xvfb_detail

// Starts the server and points DISPLAY at it; false when it cannot start.
inline bool ensureXvfb() {
  static bool started = false;
  static bool ok = false;
  if (started) return ok;
  started = true;

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  if (pid < 0) return false;
  xvfb_detail::serverPid = pid;
  std::atexit(xvfb_detail::stopServer);

  // The server writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeFds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  ok = true;
  return true;
}
