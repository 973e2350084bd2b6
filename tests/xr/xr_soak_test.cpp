// A long unpaced session with a measurement every few thousand frames and
// the cue playing on a device: the memory quobbin has written stays where
// it was after the warm-up, and the run shows every measurement as the
// judge expects. QUOBBIN_SOAK_FRAMES sets the least number of frames (27,000
// when unset); the run's wall time is printed, never checked.
#include "tests/xr/measurement_series.h"
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Enough for two of the series' cycles after the warm-up.
constexpr uint64_t kDefaultFrames = 27000;
constexpr uint64_t kSpacing = 3000;
// The runtime's frame history fills within the first 4,096 frames; from
// the third measurement on nothing new is set up.
constexpr uint32_t kFirstSampledMeasurement = 2;
// Sampled while nothing runs, shortly before a measurement's first press.
constexpr uint64_t kSampleBeforePress = 60;
constexpr uint64_t kPageKiB = 4;
constexpr uint64_t kAllowedPages = 2;

uint64_t soakFrames() {
  const char* text = std::getenv("QUOBBIN_SOAK_FRAMES");
  if (text == nullptr || *text == 0) return kDefaultFrames;
  return std::strtoull(text, nullptr, 10);
}

// The memory the process has written, in KiB: its dirty pages, shared or
// private, and those swapped out, from the page tables themselves (status'
// counters are per-CPU sums and may lag). Clean pages are left out: they
// are file pages the kernel drops under memory pressure and reads back
// when touched, so they move the resident size with the machine's load,
// not with what the program keeps. 0 when it cannot be read.
uint64_t writtenKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string name;
  uint64_t total = 0;
  bool found = false;
  while (in >> name) {
    if (name == "Private_Dirty:" || name == "Shared_Dirty:" || name == "Swap:") {
      uint64_t kib = 0;
      in >> kib;
      total += kib;
      found = true;
    }
    in.ignore(1 << 20, '\n');
  }
  return found ? total : 0;
}

struct MemorySample {
  uint64_t frame;
  uint64_t kib;
};

TEST(XrSoak, WrittenMemoryStaysFlatAndEveryMeasurementIsShown) {
  const uint64_t frames = soakFrames();
  MeasurementSeries series;
  series.count = static_cast<uint32_t>((frames + kSpacing - 1) / kSpacing);
  series.spacing = kSpacing;
  series.restarts = 2;
  const std::string scenario = series.scenario();
  ASSERT_NE(scenario, "");

  std::vector<uint64_t> sampleFrames;
  for (uint32_t i = kFirstSampledMeasurement; i < series.count; ++i) {
    sampleFrames.push_back(series.firstPress(i) - kSampleBeforePress);
  }
  ASSERT_GT(sampleFrames.size(), MeasurementSeries::kCycle) << "the run is too short to compare memory";

  const std::string directory = std::string(QUOBBIN_TEST_RUNS) + "/soak";
  TraceProgress progress(directory + "/trace.csv");
  std::vector<MemorySample> samples;
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = runQuobbin(
      {.name = "soak",
       .scenario = scenario,
       .until = "[8] Exiting",
       .sound = RunSound::recorded,
       // glibc's adaptive mmap threshold lets the Vulkan driver's large
       // short-lived blocks move into the heap one size at a time, so the
       // heap's high-water mark steps up now and then for tens of thousands
       // of frames although nothing is kept. Fixed thresholds keep such
       // blocks mapped and returned; what grows then is memory kept.
       .environment = {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072"},
       // Some twenty calls a frame would only fill the test's memory.
       .callLog = false,
       .whileWaiting =
           [&](pid_t pid) {
             if (samples.size() == sampleFrames.size()) return;
             const uint64_t frame = progress.rows();
             if (frame >= sampleFrames[samples.size()]) samples.push_back({frame, writtenKiB(pid)});
           },
       .limit = std::chrono::seconds(3600)});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(reachedUntil(run));

  const size_t rendered = renderedFrames(run.trace).size();
  EXPECT_GE(rendered, frames);
  std::printf("soak: %zu frames in %.1f s, %.0f frames per second (start-up included)\n", rendered, seconds,
              static_cast<double>(rendered) / seconds);

  ASSERT_EQ(samples.size(), sampleFrames.size());
  // Each sample against the first one at the same point of the series'
  // cycle. What the Vulkan driver keeps in its heaps follows what was drawn
  // before (the wall, the controller's place), so samples at different
  // points of the cycle may differ by a few blocks; at the same point they
  // are equal unless something is kept. Less than before is memory given
  // back, not kept.
  uint64_t low = UINT64_MAX, high = 0, growth = 0;
  size_t compared = 0;
  std::string listing;
  for (size_t i = 0; i < samples.size(); ++i) {
    const MemorySample& sample = samples[i];
    EXPECT_GT(sample.kib, 0u) << "no written memory read at frame " << sample.frame;
    low = std::min(low, sample.kib);
    high = std::max(high, sample.kib);
    if (i >= MeasurementSeries::kCycle) {
      const uint64_t first = samples[i % MeasurementSeries::kCycle].kib;
      if (sample.kib > first) growth = std::max(growth, sample.kib - first);
      ++compared;
    }
    listing += "\n  frame " + std::to_string(sample.frame) + ": " + std::to_string(sample.kib) + " KiB";
  }
  std::printf("soak: written memory over %zu samples from frame %llu: %llu to %llu KiB\n", samples.size(),
              static_cast<unsigned long long>(samples.front().frame), static_cast<unsigned long long>(low),
              static_cast<unsigned long long>(high));
  ASSERT_GT(compared, 0u) << "the run is too short to meet a point of the cycle twice";
  EXPECT_LE(growth, kAllowedPages * kPageKiB) << "written memory after the warm-up:" << listing;

  expectSeriesShown(series, run.trace, run.console);
  EXPECT_TRUE(run.cueHeard) << "no cue reached the sound device";
  EXPECT_FALSE(run.endedByItself);
}

}  // namespace
