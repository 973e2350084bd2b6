// The run command with Monado as the runtime, as a Linux user with Monado
// runs it: XR_RUNTIME_JSON=<Monado's manifest> bash scripts/run.sh. Quobbin
// runs on Monado until Ctrl+C or SIGTERM, which end the command, Quobbin and
// the X server it started. Through the trace layer, one measurement played
// on the remote driver is judged by latency-report at the end.
#include "monado/console_follower.h"
#include "monado/monado_run.h"
#include "monado/remote_user.h"
#include "tests/support/signalled_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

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
  ConsoleFollower follow(std::move(steps));

  CommandStart start{.folder = folder.string(),
                     .environment = monado.environment,
                     .until = c.traceLayer ? kComplete : "\nOpenXR Session State Change: [5] Focused",
                     .followConsole =
                         [&](const std::string& console) {
                           follow(console);
                           return userProblem.empty();
                         },
                     .waitEnded = [&] { user.stop(); },
                     .ctrlC = c.ctrlC,
                     .limit = std::chrono::seconds(180)};
  if (c.traceLayer) start.arguments.push_back("--trace-layer");
  const SignalledCommand run = runCommandUntilSignal(start);
  const std::string& printed = run.printed;
  ASSERT_EQ(userProblem, "");
  ASSERT_TRUE(reachedBeforeTheSignal(run));
  EXPECT_TRUE(run.ended || run.quobbinRan) << "Quobbin is not running";
  ASSERT_TRUE(WIFEXITED(run.status)) << printed;
  EXPECT_EQ(WEXITSTATUS(run.status), c.exitCode) << printed;
  EXPECT_THAT(printed, HasSubstr(c.said));
  EXPECT_THAT(printed, HasSubstr("OpenXR runtime: " QUOBBIN_MONADO_MANIFEST " (XR_RUNTIME_JSON)"));
  if (c.traceLayer) {
    EXPECT_THAT(printed, HasSubstr("measurement 1: ok: both eyes green in frame"));
    EXPECT_THAT(printed, HasSubstr("result: PASS"));
  }
  EXPECT_TRUE(run.left.empty()) << "still running: " << run.left.front();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, MonadoRunCommand,
    ::testing::Values(CommandCase{"trace_layer_ctrl_c", true, true, 130, "interrupted: ending Quobbin"},
                      CommandCase{"sigterm", false, false, 143, "terminated: ending Quobbin"}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

}  // namespace
