// A long run with a measurement and the wall of cubes on, watched by the
// Vulkan validation layer with synchronisation checks and by the OpenXR
// core validation layer: neither may report anything.
#include "tests/xr/measurement_series.h"
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void expectBothLayersLiveAndSilent(const RunResult& run) {
  // Both layers were there: the Vulkan layer's status names the
  // synchronisation checks, and the OpenXR layer announces itself.
  EXPECT_THAT(run.vulkanStatus, HasSubstr("Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION"));
  EXPECT_THAT(run.errors, HasSubstr("Core Validation output type"));
  EXPECT_EQ(run.vulkanValidation, "");
  EXPECT_THAT(run.xrValidation, Not(HasSubstr("VALID_ERROR")));
}

TEST(XrValidation, TwoThousandFramesWithAMeasurementAndTheWallReportNothing) {
  const RunResult run = runQuobbin({.name = "validation",
                                    .scenario = "eye 48 48\n"
                                                "at 20 press right a\nat 22 release right a\n"
                                                "at 40 press right b\nat 42 release right b\n"
                                                "at 660 step right 0 0 -0.05\n"
                                                "at 2100 session exit\n",
                                    .until = "[8] Exiting",
                                    .validation = RunValidation::both});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  EXPECT_GE(renderedFrames(run.trace).size(), 2000u);
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20);
  EXPECT_EQ(expected.greenFrame, 660u);
  EXPECT_THAT(run.console, HasSubstr("\nNoise: On."));
  expectBothLayersLiveAndSilent(run);
}

// Ten thousand frames of measurements one after another, each started
// again once while it settles, with the wall switched on and off in every
// phase: both layers stay silent, and every measurement turns green in the
// frame the judge works out.
TEST(XrValidation, TenThousandFramesOfMeasurementsAndTheWallReportNothing) {
  MeasurementSeries series;
  series.count = 10;
  series.spacing = 1000;
  series.restarts = 1;
  const std::string scenario = series.scenario();
  ASSERT_NE(scenario, "");
  const RunResult run = runQuobbin({.name = "validation_long",
                                    .scenario = scenario,
                                    .until = "[8] Exiting",
                                    .validation = RunValidation::both,
                                    .limit = std::chrono::seconds(900)});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_GE(renderedFrames(run.trace).size(), 10000u);
  expectSeriesShown(series, run.trace, run.console);
  expectBothLayersLiveAndSilent(run);
  EXPECT_FALSE(run.endedByItself);
}


// Frames the runtime never composes (every end fails) hand their images
// straight back, while the work on them may still run: each slot's buffers
// are reused only once its last submission is done. Four samples too, as
// the runtime reads no multisampled image back and so waits for nothing.
class XrUncomposedFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(XrUncomposedFrames, ReuseEachSlotOnlyAfterItsWork) {
  const std::string samples = GetParam();
  const std::string ended = "\nError during xrEndFrame. XR_ERROR_RUNTIME_FAILURE";
  const RunResult run = runQuobbin({.name = "uncomposed_" + samples,
                                    .scenario = "eye 32 32\nsamples " + samples + " 4\n" +
                                                "at 20 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE from\n",
                                    .until = ended,
                                    .untilCount = 300,
                                    .validation = RunValidation::both});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_FALSE(run.endedByItself);
  expectBothLayersLiveAndSilent(run);
}

INSTANTIATE_TEST_SUITE_P(Samples, XrUncomposedFrames, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param) == "1" ? std::string("one_sample")
                                                                  : std::string("four_samples");
                         });

}  // namespace
