// The main thread and the audio thread together, built with
// ThreadSanitizer: many start presses, each asking for the cue while
// earlier cues still play on a device that records them. ThreadSanitizer
// stops quobbin at its first report (exit code 66), and no report may come.
#include "tests/xr/measurement_series.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kReportExitCode = 66;

std::string mappedFiles(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XrThreads, ManyCueRequestsWhileCuesPlayShowNoRace) {
  // Ten presses that start the measurement again while it settles, then
  // the press it runs to the end from, three times over.
  MeasurementSeries series;
  series.count = 3;
  series.spacing = 1200;
  series.restarts = 10;
  const std::string scenario = series.scenario();
  ASSERT_NE(scenario, "");
  std::string maps;
  const RunResult run = runQuobbin(
      {.name = "threads",
       .scenario = scenario,
       .until = "[8] Exiting",
       .sound = RunSound::recorded,
       .environment = {"TSAN_OPTIONS=halt_on_error=1 exitcode=" + std::to_string(kReportExitCode)},
       .whileRunning = [&](pid_t pid) { maps = mappedFiles(pid); },
       .limit = std::chrono::seconds(1200)});
  EXPECT_THAT(run.errors, Not(HasSubstr("ThreadSanitizer")));
  if (run.endedByItself) {
    ADD_FAILURE() << "quobbin ended by itself, "
                  << (WIFEXITED(run.endStatus) ? "exit code " + std::to_string(WEXITSTATUS(run.endStatus))
                                               : "signal " + std::to_string(WTERMSIG(run.endStatus)));
  }
  ASSERT_TRUE(reachedUntil(run));
  // The run was ThreadSanitizer's: its runtime is in quobbin's process.
  EXPECT_THAT(maps, HasSubstr("libtsan"));
  expectSeriesShown(series, run.trace, run.console);
  EXPECT_TRUE(run.cueHeard) << "no cue reached the sound device";
}

}  // namespace
