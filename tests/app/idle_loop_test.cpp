// The main loop without an XR session: every pass sleeps 20 ms. This
// executable takes the place of nanosleep, through which sleepMilliseconds
// sleeps, so the loop's sleeps are seen (and skipped) on the thread that runs
// appMain; every other thread sleeps as usual. The third sleep posts the quit
// message, so the loop ends after its third pass.
#include "app/app_main.h"
#include "app/message_queue.h"
#include "tests/support/xvfb_server.h"

#include <dlfcn.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kPasses = 3;

thread_local bool tRunsTheLoop = false;
std::vector<int64_t> gLoopSleeps;  // nanoseconds asked for, on the loop's thread

}  // namespace

extern "C" int nanosleep(const timespec* requested, timespec* remaining) noexcept {
  if (!tRunsTheLoop) {
    static const auto next = reinterpret_cast<int (*)(const timespec*, timespec*)>(dlsym(RTLD_NEXT, "nanosleep"));
    return next(requested, remaining);
  }
  gLoopSleeps.push_back(static_cast<int64_t>(requested->tv_sec) * 1000000000 + requested->tv_nsec);
  if (gLoopSleeps.size() == kPasses) postQuitMessage(0);
  return 0;
}

namespace {

TEST(IdleLoop, EveryPassWithoutASessionSleepsTwentyMilliseconds) {
  ASSERT_TRUE(ensureXvfb());
  // No runtime can be found, so no session is made and none runs.
  const std::string missing = std::string(QUOBBIN_TEST_OUTPUT_DIR) + "/no_such_runtime.json";
  setenv("XR_RUNTIME_JSON", missing.c_str(), 1);
  tRunsTheLoop = true;
  const int code = appMain(nullptr, nullptr, u"", 0);
  tRunsTheLoop = false;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gLoopSleeps, std::vector<int64_t>(kPasses, 20000000)) << "one 20 ms sleep per pass, nothing else";
}

}  // namespace
