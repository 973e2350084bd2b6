// A long run with a measurement and the wall of cubes on, watched by the
// Vulkan validation layer with synchronisation checks and by the OpenXR
// core validation layer: neither may report anything.
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XrValidation, TwoThousandFramesWithAMeasurementAndTheWallReportNothing) {
  const RunResult run = runQuobbin({.name = "validation",
                                    .scenario = "eye 48 48\n"
                                                "at 20 press right a\nat 22 release right a\n"
                                                "at 40 press right b\nat 42 release right b\n"
                                                "at 660 step right 0 0 -0.05\n"
                                                "at 2100 session exit\n",
                                    .until = "[8] Exiting",
                                    .validation = RunValidation::both});
  ASSERT_TRUE(run.reachedUntil) << run.problem << run.console;
  ASSERT_EQ(run.trace.error, "");
  EXPECT_GE(renderedFrames(run.trace).size(), 2000u);
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20);
  EXPECT_EQ(expected.greenFrame, 660u);
  EXPECT_NE(run.console.find("\nNoise: On."), std::string::npos);
  // Both layers were there: the Vulkan layer's status names the
  // synchronisation checks, and the OpenXR layer announces itself.
  EXPECT_NE(run.vulkanStatus.find("Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION"),
            std::string::npos)
      << run.vulkanStatus;
  EXPECT_NE(run.errors.find("Core Validation output type"), std::string::npos) << run.errors;
  EXPECT_EQ(run.vulkanValidation, "");
  EXPECT_EQ(run.xrValidation.find("VALID_ERROR"), std::string::npos) << run.xrValidation;
}

}  // namespace
