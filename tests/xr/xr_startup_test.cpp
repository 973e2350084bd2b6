// Start-up of the real executable, with the simulated headset and with no
// runtime at all.
#include "tests/xr/main_thread_probe.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

constexpr const char* kFocused = "\nOpenXR Session State Change: [5] Focused";

// The main thread's lines of a start-up on the simulated headset, up to
// the first focused frame; the audio thread's own lines are left out.
TEST(XrStartup, RuntimeSystemAndBothConfigViewsAreReportedWithoutAFailure) {
  const RunResult run =
      runQuobbin({.name = "startup", .scenario = "eye 96 80\nmax_eye 1000 900\nsamples 1 4\n", .until = kFocused});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(run.console,
            "\nOpenXR API ver: 1.0.25"
            "\nRuntime: simxr, ver: 0.1.0"
            "\nSystem: simxr simulated headset"
            "\nSwapchain: 1000x900, max layers: 16"
            "\nTracking: Orientation 1, Position 1"
            "\nVulkan API Min/Max: 1.0.0/1.3.0"
            "\nConfig Views 0"
            "\nResolution,   rec/max: 96x80 / 1000x900"
            "\nSample Count, rec/max: 1/4"
            "\nConfig Views 1"
            "\nResolution,   rec/max: 96x80 / 1000x900"
            "\nSample Count, rec/max: 1/4"
            "\nOpenXR Session State Change: [1] Idle"
            "\nOpenXR Session State Change: [2] Ready"
            "\nOpenXR: Interaction Profile Changed"
            "\nOpenXR Session State Change: [3] Synchronized"
            "\nOpenXR Session State Change: [4] Visible"
            "\nOpenXR Session State Change: [5] Focused");
  // The runtime's GPU is the one used, so the only box is the desktop
  // swapchain's image count (this driver hands out at least three).
  EXPECT_EQ(countOf(run.errors, "Fatal Error"), 1) << run.errors;
  EXPECT_EQ(countOf(run.errors, "Fatal Error: swapchainImageCount is not 2"), 1) << run.errors;
  EXPECT_FALSE(run.endedByItself);
}

// The loader finds no runtime: every XR step reports and the loop sleeps on.
TEST(XrStartup, WithoutARuntimeTheFailuresAreReportedAndTheLoopKeepsSleeping) {
  const std::string lastLine = "\nOpenXR wants different gpu";
  SleepSamples samples;
  const RunResult run =
      runQuobbin({.name = "no_runtime", .until = lastLine, .runtime = false, .whileRunning = [&](pid_t pid) {
                    samples = sampleMainThreadSleep(pid, 200);
                  }});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(run.console,
            "\nOpenXR API ver: 1.0.25"
            "\nFailed to create OpenXR instance. XR_ERROR_RUNTIME_UNAVAILABLE"
            "\nFailed to get OpenXR instance props. "
            "\nFailed to get OpenXR system. "
            "\nOpenXR wants different gpu");
  EXPECT_FALSE(run.endedByItself);
  // Nearly always the loop is in its 20 ms sleep; the moments between two
  // sleeps (the poll that does nothing, the empty message queue) are short.
  EXPECT_GE(samples.sleeping, samples.taken / 2) << samples.sleeping << " of " << samples.taken;
  EXPECT_EQ(samples.sleepingFor20Ms, samples.sleeping);
  // No session ever begins, so the runtime never starts a trace.
  EXPECT_FALSE(std::ifstream(run.directory + "/trace.csv").good());
}

}  // namespace
