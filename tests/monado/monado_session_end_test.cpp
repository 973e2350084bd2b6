// The end of a session on Monado. In-process Monado never ends a session by
// itself; a test-only API layer asks it to (xrRequestExitSession), as a
// runtime's own menu would. Quobbin goes through Stopping, Idle and
// Exiting, keeps running, and takes no more A or B presses.
#include "monado/console_follower.h"
#include "monado/monado_run.h"
#include "monado/remote_user.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;

constexpr const char* kFocused = "\nOpenXR Session State Change: [5] Focused";
constexpr const char* kExiting = "\nOpenXR Session State Change: [8] Exiting";

TEST(MonadoSessionEnd, RequestedExitEndsTheSessionAndQuobbinKeepsRunningDeafToAAndB) {
  const std::string name = "monado_session_end";
  MonadoRun monado = monadoRun(name);
  const std::string request = std::string(QUOBBIN_TEST_RUNS) + "/" + name + "_monado/request_exit";
  std::filesystem::remove(request);
  monado.environment.push_back("XR_ENABLE_API_LAYERS=XR_APILAYER_QUOBBIN_test_request_exit");
  monado.environment.push_back("XR_API_LAYER_PATH=" QUOBBIN_REQUEST_EXIT_LAYER_DIR);
  monado.environment.push_back("QUOBBIN_TEST_REQUEST_EXIT=" + request);

  RemoteUser user;
  bool runningAfterPresses = false;
  ConsoleFollower follow({
      takeControllers(user, monado.port, follow),
      // Once the controllers are bound, the runtime asks the app to end.
      {"\nOpenXR: Interaction Profile Changed", 1, milliseconds(300),
       once([&] { std::ofstream(request) << "exit\n"; })},
  });
  const RunResult run = runQuobbin({.name = name,
                                    .until = kExiting,
                                    .environment = monado.environment,
                                    .callLog = false,
                                    .whileRunning =
                                        [&](pid_t pid) {
                                          // A start press and a noise press, each held a while.
                                          for (auto press : {&RemoteUser::setA, &RemoteUser::setB}) {
                                            (user.*press)(true);
                                            std::this_thread::sleep_for(milliseconds(300));
                                            (user.*press)(false);
                                            std::this_thread::sleep_for(milliseconds(300));
                                          }
                                          std::this_thread::sleep_for(milliseconds(500));
                                          runningAfterPresses = waitpid(pid, nullptr, WNOHANG) == 0;
                                          user.stop();
                                        },
                                    .followConsole = [&](const std::string& console) { return follow(console); }});
  user.stop();
  ASSERT_EQ(follow.problem(), "");
  ASSERT_TRUE(run.reachedUntil) << whyNotReached(run, follow);
  EXPECT_EQ(user.error(), "");
  EXPECT_THAT(run.errors, HasSubstr("XR_APILAYER_QUOBBIN_test_request_exit: xrRequestExitSession returned 0\n"));

  // From the focus on: the end, and nothing after it.
  const std::string profile = "\nOpenXR: Interaction Profile Changed";
  std::string end = consoleFrom(run, kFocused);
  while (end.find(profile) != std::string::npos) end.erase(end.find(profile), profile.size());
  EXPECT_EQ(end, std::string(kFocused) +
                     "\nOpenXR Session State Change: [4] Visible"
                     "\nOpenXR Session State Change: [3] Synchronized"
                     "\nOpenXR Session State Change: [6] Stopping"
                     "\nOpenXR Session State Change: [1] Idle" +
                     kExiting);
  EXPECT_TRUE(runningAfterPresses) << "quobbin ended after the session";
  EXPECT_FALSE(run.endedByItself);
}

}  // namespace
