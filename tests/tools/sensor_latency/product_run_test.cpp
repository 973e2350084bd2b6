// The light-sensor method end to end: quobbin runs a whole measurement on
// the simulated headset with a tracking latency, the runtime records what a
// photodiode on the lens and a motion sensor on the controller would, and
// sensor-latency must find the pipeline's latency: the tracking latency
// plus the wait to the green frame's display time.
#include "sensor_run.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kPressFrame = 20;
constexpr int kStepFrame = 660;  // armed from frame 621 on
constexpr int kExitFrame = 1000;
constexpr double kTrackingLatencyMs = 25.0;

std::string scenario() {
  return "eye 32 32\n"
         "seed 5\n"
         "jitter both 0.2 0.05\n"
         "tracking_latency 25\n"
         "persistence 1.5\n"
         "at " + std::to_string(kPressFrame) + " press right a\n"
         "at " + std::to_string(kPressFrame + 2) + " release right a\n"
         "at " + std::to_string(kStepFrame) + " step right 0 0 -0.05\n"
         "at " + std::to_string(kExitFrame) + " session exit\n";
}

TEST(ProductRun, MeasuresTheSimulatedPipelineFromItsSensorRecording) {
  const std::string dir = workDir("product_run");
  const RunResult run = runQuobbin({.name = "sensor_latency_product",
                                    .scenario = scenario(),
                                    .until = "[8] Exiting",
                                    .environment = {"SIMXR_SENSOR_WAV=" + dir + "/sensor.wav"}});
  ASSERT_TRUE(run.reachedUntil) << run.problem << run.console << run.errors;
  ASSERT_NE(run.console.find("Required Move"), std::string::npos) << run.console;

  // The truth from the trace: the step's display time and the first green frame's.
  const TraceRow* step = run.trace.frame(kStepFrame);
  ASSERT_NE(step, nullptr);
  const TraceRow* green = nullptr;
  for (const TraceRow& row : run.trace.rows) {
    const std::optional<Rgba8> c = row.eye("left");
    if (c && c->g > 200 && c->r < 50) {
      green = &row;
      break;
    }
  }
  ASSERT_NE(green, nullptr);
  const double truthMs = 1e-6 * static_cast<double>(green->integer("display_time_ns") - step->integer("display_time_ns"));
  // The app saw the step no sooner than the tracking latency allows, and in
  // the first frame that could show it.
  EXPECT_GE(truthMs, kTrackingLatencyMs);
  EXPECT_LT(truthMs, kTrackingLatencyMs + 1000.0 / 90.0);

  const SensorRun r = runSensorLatency({dir + "/sensor.wav"}, dir + "/out");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("refresh 90.00 Hz, persistence 1.50 ms"), std::string::npos) << r.out;
  ASSERT_EQ(r.trials.size(), 1u) << r.out;
  EXPECT_EQ(r.trials[0].at("note"), "measured") << r.out;
  EXPECT_NEAR(std::stod(r.trials[0].at("latency_ms")), truthMs, 0.1) << r.out;
}

}  // namespace
