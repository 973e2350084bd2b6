// The light-sensor method end to end: quobbin runs a whole measurement on
// the simulated headset with a tracking latency, the runtime records what a
// photodiode on the lens and a motion sensor on the controller would, and
// sensor-latency must find the pipeline's latency: the tracking latency
// plus the wait to the green frame's display time.
#include "sensor_run.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Two measurements: each press arms the watch 601 frames later, each step
// comes soon after, and each hold ends 300 frames after its detection.
constexpr int kPressFrames[] = {20, 1000};
constexpr int kStepFrames[] = {660, 1640};
constexpr int kExitFrame = 1980;
constexpr double kTrackingLatencyMs = 25.0;

std::string scenario() {
  return "eye 32 32\n"
         "seed 5\n"
         "jitter both 0.2 0.05\n"
         "tracking_latency 25\n"
         "persistence 1.5\n"
         "at " + std::to_string(kPressFrames[0]) + " press right a\n"
         "at " + std::to_string(kPressFrames[0] + 2) + " release right a\n"
         "at " + std::to_string(kStepFrames[0]) + " step right 0 0 -0.05\n"
         "at " + std::to_string(kPressFrames[1]) + " press right a\n"
         "at " + std::to_string(kPressFrames[1] + 2) + " release right a\n"
         "at " + std::to_string(kStepFrames[1]) + " step right 0 0 0.05\n"
         "at " + std::to_string(kExitFrame) + " session exit\n";
}

TEST(ProductRun, MeasuresTheSimulatedPipelineFromItsSensorRecording) {
  const std::string dir = workDir("product_run");
  const RunResult run = runQuobbin({.name = "sensor_latency_product",
                                    .scenario = scenario(),
                                    .until = "[8] Exiting",
                                    .environment = {"SIMXR_SENSOR_WAV=" + dir + "/sensor.wav"}});
  ASSERT_TRUE(run.reachedUntil) << run.problem << run.console << run.errors;
  ASSERT_THAT(run.console, HasSubstr("Required Move")) << run.console;

  // The truth from the trace: each step's display time and that of the
  // first green frame after it.
  std::vector<double> truthMs;
  for (int step : kStepFrames) {
    const TraceRow* moved = run.trace.frame(static_cast<uint64_t>(step));
    ASSERT_NE(moved, nullptr);
    const TraceRow* green = nullptr;
    for (const TraceRow& row : run.trace.rows) {
      const std::optional<Rgba8> c = row.eye("left");
      if (row.frame() >= static_cast<uint64_t>(step) && c && c->g > 200 && c->r < 50) {
        green = &row;
        break;
      }
    }
    ASSERT_NE(green, nullptr) << "no green after the step at frame " << step;
    truthMs.push_back(1e-6 * static_cast<double>(green->integer("display_time_ns") - moved->integer("display_time_ns")));
    // The app saw the step no sooner than the tracking latency allows, and
    // in the first frame that could show it.
    EXPECT_GE(truthMs.back(), kTrackingLatencyMs);
    EXPECT_LT(truthMs.back(), kTrackingLatencyMs + 1000.0 / 90.0);
  }

  const SensorRun r = runSensorLatency({dir + "/sensor.wav"}, dir + "/out");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("refresh 90.00 Hz, persistence 1.50 ms")) << r.out;
  ASSERT_EQ(r.trials.size(), truthMs.size()) << r.out;
  for (size_t i = 0; i < truthMs.size(); ++i) {
    EXPECT_EQ(r.trials[i].at("note"), "measured") << r.out;
    EXPECT_NEAR(std::stod(r.trials[i].at("latency_ms")), truthMs[i], 0.1) << r.out;
  }
}

}  // namespace
