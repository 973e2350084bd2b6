// The control: Debian's hello_xr (Vulkan, XR_KHR_vulkan_enable) on the same
// Monado build and the same Vulkan driver. It reaching FOCUSED separates a
// Monado problem from a quobbin one when the other Monado tests fail.
#include "monado/monado_run.h"
#include "tests/support/xvfb_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(MonadoHelloXr, ReachesFocusedWithoutErrorOrWarning) {
  ASSERT_TRUE(ensureXvfb());
  const std::string name = "monado_hello_xr";
  const MonadoRun monado = monadoRun(name);
  const fs::path directory = fs::path(QUOBBIN_TEST_RUNS) / name;
  fs::remove_all(directory);
  fs::create_directories(directory);
  const fs::path log = directory / "hello_xr.log";

  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
  settings.insert(settings.end(), monado.environment.begin(), monado.environment.end());
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);

  // hello_xr ends when its standard input ends: the test keeps it open.
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execvpe("stdbuf", const_cast<char* const*>(std::vector<const char*>{"stdbuf", "-oL", "hello_xr", "-g", "Vulkan",
                                                                         nullptr}
                                                   .data()),
            environment.data());
    _exit(127);
  }
  close(input[0]);

  // Only so that a hang fails instead of blocking the suite.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool focused = false;
  bool ended = false;
  while (!focused && !ended && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    focused = readWholeFile(log.string()).find("->XR_SESSION_STATE_FOCUSED") != std::string::npos;
    ended = waitpid(child, nullptr, WNOHANG) == child;
  }
  if (!ended) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  close(input[1]);

  const std::string text = readWholeFile(log.string());
  EXPECT_TRUE(focused) << (ended ? "hello_xr ended before FOCUSED" : "hello_xr did not reach FOCUSED in time")
                       << "; its log, " << log.string() << ":\n"
                       << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line, AllOf(Not(HasSubstr("][Error")), Not(HasSubstr("][Warning"))));
  }
}

}  // namespace
