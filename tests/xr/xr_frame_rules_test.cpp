// What a frame does beyond the measurement itself: frames the runtime does
// not ask to render, hands that are not tracked, presses while not
// focused, and calls that fail for a frame.
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks both eyes of every rendered frame against the measurement the
// trace shows; returns how many eye pictures were wrong.
int wrongPictures(const Trace& trace, const ExpectedMeasurement& expected) {
  int wrong = 0;
  const std::vector<const TraceRow*> rendered = renderedFrames(trace);
  // At least the frames of the measurement itself, from the press to the analysis.
  if (rendered.size() <= expected.redFrame - expected.pressFrame) {
    ADD_FAILURE() << "only " << rendered.size() << " rendered frames";
    return 1;
  }
  for (const TraceRow* row : rendered) {
    const CubeColour want = expected.colourAt(row->frame());
    for (const char* eye : {"left", "right"}) {
      const CubeColour seen = classify(row->eye(eye));
      if (seen != want && ++wrong <= 5) {
        ADD_FAILURE() << "frame " << row->frame() << " " << eye << ": " << colourName(seen) << ", expected "
                      << colourName(want);
      }
    }
  }
  return wrong;
}

// A frame without rendering ends with no layer and does not advance the
// test: the settle delay runs three frames longer.
TEST(XrFrameRules, AFrameNotRenderedHasNoLayerAndNoTestStep) {
  const RunResult run = runQuobbin({.name = "norender",
                                    .scenario = "eye 32 32\nat 20 press right a\nat 22 release right a\n"
                                                "at 100 norender 3\nat 700 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  for (uint64_t frame = 100; frame < 103; ++frame) {
    const TraceRow* row = run.trace.frame(frame);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->flag("should_render"));
    EXPECT_EQ(row->integer("layer_count"), 0) << frame;
    EXPECT_FALSE(row->eye("left").has_value()) << frame;
    // Waited for, begun and ended, and nothing else: no image, no eyes, no
    // buttons.
    std::string calls;
    for (const XrCall& call : callsOfFrame(run, frame)) calls += call.function + " ";
    EXPECT_EQ(calls, "xrWaitFrame xrBeginFrame xrEndFrame xrPollEvent ") << "frame " << frame;
  }
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20);
  ASSERT_EQ(expected.error, "");
  EXPECT_EQ(expected.blueFrame, 323u);
  EXPECT_EQ(wrongPictures(run.trace, expected), 0);
}

// Each controller lies 0.3 m out on the ray through its own eye's centre
// pixel (the fields of view are asymmetric: wider outwards and downwards,
// so that ray points out and down), so the centre pixel of that eye shows
// its black marker exactly while the hand is located.
TEST(XrFrameRules, AHandWithoutAValidOrActivePoseGetsNoMarker) {
  const RunResult run = runQuobbin({.name = "markers",
                                    .scenario = "eye 32 32\n"
                                                "jitter both 0 0\n"
                                                "rest left -0.081 1.595 -0.3\n"
                                                "rest right 0.081 1.595 -0.3\n"
                                                "at 30 tracking right lost\nat 40 tracking right ok\n"
                                                "at 50 tracking left inactive\nat 60 tracking left ok\n"
                                                "at 80 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  uint64_t checked = 0;
  for (const TraceRow* row : renderedFrames(run.trace)) {
    const uint64_t f = row->frame();
    if (f < 10) continue;  // the poses become active with the first focused synchronisation
    ++checked;
    const bool rightTracked = f < 30 || f >= 40;
    const bool leftTracked = f < 50 || f >= 60;
    EXPECT_EQ(classify(row->eye("right")), rightTracked ? CubeColour::black : CubeColour::grey) << "frame " << f;
    EXPECT_EQ(classify(row->eye("left")), leftTracked ? CubeColour::black : CubeColour::grey) << "frame " << f;
  }
  // Every frame from 10 to the exit at 80 rendered and was shown.
  EXPECT_EQ(checked, 70u);
}

// Without a fresh synchronisation the runtime repeats the last one's
// "changed" flags; a press must count once, not in every such frame.
TEST(XrFrameRules, APressCountsOnlyInAFrameWhoseSynchronisationSucceeded) {
  const RunResult run = runQuobbin({.name = "stale_presses",
                                    .scenario = "eye 32 32\n"
                                                "at 20 press right b\n"
                                                "at 21 session unfocus\nat 40 session focus\n"
                                                "at 45 release right b\n"
                                                "at 60 press right a\n"
                                                "at 61 fault xrSyncActions XR_ERROR_RUNTIME_FAILURE once\n"
                                                "at 70 release right a\n"
                                                "at 90 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(countOf(run.console, "\nNoise: "), 1) << run.console;
  EXPECT_EQ(countOf(run.console, "\nPlace the controllers on a static surface."), 1) << run.console;
  EXPECT_EQ(countOf(run.console, "\nError xrSyncActions. XR_ERROR_RUNTIME_FAILURE"), 1) << run.console;
}

// A call that fails once costs its frame's picture and nothing more: the
// image is waited for or released again in the next frame, the swapchain
// is not used up, and the measurement goes on in the frames that render.
TEST(XrFrameRules, AFailedAcquireWaitOrReleaseCostsOnlyItsFrame) {
  const RunResult run = runQuobbin({.name = "image_faults",
                                    .scenario = "eye 32 32\n"
                                                "at 20 press right a\nat 22 release right a\n"
                                                "at 100 fault xrAcquireSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n"
                                                "at 200 fault xrWaitSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n"
                                                "at 300 fault xrReleaseSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n"
                                                "at 660 step right 0 0 -0.05\n"
                                                "at 1000 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  const std::string focused = "\nOpenXR Session State Change: [5] Focused";
  const std::string session = consoleFrom(run, focused);
  EXPECT_EQ(countOf(session, "\nxrAcquireSwapchainImage col XR_ERROR_RUNTIME_FAILURE"), 1) << session;
  EXPECT_EQ(countOf(session, "\nxrWaitSwapchainImage col XR_ERROR_RUNTIME_FAILURE"), 1) << session;
  EXPECT_EQ(countOf(session, "\nxrReleaseSwapchainImage col XR_ERROR_RUNTIME_FAILURE"), 1) << session;
  EXPECT_EQ(countOf(session, "XR_ERROR"), 3) << session;
  ASSERT_GT(run.trace.rows.size(), 990u) << "the frames up to the exit at 1000";
  for (uint64_t frame : {100u, 200u, 300u}) {
    const TraceRow* row = run.trace.frame(frame);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->flag("should_render"));
    EXPECT_EQ(row->integer("layer_count"), 0) << frame;
  }
  for (const TraceRow& row : run.trace.rows) {
    const bool faulted = row.frame() == 100 || row.frame() == 200 || row.frame() == 300;
    if (row.flag("should_render") && !faulted) {
      EXPECT_EQ(row.integer("layer_count"), 1) << row.frame();
    }
  }
  // The frame whose release failed was rendered and advanced the test; it
  // only could not be shown.
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20, {300});
  EXPECT_EQ(expected.blueFrame, 322u);
  ASSERT_EQ(expected.error, "");
  EXPECT_EQ(expected.greenFrame, 660u);
  EXPECT_EQ(wrongPictures(run.trace, expected), 0);
}

struct ImageCountCase {
  const char* name;
  uint32_t images;
  bool used;
};

void PrintTo(const ImageCountCase& c, std::ostream* out) { *out << c.name; }

class XrSwapchainImages : public ::testing::TestWithParam<ImageCountCase> {};

// Every image gets its own slot up to eight; a swapchain of more is
// reported once and not used, so frames end without a layer.
TEST_P(XrSwapchainImages, UpToEightImagesAreUsedAndMoreAreRefused) {
  const ImageCountCase c = GetParam();
  const RunResult run =
      runQuobbin({.name = std::string("images_") + c.name,
                  .scenario = "eye 32 32\nimages " + std::to_string(c.images) + "\nat 40 session exit\n",
                  .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  const std::string report = "\nOpenXR swapchain has " + std::to_string(c.images) +
                             " images, more than the 8 this program can use; not rendering";
  EXPECT_EQ(countOf(run.console, report), c.used ? 0 : 1) << run.console;
  EXPECT_EQ(countOf(run.console, "XR_ERROR"), 0) << run.console;
  // The frames ran, pictures or not, up to the exit at 40.
  ASSERT_GE(run.trace.rows.size(), 39u);
  size_t withLayer = 0;
  for (const TraceRow& row : run.trace.rows) withLayer += row.integer("layer_count") == 1 ? 1 : 0;
  if (c.used) {
    EXPECT_GT(withLayer, 30u);
  } else {
    EXPECT_EQ(withLayer, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, XrSwapchainImages,
                         ::testing::Values(ImageCountCase{"one", 1, true}, ImageCountCase{"five", 5, true},
                                           ImageCountCase{"eight", 8, true}, ImageCountCase{"nine", 9, false}),
                         [](const ::testing::TestParamInfo<ImageCountCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
