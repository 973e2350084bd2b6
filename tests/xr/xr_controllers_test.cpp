// The controllers as a headset presents them: a headset that changes its
// controllers during a run, and a session that is visible but not focused
// (a system menu over the app), which still renders but gets no input.
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;

constexpr const char* kFocused = "\nOpenXR Session State Change: [5] Focused";

// Touch controllers start the test; the headset switches to Index ones
// while it settles, to none and back to Touch while the watch is armed.
// Each profile's bindings work on its own controllers: the test goes on,
// B on the Index controller switches the wall, and the watch, which sees
// no hand while there are no controllers, triggers on the move made once
// they are back, not before.
TEST(XrControllers, AHeadsetThatChangesItsControllersMidRunKeepsTheMeasurementGoing) {
  const RunResult run = runQuobbin({.name = "controllers_switch",
                                    .scenario = "eye 32 32\njitter both 0 0\ncontrollers touch\n"
                                                "at 20 press right a\nat 22 release right a\n"
                                                "at 100 controllers index\n"
                                                "at 640 press right b\nat 642 release right b\n"
                                                "at 650 controllers none\n"
                                                "at 655 step right 0 0 -0.05\n"
                                                "at 670 controllers touch\n"
                                                "at 700 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  const std::string session = consoleFrom(run, kFocused);
  EXPECT_EQ(countOf(session, "\nOpenXR: Interaction Profile Changed"), 3) << session;
  EXPECT_EQ(countOf(session, "\nNoise: On."), 1) << session;
  EXPECT_EQ(countOf(session, "XR_ERROR"), 0) << session;

  const std::vector<const TraceRow*> rendered = renderedFrames(run.trace);
  ASSERT_GT(rendered.size(), 600u);
  for (const TraceRow* row : rendered) {
    const uint64_t f = row->frame();
    if (f < 10) continue;  // the poses become active with the first focused synchronisation
    // No controllers, no pose: the change comes with the frame's wait and
    // the app's synchronisation in that frame already finds it.
    const bool present = f < 650 || f >= 670;
    EXPECT_EQ(row->flag("right_grip_located"), present) << "frame " << f;
  }
  // The step came while the app saw no controller: the first frame that
  // shows it is the first with Touch controllers again.
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20, {});
  ASSERT_EQ(expected.error, "");
  EXPECT_EQ(expected.redFrame, 621u);
  for (const TraceRow* row : rendered) {
    const uint64_t f = row->frame();
    if (f < expected.redFrame) continue;
    const CubeColour want = f < 670 ? CubeColour::red : CubeColour::green;
    for (const char* eye : {"left", "right"}) EXPECT_EQ(classify(row->eye(eye)), want) << "frame " << f << " " << eye;
  }
}

// Each controller lies 0.3 m out on the ray through its own eye's centre
// pixel, so each eye's centre shows its marker while the hand is located.
// Unfocused at frame 20, focused again at frame 40: every frame renders,
// but no pose is located and no press counts until the app synchronises in
// focus again, and a button held down through it is no press then.
TEST(XrControllers, AVisibleButNotFocusedSessionRendersWithoutInput) {
  const RunResult run = runQuobbin({.name = "visible_not_focused",
                                    .scenario = "eye 32 32\njitter both 0 0\n"
                                                "rest left -0.081 1.595 -0.3\nrest right 0.081 1.595 -0.3\n"
                                                "at 20 session unfocus\n"
                                                "at 25 press right a\nat 27 release right a\n"
                                                "at 30 press right b\n"
                                                "at 40 session focus\n"
                                                "at 50 release right b\n"
                                                "at 60 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  const std::string session = consoleFrom(run, kFocused);
  // Down to visible and back up, before the exit takes it down again.
  EXPECT_THAT(session, HasSubstr("\nOpenXR Session State Change: [4] Visible" + std::string(kFocused)));
  EXPECT_EQ(countOf(session, "\nPlace the controllers on a static surface."), 0) << session;
  EXPECT_EQ(countOf(session, "\nNoise: "), 0) << session;

  uint64_t unfocusedFrames = 0;
  for (uint64_t f = 10; f < 60; ++f) {
    const TraceRow* row = run.trace.frame(f);
    ASSERT_NE(row, nullptr) << "frame " << f;
    EXPECT_TRUE(row->flag("should_render")) << "frame " << f;
    EXPECT_EQ(row->integer("layer_count"), 1) << "frame " << f;
    // The runtime's focus goes with frame 20's wait and comes back with
    // frame 40's; the app synchronises again in frame 41.
    const bool input = f < 20 || f > 40;
    unfocusedFrames += input ? 0 : 1;
    EXPECT_EQ(row->flag("right_grip_located"), input) << "frame " << f;
    const CubeColour marker = input ? CubeColour::black : CubeColour::grey;
    EXPECT_EQ(classify(row->eye("left")), marker) << "frame " << f;
    EXPECT_EQ(classify(row->eye("right")), marker) << "frame " << f;
  }
  EXPECT_EQ(unfocusedFrames, 21u);
}

}  // namespace
