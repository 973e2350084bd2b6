// What the frame does with OpenXR's success codes and partial answers, each
// as the OpenXR specification means it: an image wait that timed out, a
// synchronisation of an unfocused session, a pose with only its position or
// only its orientation valid, an end of session that failed, and an image
// index past the last image.
#include "tests/xr/motion_expectation.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The calls of a frame, names only, in order.
std::string callNames(const RunResult& run, uint64_t frame) {
  std::string names;
  for (const XrCall& call : callsOfFrame(run, frame)) names += call.function + "=" + call.result + " ";
  return names;
}

// Compares the chosen eye of every rendered frame with the expected colour;
// returns how many were wrong (the first few are reported).
int wrongPictures(const Trace& trace, const ExpectedMeasurement& expected, const char* eye) {
  int wrong = 0;
  for (const TraceRow* row : renderedFrames(trace)) {
    const CubeColour want = expected.colourAt(row->frame());
    const CubeColour seen = classify(row->eye(eye));
    if (seen != want && ++wrong <= 5)
      ADD_FAILURE() << "frame " << row->frame() << " " << eye << ": " << colourName(seen) << ", expected "
                    << colourName(want);
  }
  return wrong;
}

// Jitter far below the smallest threshold: only the scripted step triggers.
const std::string kMeasurement = "eye 32 32\njitter both 0.05 0.01\nat 20 press right a\nat 22 release right a\n";

// A measurement with `odd` scripted for frame 100, in its settle delay.
RunResult runOddFrame(const std::string& name, const std::string& odd) {
  return runQuobbin({.name = name,
                     .scenario = kMeasurement + odd + "at 660 step right 0 0 -0.05\nat 1000 session exit\n",
                     .until = "[8] Exiting"});
}

// The odd frame 100 showed nothing and did not step the test: the phases
// come a frame later, the move still turns both eyes green in its frame.
void expectMeasurementWithoutFrame100(const RunResult& run) {
  const ExpectedMeasurement expected = expectMeasurement(run.trace, 20);
  ASSERT_EQ(expected.error, "");
  EXPECT_EQ(expected.blueFrame, 321u);
  EXPECT_EQ(expected.greenFrame, 660u);
  EXPECT_THAT(run.console, HasSubstr(expected.transcript()));
  EXPECT_EQ(wrongPictures(run.trace, expected, "left"), 0);
  EXPECT_EQ(wrongPictures(run.trace, expected, "right"), 0);
}

// XR_TIMEOUT_EXPIRED is a success code, but the image is not ready: the
// frame renders nothing into it, shows no layer and does not advance the
// test; the next frame waits for the same image again and renders.
TEST(XrSuccessCodes, AnImageWaitThatTimedOutIsNotRenderedInto) {
  const RunResult run = runOddFrame("wait_timeout", "at 100 fault xrWaitSwapchainImage XR_TIMEOUT_EXPIRED once\n");
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  EXPECT_EQ(countOf(run.console, "XR_ERROR"), 0) << run.console;
  EXPECT_EQ(countOf(run.console, "XR_TIMEOUT_EXPIRED"), 0) << run.console;

  const TraceRow* timedOut = run.trace.frame(100);
  ASSERT_NE(timedOut, nullptr);
  EXPECT_EQ(timedOut->integer("layer_count"), 0);
  EXPECT_EQ(callNames(run, 100),
            "xrWaitFrame=XR_SUCCESS xrBeginFrame=XR_SUCCESS xrAcquireSwapchainImage=XR_SUCCESS "
            "xrWaitSwapchainImage=XR_TIMEOUT_EXPIRED xrEndFrame=XR_SUCCESS xrPollEvent=XR_EVENT_UNAVAILABLE ");
  // The same image: no second acquire, the wait again, then the release.
  const std::string next = callNames(run, 101);
  EXPECT_THAT(next, Not(HasSubstr("xrAcquireSwapchainImage")));
  EXPECT_THAT(next, HasSubstr("xrWaitSwapchainImage=XR_SUCCESS"));
  EXPECT_THAT(next, HasSubstr("xrReleaseSwapchainImage=XR_SUCCESS"));
  EXPECT_EQ(run.trace.frame(101)->integer("layer_count"), 1);
  expectMeasurementWithoutFrame100(run);
}

// A synchronisation that did not happen as asked, around a press of A or B.
// XR_SESSION_NOT_FOCUSED is a success code whose inputs are all inactive: no
// press is taken from it, nothing is reported, and the app synchronises
// again in the next frame. A failed synchronisation leaves the last one's
// "changed" flags in the reads: a press counts only in a frame whose
// synchronisation succeeded, so it counts once.
struct SyncCase {
  const char* name;
  const char* button;
  const char* result;
  const char* pressText;  // what one press writes
  int presses;            // of the three scripted ones
  int reports;            // "\nError xrSyncActions. " lines
  bool lenientRuntime = false;  // the not-focused sync still updates the inputs
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class XrSyncAroundAPress : public ::testing::TestWithParam<SyncCase> {};

TEST_P(XrSyncAroundAPress, CountsThePressOnce) {
  const SyncCase& c = GetParam();
  const std::string b = c.button;
  const std::string r = c.result;
  // The first press is held through the odd synchronisation; the second
  // goes down in its very frame; the third is an ordinary press.
  const std::string scenario = std::string(c.lenientRuntime ? "unfocused_sync_keeps_input\n" : "") + "eye 32 32\n"
                               "at 40 press right " + b + "\nat 41 fault xrSyncActions " + r + " once\n" +
                               "at 50 release right " + b + "\n" +
                               "at 60 press right " + b + "\nat 60 fault xrSyncActions " + r + " once\n" +
                               "at 70 release right " + b + "\n" +
                               "at 100 press right " + b + "\nat 105 release right " + b + "\n" +
                               "at 140 session exit\n";
  const RunResult run = runQuobbin({.name = std::string("sync_") + c.name, .scenario = scenario, .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(countOf(run.console, c.pressText), c.presses) << run.console;
  EXPECT_EQ(countOf(run.console, "\nError xrSyncActions. "), c.reports) << run.console;
  EXPECT_EQ(countOf(run.console, "XR_SESSION_NOT_FOCUSED"), 0) << run.console;
  // The app went on synchronising in every rendered frame.
  int syncs = 0;
  for (const XrCall& call : run.calls) syncs += call.function == "xrSyncActions" && call.frame >= 40 ? 1 : 0;
  EXPECT_GE(syncs, 95) << "synchronisations from frame 40 on";
}

INSTANTIATE_TEST_SUITE_P(
    Presses, XrSyncAroundAPress,
    ::testing::Values(
        SyncCase{"a_not_focused", "a", "XR_SESSION_NOT_FOCUSED", "\nPlace the controllers on a static surface.", 2, 0},
        SyncCase{"b_not_focused", "b", "XR_SESSION_NOT_FOCUSED", "\nNoise: ", 2, 0},
        // A runtime that keeps the inputs flowing through such a sync: the
        // press that went down in it is still not taken.
        SyncCase{"a_not_focused_lenient", "a", "XR_SESSION_NOT_FOCUSED", "\nPlace the controllers on a static surface.",
                 2, 0, true},
        SyncCase{"b_not_focused_lenient", "b", "XR_SESSION_NOT_FOCUSED", "\nNoise: ", 2, 0, true},
        // The press in the failed frame is seen by the next synchronisation.
        SyncCase{"a_failed", "a", "XR_ERROR_RUNTIME_FAILURE", "\nPlace the controllers on a static surface.", 3, 2},
        SyncCase{"b_failed", "b", "XR_ERROR_RUNTIME_FAILURE", "\nNoise: ", 3, 2}),
    [](const ::testing::TestParamInfo<SyncCase>& param) { return std::string(param.param.name); });

// A hand counts as located only with both its position and its orientation
// valid: the marker needs it, and so does the Motion test, which measures
// the last fully located position meanwhile. The right controller lies
// 0.1 m in front of the right eye, its marker wide enough to cover that
// eye's centre pixel whichever way the eye's field of view leans, so that
// pixel is black exactly while it is located; the left eye shows the cube.
// While armed the controller is only partly tracked, and moves 1 cm away in
// that time: the picture turns green when it is fully located again.
class XrPartlyTrackedHand : public ::testing::TestWithParam<const char*> {};

TEST_P(XrPartlyTrackedHand, IsNotLocated) {
  const std::string mode = GetParam();
  constexpr uint64_t kFirst = 700, kBack = 720;
  const RunResult run = runQuobbin({.name = "partly_" + mode,
                                    .scenario = kMeasurement + "rest right 0.04 1.641 -0.1\n" +
                                                "at 700 tracking right " + mode + "\n" +
                                                "at 705 step right 0 0 -0.01\nat 720 tracking right ok\n" +
                                                "at 1040 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  EXPECT_EQ(countOf(run.console, "XR_ERROR"), 0) << run.console;

  // What the app must measure: the last fully located position stands in
  // while the hand is partly tracked (the trace gives none then).
  Trace measured = run.trace;
  const TraceRow* before = run.trace.frame(kFirst - 1);
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(before->rightGrip().has_value());
  for (TraceRow& row : measured.rows) {
    if (row.frame() < kFirst || row.frame() >= kBack) continue;
    EXPECT_FALSE(row.rightGrip().has_value()) << row.frame();
    for (const char* axis : {"right_grip_x", "right_grip_y", "right_grip_z"}) row.cells[axis] = before->at(axis);
  }
  const ExpectedMeasurement expected = expectMeasurement(measured, 20);
  ASSERT_EQ(expected.error, "");
  EXPECT_EQ(expected.greenFrame, kBack);
  EXPECT_THAT(run.console, HasSubstr(expected.transcript()));
  EXPECT_EQ(wrongPictures(run.trace, expected, "left"), 0);

  int wrongMarkers = 0;
  const std::vector<const TraceRow*> rendered = renderedFrames(run.trace);
  ASSERT_GT(rendered.size(), 1000u);
  for (const TraceRow* row : rendered) {
    const uint64_t f = row->frame();
    if (f < 10) continue;  // the poses become active with the first focused synchronisation
    const bool located = f < kFirst || f >= kBack;
    const CubeColour want = located ? CubeColour::black : expected.colourAt(f);
    if (classify(row->eye("right")) != want && ++wrongMarkers <= 5)
      ADD_FAILURE() << "frame " << f << " right: " << colourName(classify(row->eye("right"))) << ", expected "
                    << colourName(want);
  }
  EXPECT_EQ(wrongMarkers, 0);
}

INSTANTIATE_TEST_SUITE_P(Halves, XrPartlyTrackedHand, ::testing::Values("position_only", "orientation_only"));

// A failed end leaves the session running for the runtime: the app keeps
// running its frames (which the runtime, stopping, does not ask to render)
// instead of treating the session as ended.
TEST(XrSuccessCodes, AFailedEndOfSessionKeepsTheFramesGoing) {
  constexpr uint64_t kMoreFrames = 60;
  const std::string trace = std::string(QUOBBIN_TEST_RUNS) + "/end_fails/trace.csv";
  const RunResult run = runQuobbin(
      {.name = "end_fails",
       .scenario = "eye 32 32\nat 40 session stop\nat 40 fault xrEndSession XR_ERROR_RUNTIME_FAILURE once\n",
       .until = "\nFailed to end OpenXR session. XR_ERROR_RUNTIME_FAILURE",
       .whileRunning = [&](pid_t) {
         TraceProgress progress(trace);
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         while (progress.rows() < 40 + kMoreFrames && std::chrono::steady_clock::now() < deadline)
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
       }});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(countOf(run.console, "\nFailed to end OpenXR session. "), 1) << run.console;
  EXPECT_EQ(countOf(run.console, "XR_ERROR"), 1) << run.console;

  uint64_t failedIn = 0;
  for (const XrCall& call : run.calls)
    if (call.function == "xrEndSession") failedIn = call.frame;
  ASSERT_GT(failedIn, 0u);
  int framesAfter = 0, endsAfter = 0, begins = 0;
  for (const XrCall& call : run.calls) {
    if (call.frame <= failedIn) continue;
    if (call.function == "xrWaitFrame") {
      EXPECT_EQ(call.result, "XR_SUCCESS") << "frame " << call.frame;
      ++framesAfter;
    }
    endsAfter += call.function == "xrEndSession" ? 1 : 0;
    begins += call.function == "xrBeginSession" ? 1 : 0;
  }
  EXPECT_GE(framesAfter, 40);
  EXPECT_EQ(endsAfter, 0);
  EXPECT_EQ(begins, 0);
  for (const TraceRow& row : run.trace.rows) {
    if (row.frame() <= failedIn) continue;
    EXPECT_FALSE(row.flag("should_render")) << row.frame();
    EXPECT_EQ(row.integer("layer_count"), 0) << row.frame();
  }
}

// An index equal to the image count selects no slot: the image goes back at
// once, the frame shows no layer and does not advance the test, and the
// frames after it render as usual.
TEST(XrSuccessCodes, AnImageIndexPastTheLastImageSelectsNoSlot) {
  const RunResult run = runOddFrame("index_past_end", "images 3\nat 100 image_index_past_end\n");
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  EXPECT_EQ(countOf(run.console, "XR_ERROR"), 0) << run.console;
  EXPECT_FALSE(run.endedByItself);

  const TraceRow* odd = run.trace.frame(100);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->integer("layer_count"), 0);
  const std::string calls = callNames(run, 100);
  EXPECT_THAT(calls, HasSubstr("xrReleaseSwapchainImage=XR_SUCCESS"));
  EXPECT_THAT(calls, Not(HasSubstr("xrSyncActions")));
  for (const TraceRow& row : run.trace.rows) {
    if (row.flag("should_render") && row.frame() != 100) {
      EXPECT_EQ(row.integer("layer_count"), 1) << row.frame();
    }
  }
  expectMeasurementWithoutFrame100(run);
}

}  // namespace
