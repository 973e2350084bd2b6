// A whole measurement through real frames on the simulated headset, for
// both controller families: the right A starts it, the cue plays, each
// eye's picture shows the phases in the frames the test gives, and the
// first green frame is the frame whose handed-out pose first moved beyond
// the threshold.
#include "tests/xr/eye_picture.h"
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Red (armed) from frame 621; the step comes soon after, before the jitter
// alone could reach beyond the threshold.
constexpr uint64_t kStepFrame = 640;
constexpr uint64_t kNoiseBefore = 990;
constexpr uint64_t kNoiseAfter = 1010;

std::string measurementScenario(const std::string& controllers) {
  return "eye 64 64\n"
         "controllers " +
         controllers +
         "\n"
         "seed 7\n"
         "jitter both 0.2 0.05\n"
         // The left hand's buttons start nothing and toggle nothing.
         "at 5 press left a\nat 7 release left a\n"
         "at 8 press left b\nat 9 release left b\n"
         "at 20 press right a\nat 22 release right a\n"
         "at 630 press left a\nat 632 release left a\n"
         "at 640 step right 0 0 -0.05\n"
         "at 1000 press right b\nat 1002 release right b\n"
         "at 1020 session exit\n";
}

class XrMeasurement : public ::testing::TestWithParam<const char*> {};

TEST_P(XrMeasurement, GreenInTheFrameWhoseHandedOutPoseFirstExceedsTheThreshold) {
  const std::string controllers = GetParam();
  const RunResult run = runQuobbin({.name = "measurement_" + controllers,
                                    .scenario = measurementScenario(controllers),
                                    .until = "[8] Exiting",
                                    .sound = RunSound::recorded,
                                    .pngFrames = std::to_string(kNoiseBefore) + "," + std::to_string(kNoiseAfter)});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");

  const uint64_t press = firstFrameWithRightA(run.trace);
  ASSERT_EQ(press, 20u);
  const ExpectedMeasurement expected = expectMeasurement(run.trace, press);
  ASSERT_EQ(expected.error, "");
  // The scripted step is the first handed-out pose beyond the threshold.
  EXPECT_EQ(expected.greenFrame, kStepFrame);
  EXPECT_GT(expected.greyFrame, expected.greenFrame);

  const std::string focused = "\nOpenXR Session State Change: [5] Focused";
  EXPECT_EQ(consoleFrom(run, focused), focused + expected.transcript() +
                                           "\nNoise: On."
                                           "\nOpenXR Session State Change: [4] Visible"
                                           "\nOpenXR Session State Change: [3] Synchronized"
                                           "\nOpenXR Session State Change: [6] Stopping"
                                           "\nOpenXR Session State Change: [1] Idle"
                                           "\nOpenXR Session State Change: [8] Exiting");
  EXPECT_TRUE(run.cueHeard) << "the start press's cue never reached the sound device";

  // Every rendered frame, both eyes: the colour of its phase, and the right
  // grip located at exactly that frame's display time.
  int wrong = 0;
  const std::vector<const TraceRow*> rendered = renderedFrames(run.trace);
  // Every frame up to the exit at 1020 rendered and was shown.
  ASSERT_GE(rendered.size(), 1019u);
  for (const TraceRow* row : rendered) {
    const CubeColour want = expected.colourAt(row->frame());
    for (const char* eye : {"left", "right"}) {
      const CubeColour seen = classify(row->eye(eye));
      if (seen != want && ++wrong <= 10) {
        ADD_FAILURE() << "frame " << row->frame() << " " << eye << " eye: " << colourName(seen) << ", expected "
                      << colourName(want);
      }
    }
    if (row->frame() >= press) {
      EXPECT_TRUE(row->flag("right_grip_located")) << "frame " << row->frame();
    }
  }
  EXPECT_EQ(wrong, 0);

  // The wall of red cubes appears with B on the right, in both eyes.
  for (const char* eye : {"left", "right"}) {
    auto redCount = [&](uint64_t frame) {
      const EyePicture picture = readEyePicture(run.directory + "/frame" + std::to_string(frame) + "_" + eye + ".png");
      EXPECT_EQ(picture.error, "");
      return picture.count([](const uint8_t* p) { return p[0] > 200 && p[1] < 50 && p[2] < 50; });
    };
    EXPECT_EQ(redCount(kNoiseBefore), 0u) << eye;
    EXPECT_GT(redCount(kNoiseAfter), 50u) << eye;
  }
  EXPECT_FALSE(run.endedByItself);
}

INSTANTIATE_TEST_SUITE_P(Controllers, XrMeasurement, ::testing::Values("touch", "index"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
