// The tests' private X server must neither keep a test's output open (a
// runner reading that output to its end would wait for the server), nor
// outlive a test that crashed, nor keep a test from ending when it ignores
// the request to end.
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <string>
#include <vector>

namespace {

// What the descriptors of a process point at ("pipe:[123]", paths, ...).
std::vector<std::string> descriptorTargets(pid_t pid) {
  std::vector<std::string> targets;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return targets;
  while (const dirent* entry = readdir(listing)) {
    char target[256];
    const ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
    if (n > 0) targets.emplace_back(target, static_cast<size_t>(n));
  }
  closedir(listing);
  return targets;
}

}  // namespace

TEST(XvfbServer, HoldsNoneOfTheTestsOutputAndEndsWhenTheTestDies) {
  int output[2], report[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test whose output is a pipe: it starts the server, reports the
    // server's process id on a pipe of its own, and waits to be killed.
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    close(output[0]);
    close(output[1]);
    close(report[0]);
    if (!ensureXvfb()) _exit(1);
    const std::string line = std::to_string(xvfb_detail::serverPid) + "\n";
    if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    for (;;) pause();
  }
  close(output[1]);
  close(report[1]);
  std::string line;
  char c;
  while (read(report[0], &c, 1) == 1 && c != '\n') line += c;
  close(report[0]);
  ASSERT_FALSE(line.empty()) << "the server did not start";
  const pid_t server = static_cast<pid_t>(std::stol(line));
  // Readable once the server has ended, whoever reaps it.
  const int serverHandle = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  ASSERT_GE(serverHandle, 0);

  struct stat pipeStat {};
  ASSERT_EQ(fstat(output[0], &pipeStat), 0);
  const std::string pipeName = "pipe:[" + std::to_string(pipeStat.st_ino) + "]";
  const std::vector<std::string> held = descriptorTargets(server);
  EXPECT_FALSE(held.empty()) << "no descriptors of the server could be read";
  for (const std::string& target : held) EXPECT_NE(target, pipeName) << "the server holds the test's output";

  // The test crashes without running its exit handlers; the server must end
  // with it (one that stays is caught by this test's time limit).
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  pollfd ended = {serverHandle, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, -1), 1);
  close(serverHandle);
  // With every writer gone, the output ends.
  EXPECT_EQ(read(output[0], &c, 1), 0);
  close(output[0]);
}

// The server is ended at exit with SIGTERM; one that ignores it is killed
// once the patience is over instead of keeping the test process waiting.
TEST(XvfbServer, EndingAChildKillsOneThatIgnoresTheRequest) {
  struct Case {
    const char* what;
    bool ignoresTerm;
    std::chrono::milliseconds patience;
    bool endedByRequest;
  };
  const Case cases[] = {
      {"ends on SIGTERM", false, xvfb_detail::kStopDeadline, true},
      {"ignores SIGTERM", true, std::chrono::milliseconds(0), false},
  };
  for (const Case& c : cases) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      if (c.ignoresTerm) signal(SIGTERM, SIG_IGN);
      // Only once the disposition is set may the parent ask it to end.
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1) << c.what;
    close(ready[0]);
    EXPECT_EQ(xvfb_detail::endChild(child, c.patience), c.endedByRequest) << c.what;
    // Reaped: no child of that number is left.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << c.what;
    EXPECT_EQ(errno, ECHILD) << c.what;
  }
}
