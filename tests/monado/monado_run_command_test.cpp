// The run command with Monado as the runtime, as a Linux user with Monado
// runs it: XR_RUNTIME_JSON=<Monado's manifest> bash scripts/run.sh. Quobbin
// runs on Monado until Ctrl+C or SIGTERM, which end the command, Quobbin and
// the X server it started. Through the trace layer, one measurement played
// on the remote driver is judged by latency-report at the end.
#include "monado/console_follower.h"
#include "monado/monado_run.h"
#include "monado/remote_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

// The processes whose environment holds `marker`, as "name pid".
std::vector<std::string> markedProcesses(const std::string& marker) {
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    std::string environment = readWholeFile((entry.path() / "environ").string());
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (("\n" + environment).find("\n" + marker + "\n") == std::string::npos) continue;
    found.push_back(fs::read_symlink(entry.path() / "exe", error).filename().string() + " " +
                    entry.path().filename().string());
  }
  return found;
}

struct CommandCase {
  const char* name;
  bool traceLayer;  // --trace-layer, and one measurement before the end
  bool ctrlC;       // SIGINT to the command's process group, as a terminal sends it; else SIGTERM to the command
  int exitCode;
  const char* said;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class MonadoRunCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(MonadoRunCommand, RunsQuobbinOnMonadoUntilTheSignal) {
  const CommandCase& c = GetParam();
  const std::string name = std::string("monado_command_") + c.name;
  const MonadoRun monado = monadoRun(name);
  const fs::path folder = fs::path(QUOBBIN_TEST_RUNS) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string marker = "QUOBBIN_MONADO_COMMAND_TEST=" + folder.string();
  const std::string output = (folder / "command_output.txt").string();

  const pid_t command = fork();
  if (command == 0) {
    setpgid(0, 0);
    putenv(const_cast<char*>(marker.c_str()));
    // The command starts an X server of its own for Quobbin and Monado.
    unsetenv("DISPLAY");
    for (const std::string& setting : monado.environment) putenv(strdup(setting.c_str()));
    freopen(output.c_str(), "w", stdout);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    freopen("/dev/null", "r", stdin);
    const std::string script = QUOBBIN_SOURCE_DIR "/scripts/run.sh";
    std::vector<const char*> arguments = {"bash", script.c_str(), "--binary-dir", QUOBBIN_BINARY_DIR,
                                          "--out", folder.c_str()};
    if (c.traceLayer) arguments.push_back("--trace-layer");
    arguments.push_back(nullptr);
    execv("/bin/bash", const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  ASSERT_GT(command, 0);
  setpgid(command, command);

  RemoteUser user;
  std::string userProblem;
  constexpr const char* kComplete = "\n=== Test Complete. ===\n";
  std::vector<UserStep> steps = {{"\nOpenXR Session State Change: [5] Focused", 1, milliseconds(0), once([&] {
                                    if (!user.start(monado.port)) userProblem = user.error();
                                  })}};
  if (c.traceLayer) {
    steps.push_back({"\nOpenXR: Interaction Profile Changed", 1, milliseconds(200), once([&] { user.setA(true); })});
    steps.push_back({"\nPlace the controllers on a static surface.", 1, milliseconds(0), once([&] { user.setA(false); })});
    steps.push_back(
        {"\nRequired Move: ", 1, milliseconds(300), once([&] { user.move({0.0f, 0.0f, -0.05f}, milliseconds(30)); })});
  }
  const std::string until = c.traceLayer ? kComplete : "\nOpenXR Session State Change: [5] Focused";
  ConsoleFollower follow(std::move(steps));

  // Only so that a hang fails instead of blocking the suite.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  bool reached = false;
  bool ended = false;
  int status = 0;
  while (!reached && !ended && userProblem.empty() && std::chrono::steady_clock::now() < limit) {
    const std::string console = readWholeFile((folder / "console.txt").string());
    follow(console);
    reached = console.find(until) != std::string::npos;
    ended = waitpid(command, &status, WNOHANG) == command;
    std::this_thread::sleep_for(milliseconds(20));
  }
  user.stop();
  if (!ended) {
    if (reached) {
      EXPECT_FALSE(markedProcesses(marker).empty()) << "Quobbin is not running";
      if (c.ctrlC) {
        kill(-command, SIGINT);
      } else {
        kill(command, SIGTERM);
      }
    } else {
      kill(-command, SIGKILL);
    }
    waitpid(command, &status, 0);
  }
  const std::string printed = readWholeFile(output);
  ASSERT_EQ(userProblem, "");
  ASSERT_TRUE(reached) << (ended ? "the command ended early:\n" : "no \"" + until + "\" in time:\n") << printed
                       << "\nconsole:" << readWholeFile((folder / "console.txt").string());
  ASSERT_TRUE(WIFEXITED(status)) << printed;
  EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << printed;
  EXPECT_THAT(printed, HasSubstr(c.said));
  EXPECT_THAT(printed, HasSubstr("OpenXR runtime: " QUOBBIN_MONADO_MANIFEST " (XR_RUNTIME_JSON)"));
  if (c.traceLayer) {
    EXPECT_THAT(printed, HasSubstr("measurement 1: ok: both eyes green in frame"));
    EXPECT_THAT(printed, HasSubstr("result: PASS"));
  }
  const std::vector<std::string> left = markedProcesses(marker);
  EXPECT_TRUE(left.empty()) << "still running: " << left.front();
  // They would outlive the test.
  for (const std::string& process : left) kill(std::stoi(process.substr(process.find(' ') + 1)), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MonadoRunCommand,
    ::testing::Values(CommandCase{"trace_layer_ctrl_c", true, true, 130, "interrupted: ending Quobbin"},
                      CommandCase{"sigterm", false, false, 143, "terminated: ending Quobbin"}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

}  // namespace
