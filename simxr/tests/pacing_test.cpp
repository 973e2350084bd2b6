// Paced frames: the display times xrWaitFrame hands out, checked against the
// runtime's own clock (read through XR_KHR_convert_timespec_time) rather
// than against how long anything took.
#include "trace_fixture.h"

#include <string>
#include <vector>

namespace simxr_test {
namespace {

class Pacing : public TracedSession {
 protected:
  ScopedEnv paced{"SIMXR_UNPACED", "0"};
};

struct Observed {
  XrTime beforeWait;
  XrTime displayTime;
  XrTime period;
  XrTime afterWait;
  XrTime afterEnd;
};

// One frame, with the runtime clock read around the calls; lateBy makes the
// app keep working until the clock is that far past the frame's display time.
Observed pacedFrame(Harness& h, XrTime lateBy = -1) {
  Observed o{};
  o.beforeWait = h.runtimeNow();
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  o.afterWait = h.runtimeNow();
  o.displayTime = fs.predictedDisplayTime;
  o.period = fs.predictedDisplayPeriod;
  EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  if (lateBy >= 0) {
    while (h.runtimeNow() <= fs.predictedDisplayTime + lateBy) {
    }
  }
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  o.afterEnd = h.runtimeNow();
  h.drainStates();
  return o;
}

TEST_F(Pacing, DisplayTimeIsOnePeriodAfterTheWakeUpAndTheWakeUpIsNotEarly) {
  start("refresh 72\n");
  std::vector<Observed> frames;
  for (int i = 0; i < 10; ++i) frames.push_back(pacedFrame(h));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Observed& o = frames[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(o.period, 13888889);
    // The wake-up (one period before display) is no earlier than the call...
    EXPECT_GE(o.displayTime - o.period, o.beforeWait);
    // ...and xrWaitFrame does not return before it.
    EXPECT_LE(o.displayTime - o.period, o.afterWait);
    EXPECT_EQ((o.displayTime - frames[0].displayTime) % o.period, 0);
    if (i > 0) {
      EXPECT_GT(o.displayTime, frames[i - 1].displayTime);
    }
  }
  const std::vector<TraceRow> trace = rows();
  ASSERT_EQ(trace.size(), frames.size());
  for (std::size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].at("display_time_ns"), std::to_string(frames[i].displayTime)) << "frame " << i + 1;
    // The wait returned after the wake-up and the end was called before afterEnd.
    EXPECT_LE(std::stoll(trace[i].at("app_us")), (frames[i].afterEnd - (frames[i].displayTime - frames[i].period)) / 1000)
        << "frame " << i + 1;
  }
}

TEST_F(Pacing, AnAppLatePastItsDisplayTimeMissesWholePeriods) {
  start("");
  const Observed first = pacedFrame(h);
  // The app is still at work one period after frame 2 should have been shown.
  const Observed late = pacedFrame(h, first.period);
  const Observed next = pacedFrame(h);
  EXPECT_GT(next.displayTime - late.displayTime, 2 * late.period);
  EXPECT_EQ((next.displayTime - late.displayTime) % late.period, 0);
  EXPECT_GE(next.displayTime - next.period, next.beforeWait);
  EXPECT_LE(next.displayTime - next.period, next.afterWait);
}

}  // namespace
}  // namespace simxr_test
