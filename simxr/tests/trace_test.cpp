// Every column of the trace against what the app did and what the scenario
// scripted, frame by frame.
#include "trace_fixture.h"

#include <map>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

using Trace = TracedSession;

// These tests run frames under a scripted scenario, note what each call returned, and then compare
// the trace file with those notes. Most go through the fixture's frame(), whose callback acts
// between the wait and the begin; those that need a failing call or exact timing make the frame
// calls themselves. rows() comes after the last frame, since it destroys the session before it
// reads the file. Rows are matched to frames by position, except where a failed end leaves a gap
// and the frame column is the key.
std::vector<std::string> column(const std::vector<TraceRow>& rows, const char* name) {
  std::vector<std::string> out;
  for (const TraceRow& r : rows) out.push_back(r.at(name));
  return out;
}

// The frame calls are made directly here because frame() expects each of them to succeed, while
// this test needs some to fail.
TEST_F(Trace, FrameCountsStartedFramesAndOnlySuccessfulEndsHaveRows) {
  // Frame 3's first wait starts no frame; frame 5 never ends, so frame 6
  // begins by discarding it.
  start("at 3 fault xrWaitFrame XR_ERROR_RUNTIME_FAILURE once\nat 5 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\n");
  std::map<uint64_t, XrTime> handedOut;
  std::vector<XrResult> waits;
  std::vector<XrResult> begins;
  std::vector<XrResult> ends;
  for (uint64_t frame = 1; frame <= 7; ++frame) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    waits.push_back(xrWaitFrame(h.session, nullptr, &fs));
    // The fault fires once, so the second try succeeds and becomes frame 3. That is why waits ends
    // up with eight entries for seven frames.
    if (XR_FAILED(waits.back())) waits.push_back(xrWaitFrame(h.session, nullptr, &fs));
    ASSERT_EQ(waits.back(), XR_SUCCESS);
    handedOut[frame] = fs.predictedDisplayTime;
    begins.push_back(xrBeginFrame(h.session, nullptr));
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // The result is kept rather than asserted, since the end of frame 5 is meant to fail and the
    // loop must go on.
    ends.push_back(xrEndFrame(h.session, &end));
    h.drainStates();
  }
  const XrResult ok = XR_SUCCESS;
  const XrResult failed = XR_ERROR_RUNTIME_FAILURE;
  EXPECT_EQ(waits, (std::vector<XrResult>{ok, ok, failed, ok, ok, ok, ok, ok}));
  // XR_FRAME_DISCARDED is a success code: frame 6 does begin, but the runtime reports that it
  // dropped frame 5, which was begun and never ended.
  EXPECT_EQ(begins, (std::vector<XrResult>{ok, ok, ok, ok, ok, XR_FRAME_DISCARDED, ok}));
  EXPECT_EQ(ends, (std::vector<XrResult>{ok, ok, ok, ok, failed, ok, ok}));
  const std::vector<TraceRow> trace = rows();
  // Frame 5 has no row but still uses up its number, so the column jumps from 4 to 6. The failed
  // wait in frame 3 uses up none.
  EXPECT_EQ(column(trace, "frame"), (std::vector<std::string>{"1", "2", "3", "4", "6", "7"}));
  // Times are looked up by the row's own frame number, because from the fifth row on, position and
  // number no longer agree.
  for (const TraceRow& r : trace)
    EXPECT_EQ(r.at("display_time_ns"), std::to_string(handedOut[std::stoull(r.at("frame"))])) << r.at("frame");
}

// The buttons go down one frame apart and come up in the same order. Each column therefore has its
// own pattern, and two swapped columns would show.
TEST_F(Trace, EachButtonColumnFollowsItsOwnButton) {
  start("at 2 press left a\nat 3 press left b\nat 4 press right a\nat 5 press right b\n"
        "at 6 release left a\nat 7 release left b\nat 8 release right a\nat 9 release right b\n");
  for (int i = 0; i < 10; ++i) frame();
  // left_a, left_b, right_a, right_b of frames 1 to 10.
  const std::vector<std::string> expected = {"0000", "1000", "1100", "1110", "1111",
                                             "0111", "0011", "0001", "0000", "0000"};
  const std::vector<TraceRow> trace = rows();
  ASSERT_EQ(trace.size(), expected.size());
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TraceRow& r = trace[i];
    // The four cells are joined into one string per frame. In frame 3 both left buttons are down
    // and the right ones are not yet, which gives "1100".
    EXPECT_EQ(r.at("left_a") + r.at("left_b") + r.at("right_a") + r.at("right_b"), expected[i]) << "frame " << i + 1;
  }
}

// Jitter is off, so the positions can be worked out by hand. The left hand rests elsewhere, so
// that a row filled from the wrong hand would be noticed.
TEST_F(Trace, GripColumnsAreTheScriptedRightGripOfTheRowsFrame) {
  start("jitter both 0 0\nrest right 0.25 1.0 -0.3\nrest left -0.25 1.2 -0.4\nat 3 step right 0 0 -0.1\n"
        "at 5 ramp right 0.2 0 0 4\nat 10 tracking right lost\nat 11 tracking right inactive\n"
        "at 12 tracking right ok\n");
  std::vector<XrSpaceLocation> handedOut;
  // Each frame locates the right grip at its own display time, which is what makes the runtime
  // fill in the grip columns of that row.
  for (int i = 0; i < 12; ++i)
    frame([&](const XrFrameState& fs) { handedOut.push_back(h.locate(rightGrip, h.stage, fs.predictedDisplayTime)); });
  struct Expected {
    const char* x;
    const char* y;
    const char* z;
  };
  // The step in frame 3 moves z from -0.3 to -0.4. The ramp adds 0.2 to x over 4 frames, 0.05
  // each, first seen in frame 6: 0.30, 0.35, 0.40, and 0.45 in frame 9. Frames 10 and 11 have no
  // position, and frame 12 resumes where the ramp ended.
  const Expected expected[] = {
      {"0.250000", "1.000000", "-0.300000"}, {"0.250000", "1.000000", "-0.300000"},
      {"0.250000", "1.000000", "-0.400000"}, {"0.250000", "1.000000", "-0.400000"},
      {"0.250000", "1.000000", "-0.400000"}, {"0.300000", "1.000000", "-0.400000"},
      {"0.350000", "1.000000", "-0.400000"}, {"0.400000", "1.000000", "-0.400000"},
      {"0.450000", "1.000000", "-0.400000"}, {"", "", ""},
      {"", "", ""},                          {"0.450000", "1.000000", "-0.400000"},
  };
  const std::vector<TraceRow> trace = rows();
  ASSERT_EQ(trace.size(), std::size(expected));
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TraceRow& r = trace[i];
    const Expected& e = expected[i];
    const bool located = std::string(e.x) != "";
    // Only the first element names std::pair. It fixes the element type of the list, and the plain
    // braces after it convert to that type.
    for (const auto& [column, want] : {std::pair{"right_grip_x", e.x}, {"right_grip_y", e.y}, {"right_grip_z", e.z}}) {
      if (!located) {
        EXPECT_EQ(r.at(column), "") << column << ", frame " << i + 1;
      } else {
        EXPECT_NEAR(std::stod(r.at(column)), std::stod(want), 1e-6) << column << ", frame " << i + 1;
      }
    }
    EXPECT_EQ(r.at("right_grip_located"), located ? "1" : "0") << "frame " << i + 1;
    // The location handed to the app must agree with the trace: its flags are zero both when
    // tracking is lost and when the hand is inactive.
    EXPECT_EQ(handedOut[i].locationFlags != 0, located) << "frame " << i + 1;
    if (located) {
      // Each cell reads back as the very float the app was handed.
      EXPECT_EQ(std::stof(r.at("right_grip_x")), handedOut[i].pose.position.x) << "frame " << i + 1;
      EXPECT_EQ(std::stof(r.at("right_grip_z")), handedOut[i].pose.position.z) << "frame " << i + 1;
    }
  }
}

// Each case is one frame, and only a request for the plain right grip space at exactly that
// frame's display time may set the column to 1.
TEST_F(Trace, LocatedOnlyWhenTheRightGripItselfWasLocatedAtTheFramesDisplayTime) {
  start("at 12 tracking right lost\nat 13 tracking right ok\n");
  // What the app asks for during one frame. The two exact single requests make the same call and
  // differ only in the tracking state the scenario sets.
  enum class Ask {
    Nothing, Exact, OneNanosecondLater, PreviousFrame, NextFrame, LeftGrip, RightAim, WithOffset, AsBase,
    AgainstLocal, ExactWhileLost, AroundButNotAt, ExactTwice
  };
  struct Case {
    Ask ask;
    const char* located;
  };
  // Frame 1 first: the actions are active from frame 1's sync on.
  const Case cases[] = {
      {Ask::Exact, "1"},          {Ask::Nothing, "0"},        {Ask::Exact, "1"},
      {Ask::OneNanosecondLater, "0"}, {Ask::PreviousFrame, "0"}, {Ask::NextFrame, "0"},
      {Ask::LeftGrip, "0"},       {Ask::RightAim, "0"},       {Ask::WithOffset, "0"},
      {Ask::AsBase, "0"},         {Ask::AgainstLocal, "1"},   {Ask::ExactWhileLost, "0"},
      {Ask::AroundButNotAt, "0"}, {Ask::ExactTwice, "1"},
  };
  XrTime previous = 0;
  for (const Case& c : cases) {
    const XrFrameState fs = frame([&](const XrFrameState& state) {
      const XrTime t = state.predictedDisplayTime;
      switch (c.ask) {
        case Ask::Nothing:
          break;
        case Ask::Exact:
        case Ask::ExactWhileLost:
          h.locate(rightGrip, h.stage, t);
          break;
        case Ask::OneNanosecondLater:
          // Even one nanosecond off must not count, so the time is compared exactly and not within
          // a tolerance.
          h.locate(rightGrip, h.stage, t + 1);
          break;
        case Ask::PreviousFrame:
          // This is the fifth case, so previous already holds frame 4's display time and no longer
          // its initial 0, which is not a valid time.
          h.locate(rightGrip, h.stage, previous);
          break;
        case Ask::NextFrame:
          h.locate(rightGrip, h.stage, t + state.predictedDisplayPeriod);
          break;
        case Ask::LeftGrip:
          h.locate(leftGrip, h.stage, t);
          break;
        case Ask::RightAim:
          h.locate(rightAim, h.stage, t);
          break;
        case Ask::WithOffset:
          // This space has the same action and hand but sits 0.05 m away from the grip, so its
          // position is not the one the column reports.
          h.locate(rightGripOffset, h.stage, t);
          break;
        case Ask::AsBase:
          // The grip is the base here and the stage is what gets located, so the grip itself was
          // not asked for.
          h.locate(h.stage, rightGrip, t);
          break;
        case Ask::AgainstLocal:
          // The base space makes no difference: locating the grip against local space counts as
          // much as against the stage.
          h.locate(rightGrip, localSpace, t);
          break;
        case Ask::AroundButNotAt:
          // Two near misses on either side of the display time must not add up to a hit.
          h.locate(rightGrip, h.stage, t - 1);
          h.locate(rightGrip, h.stage, t + 1);
          break;
        case Ask::ExactTwice:
          h.locate(rightGrip, h.stage, t);
          h.locate(rightGrip, h.stage, t);
          break;
      }
    });
    // This is updated only after the frame is over, so that inside the callback it still means the
    // frame before.
    previous = fs.predictedDisplayTime;
  }
  const std::vector<TraceRow> trace = rows();
  ASSERT_EQ(trace.size(), std::size(cases));
  for (std::size_t i = 0; i < trace.size(); ++i)
    EXPECT_EQ(trace[i].at("right_grip_located"), cases[i].located) << "frame " << i + 1;
}

// The script turns rendering off for frames 3 and 4, and again for 7 and 8 while the session is
// hidden. The layer count has to follow what was submitted, whatever the runtime asked for.
TEST_F(Trace, ShouldRenderAndLayerCountAreWhatTheFrameAskedAndGot) {
  start("at 3 norender 2\nat 7 session hide\nat 9 session focus\n");
  const XrSwapchainCreateInfo info = twoLayerSwapchainInfo(16, 16);
  XrSwapchain swapchain = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
  XrCompositionLayerProjectionView views[2];
  for (uint32_t eye = 0; eye < 2; ++eye) {
    views[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
    views[eye].pose = kIdentityPose;
    views[eye].subImage = {swapchain, {{0, 0}, {16, 16}}, eye};
  }
  auto projection = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  projection.space = h.stage;
  projection.viewCount = 2;
  projection.views = views;
  auto quad = xrStruct<XrCompositionLayerQuad>(XR_TYPE_COMPOSITION_LAYER_QUAD);
  quad.space = h.stage;
  quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
  quad.subImage = {swapchain, {{0, 0}, {16, 16}}, 0};
  quad.pose = kIdentityPose;
  quad.size = {1.0f, 1.0f};
  // The projection layer comes first, so a count of 1 submits it alone and a count of 2 adds the
  // quad.
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&projection),
                                                  reinterpret_cast<XrCompositionLayerBaseHeader*>(&quad)};
  // Layers are refused while their swapchain has no released image, so each frame puts one image
  // through the full cycle before it ends.
  const auto releaseOne = [&](const XrFrameState&) {
    uint32_t index = 0;
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
    auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = XR_INFINITE_DURATION;
    ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
    ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
  };
  // Layers submitted in frames 1 to 10, whether asked to render or not.
  const uint32_t submitted[] = {1, 2, 0, 1, 2, 0, 1, 2, 1, 0};
  std::vector<std::string> handedOut;
  for (uint32_t count : submitted)
    handedOut.push_back(frame(releaseOne, count, layers).shouldRender ? "1" : "0");
  const std::vector<std::string> expected = {"1", "1", "0", "0", "1", "1", "0", "0", "1", "1"};
  EXPECT_EQ(handedOut, expected);
  const std::vector<TraceRow> trace = rows();
  EXPECT_EQ(column(trace, "should_render"), expected);
  EXPECT_EQ(column(trace, "layer_count"),
            (std::vector<std::string>{"1", "2", "0", "1", "2", "0", "1", "2", "1", "0"}));
  // The projection layer is read whenever one was submitted.
  for (std::size_t i = 0; i < trace.size(); ++i)
    EXPECT_EQ(trace[i].at("left_r").empty(), submitted[i] == 0) << "frame " << i + 1;
}

TEST_F(Trace, AppTimeRunsFromTheReturnOfTheWaitToTheCallOfTheEnd) {
  start("");
  // The time the runtime measures cannot be read directly, so each frame is bracketed by one span
  // that must be shorter and one that must be longer.
  struct Bracket {
    XrTime inner;  // from after xrWaitFrame returned to before xrEndFrame was called
    XrTime outer;  // from before xrWaitFrame was called to after xrEndFrame returned
  };
  std::vector<Bracket> brackets;
  for (int frameIndex = 1; frameIndex <= 5; ++frameIndex) {
    const XrTime beforeWait = h.runtimeNow();
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    const XrTime afterWait = h.runtimeNow();
    ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    // The app works a different while in each frame: 2 ms more per frame.
    const XrTime workUntil = afterWait + frameIndex * 2000000;
    // Spinning on the runtime's own clock guarantees the minimum: inner is at least 2 ms in frame
    // 1 and 10 ms in frame 5.
    while (h.runtimeNow() < workUntil) {
    }
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    const XrTime beforeEnd = h.runtimeNow();
    ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
    // The clock is read again here, after xrEndFrame returned, so that outer covers both calls
    // completely.
    brackets.push_back({beforeEnd - afterWait, h.runtimeNow() - beforeWait});
  }
  const std::vector<TraceRow> trace = rows();
  ASSERT_EQ(trace.size(), brackets.size());
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const long long appUs = std::stoll(trace[i].at("app_us"));
    // Both bounds are cut to whole microseconds, as the trace uses that unit: an inner span of
    // 2000900 ns asks for at least 2000.
    EXPECT_GE(appUs, brackets[i].inner / 1000) << "frame " << i + 1;
    EXPECT_LE(appUs, brackets[i].outer / 1000) << "frame " << i + 1;
  }
}

}  // namespace
}  // namespace simxr_test
