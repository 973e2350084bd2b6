// The frame path inside this process: the start-up steps in the order the
// app takes them, on the simulated headset, then the main loop's passes
// one at a time, each checked. Every pass gives back all the short storage
// it took and takes no long storage, through measurements, restarts and
// the wall of cubes; the run shows the measurements as the judge expects.
#include "core/long_arena.h"
#include "core/memory_arena.h"
#include "core/short_arena.h"
#include "tests/support/stdout_capture.h"
#include "tests/xr/in_process_app.h"
#include "tests/xr/measurement_series.h"
#include "tests/xr/simxr_trace.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Only so that a hang fails instead of blocking the suite.
constexpr auto kLimit = std::chrono::seconds(600);

struct ArenaMark {
  uint32_t shortTop;
  const uint8_t* shortNext;  // the next free address of the short region
  uint32_t longCount;

  bool operator==(const ArenaMark&) const = default;
};

ArenaMark arenaMark() {
  const ShortArena& s = *gMemoryArena.shortArena;
  return {s.top, s.table[s.top].address, gMemoryArena.longArena->count};
}

std::string describe(const ArenaMark& m) {
  std::ostringstream out;
  out << "short top " << m.shortTop << " next " << static_cast<const void*>(m.shortNext) << ", long count "
      << m.longCount;
  return out.str();
}

TEST(XrFramePath, EveryPassGivesBackItsShortStorageAndTakesNoLongStorage) {
  MeasurementSeries series;
  series.count = 4;
  series.spacing = 1000;
  series.restarts = 1;
  const std::string scenario = series.scenario();
  ASSERT_NE(scenario, "");

  const fs::path directory = fs::path(QUOBBIN_TEST_RUNS) / "frame_path";
  StdoutCapture console;
  std::string problem;
  ASSERT_TRUE(startAppInProcess(directory, scenario, problem)) << problem;
  XrContext& xr = *gMemoryArena.xr;

  // Standard output is the console file until the loop is over: what goes
  // wrong before is reported afterwards, and a pass that keeps storage
  // ends the loop.
  const bool audioReady = waitForAudioSetUp();
  const ArenaMark start = arenaMark();
  uint64_t passes = 0, frames = 0;
  WindowMessage message{};
  std::string kept;
  const auto limit = std::chrono::steady_clock::now() + kLimit;
  while (audioReady && xr.m_sessionState != XR_SESSION_STATE_EXITING && std::chrono::steady_clock::now() < limit) {
    if (runLoopPass(message).ranFrame) ++frames;
    ++passes;
    const ArenaMark now = arenaMark();
    if (!(now == start)) {
      kept = "after pass " + std::to_string(passes) + " (frame " + std::to_string(frames) + "): " + describe(now) +
             "; before the loop " + describe(start);
      break;
    }
  }
  const std::string text = console.take();
  ASSERT_TRUE(audioReady) << "the audio thread did not finish its set-up";
  EXPECT_EQ(start.shortTop, 0u) << "start-up kept short storage";
  ASSERT_EQ(kept, "");
  ASSERT_EQ(xr.m_sessionState, XR_SESSION_STATE_EXITING) << "the session did not exit in time";
  EXPECT_GE(frames + 1, series.exitFrame());

  expectSeriesShown(series, readTrace((directory / "trace.csv").string()), text);

  stopAppInProcess();
}

}  // namespace
