// Session lifecycle and frame-loop calls out of order.
#include "error_rules.h"

#include <vector>

namespace simxr_test {
namespace {

// Makes session and frame calls out of turn, checks the error each gives, and then makes them in
// their proper place. State changes arrive as queued events, and h.drainStates both returns them
// and marks them as seen by the app; xrBeginSession and xrEndSession go by what was seen, so
// draining is a needed step and not just a check. Refused calls must leave the state alone,
// because each test carries on with the same session.
TEST_F(SessionRules, BeginOnlyWhenReadyAndOnlyOnce) {
  auto info = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  // READY is queued but the app has not seen it yet.
  EXPECT_EQ(xrBeginSession(h.session, &info), XR_ERROR_SESSION_NOT_READY);
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_RUNNING);
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO;
  EXPECT_EQ(xrBeginSession(h.session, &info), XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  info.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(h.session, &info), XR_SUCCESS);
  EXPECT_EQ(xrBeginSession(h.session, &info), XR_ERROR_SESSION_RUNNING);
}

TEST_F(SessionRules, EndOnlyWhenStoppingThenIdleAndExiting) {
  h.runToFocused();
  // A focused session cannot be ended directly: the exit request has to lead it to STOPPING first.
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_STOPPING);
  ASSERT_EQ(xrRequestExitSession(h.session), XR_SUCCESS);
  // STOPPING is queued but not yet seen by the app.
  EXPECT_EQ(xrEndSession(h.session), XR_ERROR_SESSION_NOT_STOPPING);
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED,
                                                          XR_SESSION_STATE_STOPPING}));
  ASSERT_EQ(xrEndSession(h.session), XR_SUCCESS);
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_ERROR_SESSION_NOT_RUNNING);
}

TEST_F(SessionRules, FrameCallsMustComeInOrder) {
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_ERROR_SESSION_NOT_RUNNING);
  h.drainStates();
  begin();
  EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_CALL_ORDER_INVALID);

  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  // The time must match the waited frame exactly; a single nanosecond more is refused.
  end.displayTime = fs.predictedDisplayTime + 1;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_TIME_INVALID);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
  // A second begin without an end discards the open frame.
  auto next = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &next), XR_SUCCESS);
  // This result also shows that the two refused ends above left the first frame open, as there
  // would otherwise be nothing to discard.
  EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_FRAME_DISCARDED);
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.displayTime = next.predictedDisplayTime;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  // The successful end closed the frame, so the same call again has no begun frame to end.
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_ERROR_CALL_ORDER_INVALID);
}

TEST_F(SessionRules, UnpacedDisplayTimesAdvanceExactlyOnePeriod) {
  h.drainStates();
  begin();
  XrTime previous = 0;
  for (int i = 0; i < 5; ++i) {
    const XrFrameState fs = h.waitBeginEnd();
    // One second in nanoseconds divided by 90, rounded down.
    EXPECT_EQ(fs.predictedDisplayPeriod, 11111111);
    // Zero marks the first frame, which has no earlier time to compare with.
    if (previous) {
      EXPECT_EQ(fs.predictedDisplayTime - previous, fs.predictedDisplayPeriod);
    }
    previous = fs.predictedDisplayTime;
  }
}

}  // namespace
}  // namespace simxr_test
