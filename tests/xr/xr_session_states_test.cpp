// The session's states and the runtime's other events, as the main loop
// polls them: reported on the console, the session begun on ready and ended
// on stopping, everything else only reported.
#include "tests/xr/main_thread_probe.h"
#include "tests/xr/quobbin_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string states(std::initializer_list<const char*> texts) {
  std::string lines;
  for (const char* text : texts) lines += std::string("\nOpenXR Session State Change: ") + text;
  return lines;
}

// A stop ends the session and a later ready begins the same session again;
// after exiting the loop only sleeps.
TEST(XrSessionStates, StopEndsTheSessionReadyBeginsItAgainAndExitingOnlyReports) {
  SleepSamples samples;
  const RunResult run = runQuobbin({.name = "stop_and_exit",
                                    .scenario = "eye 32 32\nat 20 session stop\nat 40 session exit\n",
                                    .until = "[8] Exiting",
                                    .whileRunning = [&](pid_t pid) { samples = sampleMainThreadSleep(pid, 200); }});
  ASSERT_TRUE(reachedUntil(run));
  EXPECT_EQ(consoleFrom(run, "\nOpenXR Session State Change: [1] Idle"),
            states({"[1] Idle", "[2] Ready"}) + "\nOpenXR: Interaction Profile Changed" +
                states({"[3] Synchronized", "[4] Visible", "[5] Focused",
                        // the scripted stop
                        "[4] Visible", "[3] Synchronized", "[6] Stopping", "[1] Idle",
                        // ready again: the same session begins again
                        "[2] Ready", "[3] Synchronized", "[4] Visible", "[5] Focused",
                        // the scripted exit
                        "[4] Visible", "[3] Synchronized", "[6] Stopping", "[1] Idle", "[8] Exiting"}));
  ASSERT_EQ(run.trace.error, "");
  // Frames ran before the stop and again after the second begin: a picture
  // in every frame the runtime asked for one, none in the others (while the
  // session goes down to stopping).
  uint64_t renderedBeforeStop = 0, renderedAfterRestart = 0;
  for (const TraceRow& row : run.trace.rows) {
    const bool render = row.flag("should_render");
    EXPECT_EQ(row.integer("layer_count"), render ? 1 : 0) << "frame " << row.frame();
    EXPECT_EQ(row.eye("left").has_value(), render) << "frame " << row.frame();
    if (render && row.frame() < 20) ++renderedBeforeStop;
    if (render && row.frame() > 22 && row.frame() < 40) ++renderedAfterRestart;
  }
  EXPECT_GT(renderedBeforeStop, 10u);
  EXPECT_GT(renderedAfterRestart, 10u);
  EXPECT_FALSE(run.endedByItself);
  EXPECT_GE(samples.sleeping, samples.taken / 2) << samples.sleeping << " of " << samples.taken;
  EXPECT_EQ(samples.sleepingFor20Ms, samples.sleeping);
}

TEST(XrSessionStates, OtherEventsAreReportedWithTheirOwnLines) {
  const RunResult run = runQuobbin({.name = "events",
                                    .scenario = "eye 32 32\n"
                                                "at 20 event events_lost 5\n"
                                                "at 21 event space_change\n"
                                                "at 22 event profile_changed\n"
                                                "at 23 event unhandled\n"
                                                "at 24 event instance_loss\n"
                                                "at 30 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_EQ(run.trace.error, "");
  const TraceRow* lossFrame = run.trace.frame(24);
  ASSERT_NE(lossFrame, nullptr);
  // The runtime puts the loss an hour after that frame's display time.
  const std::string lossTime = std::to_string(lossFrame->integer("display_time_ns") + 3600000000000LL);
  const std::string focused = "\nOpenXR Session State Change: [5] Focused";
  EXPECT_EQ(consoleFrom(run, focused),
            focused +
                "\nOpenXR: Events Lost: 5"
                "\nOpenXR: Reference Space Change Pending"
                "\nOpenXR: Interaction Profile Changed"
                // XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR, of an
                // extension quobbin never enabled
                "\nOpenXR: Unhandled event 1000031001"
                "\nOpenXR: Instance Loss Pending at " +
                lossTime + states({"[4] Visible", "[3] Synchronized", "[6] Stopping", "[1] Idle", "[8] Exiting"}));
  EXPECT_FALSE(run.endedByItself);
}

// The loop polls one event per pass: the session begins in the pass that
// took ready and that same pass runs the first frame; a burst of events is
// taken one per frame.
TEST(XrSessionStates, OneEventPerPassAndTheFirstFrameRunsInTheReadyPass) {
  const RunResult run = runQuobbin({.name = "one_event_per_pass",
                                    .scenario = "eye 32 32\nat 20 event burst 5 profile_changed\nat 40 session exit\n",
                                    .until = "[8] Exiting"});
  ASSERT_TRUE(reachedUntil(run));
  ASSERT_FALSE(run.calls.empty());
  size_t begin = 0;
  while (begin < run.calls.size() && run.calls[begin].function != "xrBeginSession") ++begin;
  ASSERT_LT(begin, run.calls.size());
  ASSERT_GT(begin, 0u);
  ASSERT_LT(begin + 1, run.calls.size());
  EXPECT_EQ(run.calls[begin - 1].function, "xrPollEvent");
  EXPECT_EQ(run.calls[begin - 1].result, "XR_SUCCESS");
  EXPECT_EQ(run.calls[begin].result, "XR_SUCCESS");
  EXPECT_EQ(run.calls[begin + 1].function, "xrWaitFrame");
  EXPECT_EQ(run.calls[begin + 1].frame, 1u);

  // Between one frame's wait and the next, exactly one poll.
  int pollsSinceWait = -1;
  for (size_t i = begin + 1; i < run.calls.size(); ++i) {
    const XrCall& call = run.calls[i];
    if (call.function == "xrWaitFrame") {
      if (pollsSinceWait >= 0) {
        EXPECT_EQ(pollsSinceWait, 1) << "before the wait of frame " << call.frame;
      }
      pollsSinceWait = 0;
    } else if (call.function == "xrPollEvent") {
      ++pollsSinceWait;
    } else if (call.function == "xrEndSession") {
      break;
    }
  }
  // The five events queued in frame 20 come out in frames 20 to 24.
  for (uint64_t frame = 20; frame <= 25; ++frame) {
    std::string polled;
    for (const XrCall& call : callsOfFrame(run, frame)) {
      if (call.function == "xrPollEvent") polled = call.result;
    }
    EXPECT_EQ(polled, frame < 25 ? "XR_SUCCESS" : "XR_EVENT_UNAVAILABLE") << "frame " << frame;
  }
  EXPECT_EQ(countOf(run.console, "\nOpenXR: Interaction Profile Changed"), 1 + 5);
}

// Loss pending while the session runs: reported, the session not ended, so
// frames go on being attempted and report their own failures.
TEST(XrSessionStates, LossPendingIsOnlyReportedAndFramesGoOn) {
  // The frame that met the loss was waited for but not begun: each later
  // pass tries to begin it again.
  const std::string lost = "\nError during xrBeginFrame. XR_ERROR_SESSION_LOST";
  const RunResult run = runQuobbin(
      {.name = "loss_pending", .scenario = "eye 32 32\nat 30 session lose\n", .until = "[7] Loss Pending" + lost});
  ASSERT_TRUE(reachedUntil(run));
  const std::string after = consoleFrom(run, "\nOpenXR Session State Change: [7] Loss Pending");
  EXPECT_THAT(after, Not(HasSubstr("[6] Stopping")));
  EXPECT_THAT(run.console, Not(HasSubstr("Failed to end OpenXR session")));
  EXPECT_FALSE(run.endedByItself);
}

}  // namespace
