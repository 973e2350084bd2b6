#pragma once
// A private X server for tests that need a window: Xvfb on a display it
// picks itself (-displayfd), started once per process and ended at exit.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xvfb_detail {

inline pid_t serverPid = -1;
constexpr int kDisplayFd = 3;
// How long a server may take to end after SIGTERM before it is killed.
constexpr std::chrono::milliseconds kStopDeadline{10000};

// Reaps the server if it has ended, without waiting; true once it is gone.
inline bool reaped(pid_t pid) {
  const pid_t result = waitpid(pid, nullptr, WNOHANG);
  return result == pid || (result < 0 && errno != EINTR);
}

// SIGTERM, then polls until the child has ended; one still there at the
// deadline is killed. Reaped either way; true when SIGTERM was enough.
inline bool endChild(pid_t pid, std::chrono::milliseconds patience) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!reaped(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A server that ignores SIGTERM must not keep the test process from ending.
inline void stopServer() {
  if (serverPid <= 0) return;
  endChild(serverPid, kStopDeadline);
  serverPid = -1;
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
  // Nothing is allocated after the fork: other threads may hold the heap.
  const std::string displayFd = std::to_string(xvfb_detail::kDisplayFd);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The server ends with the test process, also when that one crashes
    // (checked again in case it was gone before the request took hold).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    // It keeps none of the test's descriptors: a runner that reads the
    // test's output until every writer has closed it must not wait for the
    // server. The display number goes out on kDisplayFd.
    close(pipeFds[0]);
    if (pipeFds[1] != xvfb_detail::kDisplayFd) {
      dup2(pipeFds[1], xvfb_detail::kDisplayFd);
      close(pipeFds[1]);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (close_range(xvfb_detail::kDisplayFd + 1, ~0u, 0) != 0) {
      for (long fd = xvfb_detail::kDisplayFd + 1; fd < sysconf(_SC_OPEN_MAX); ++fd) close(static_cast<int>(fd));
    }
    execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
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
