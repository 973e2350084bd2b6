// Injected results: success codes that still do the call's work, and
// failures after which a correct app can carry on where it was.
#include "input_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace simxr_test {
namespace {

// Drives a simulated session call by call, lets the scenario text set the results of chosen calls,
// and checks what state those calls left behind. The fixture's wrappers share one swapchain, one
// projection layer and the last frame state, so a case reads as a plain sequence of frame and
// image calls. startWithSwapchain() has to come before the image wrappers and endFrame(), because
// it creates the swapchain they use. The table of failures gives each case two normal frames
// afterwards; the last two tests inject success codes instead.
class Faults : public Input {
 public:
  // Runs to focused (frame 1) with a three-image swapchain whose first image
  // is released, so that layers can name it.
  void startWithSwapchain(const std::string& scenario) {
    start("controllers index\nimages 3\n" + scenario);
    const XrSwapchainCreateInfo info = twoLayerSwapchainInfo(16, 16);
    ASSERT_EQ(xrCreateSwapchain(h.session, &info, &swapchain), XR_SUCCESS);
    for (uint32_t eye = 0; eye < 2; ++eye) {
      views[eye] = xrStruct<XrCompositionLayerProjectionView>(XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW);
      views[eye].pose = kIdentityPose;
      views[eye].subImage = {swapchain, {{0, 0}, {16, 16}}, eye};
    }
    projection = xrStruct<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
    projection.space = h.stage;
    projection.viewCount = 2;
    projection.views = views;
    h.runToFocused();
    ASSERT_EQ(h.frames, 1u);
    frame1 = h.lastDisplayTime;
    // Frame 1 uses image 0, which is why the cases expect index 1 from their first successful
    // acquire in frame 2. A failed ASSERT here leaves just this method, not the test that called
    // it.
    ASSERT_EQ(acquire(), 0u);
    ASSERT_EQ(waitImage(), XR_SUCCESS);
    ASSERT_EQ(release(), XR_SUCCESS);
  }

  uint32_t acquire(XrResult expected = XR_SUCCESS) {
    // 99 is outside the three images, so an index that the call did not write cannot pass for a
    // real one.
    uint32_t index = 99;
    EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), expected);
    return index;
  }
  XrResult waitImage() {
    auto wait = xrStruct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    // This timeout does not run out, so XR_TIMEOUT_EXPIRED can come from the scenario alone.
    wait.timeout = XR_INFINITE_DURATION;
    return xrWaitSwapchainImage(swapchain, &wait);
  }
  XrResult release() { return xrReleaseSwapchainImage(swapchain, nullptr); }
  XrResult waitFrame() {
    // The state is cleared before each wait and kept for endFrame(), which takes its display time
    // from here. After a failed wait there is no usable time until another wait succeeds.
    state = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    return xrWaitFrame(h.session, nullptr, &state);
  }
  XrResult beginFrame() { return xrBeginFrame(h.session, nullptr); }
  XrResult endFrame(uint32_t layerCount = 1) {
    // The array has one entry, so layerCount may be 0 or 1 and nothing higher.
    const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&projection)};
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = layerCount;
    end.layers = layers;
    return xrEndFrame(h.session, &end);
  }

  XrFrameState state{};
  XrTime frame1 = 0;  // display time of frame 1

 private:
  XrSwapchain swapchain = XR_NULL_HANDLE;
  XrCompositionLayerProjectionView views[2];
  XrCompositionLayerProjection projection{};
};

// A fault that strikes in frame 2, and what a correct app does about it in
// that frame; afterwards the frames must go on as usual.
struct Retry {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  const char* scenario;
  std::function<void(Faults&)> frame2;
};

void PrintTo(const Retry& c, std::ostream* os) { *os << c.name; }

class RetryAfterFault : public Faults, public ::testing::WithParamInterface<Retry> {};

TEST_P(RetryAfterFault, TheFaultChangedNothingSoTheAppCanCarryOn) {
  startWithSwapchain(GetParam().scenario);
  // The fault is used up inside this call, so the loop below meets no injected result. The
  // end_frame case starts two frames here, so its loop runs frames 4 and 5; in the other cases it
  // runs 3 and 4.
  GetParam().frame2(*this);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(waitFrame(), XR_SUCCESS);
    EXPECT_EQ(beginFrame(), XR_SUCCESS);
    // The index is not checked because it depends on the case: the swapchain cases have already
    // used image 1, the frame cases have not.
    acquire();
    EXPECT_EQ(waitImage(), XR_SUCCESS);
    EXPECT_EQ(release(), XR_SUCCESS);
    EXPECT_EQ(endFrame(), XR_SUCCESS);
  }
}

// Swapchain calls: frame 2 is waited and begun first, and ended afterwards.
void inFrame2(Faults& t, const std::function<void()>& images) {
  ASSERT_EQ(t.waitFrame(), XR_SUCCESS);
  ASSERT_EQ(t.beginFrame(), XR_SUCCESS);
  images();
  EXPECT_EQ(t.endFrame(), XR_SUCCESS);
}

// The image wait returned `first`: the image is acquired and not waited, so
// it can be waited for again and then released.
void imageWaitAgain(Faults& t, XrResult first) {
  inFrame2(t, [&] {
    EXPECT_EQ(t.acquire(), 1u);
    // XR_TIMEOUT_EXPIRED counts as a success code in OpenXR, yet it leaves the image as unwaited
    // as an error does, so both cases share these steps.
    EXPECT_EQ(t.waitImage(), first);
    EXPECT_EQ(t.release(), XR_ERROR_CALL_ORDER_INVALID) << "the image is acquired but not waited";
    EXPECT_EQ(t.waitImage(), XR_SUCCESS);
    EXPECT_EQ(t.release(), XR_SUCCESS);
  });
}

// Each scenario ends in "once", so the first call of that function in frame 2 gets the fault and a
// repeat does its normal work. Calls made out of order in between show which state the fault left.
const Retry kRetries[] = {
    {"acquire", "at 2 fault xrAcquireSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n",
     [](Faults& t) {
       inFrame2(t, [&] {
         t.acquire(XR_ERROR_RUNTIME_FAILURE);
         EXPECT_EQ(t.acquire(), 1u) << "the failed acquire took no image";
         EXPECT_EQ(t.waitImage(), XR_SUCCESS);
         EXPECT_EQ(t.release(), XR_SUCCESS);
       });
     }},
    {"wait_image_fails", "at 2 fault xrWaitSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n",
     [](Faults& t) { imageWaitAgain(t, XR_ERROR_RUNTIME_FAILURE); }},
    {"wait_image_times_out", "at 2 fault xrWaitSwapchainImage XR_TIMEOUT_EXPIRED once\n",
     [](Faults& t) { imageWaitAgain(t, XR_TIMEOUT_EXPIRED); }},
    {"release", "at 2 fault xrReleaseSwapchainImage XR_ERROR_RUNTIME_FAILURE once\n",
     [](Faults& t) {
       inFrame2(t, [&] {
         EXPECT_EQ(t.acquire(), 1u);
         EXPECT_EQ(t.waitImage(), XR_SUCCESS);
         EXPECT_EQ(t.release(), XR_ERROR_RUNTIME_FAILURE);
         EXPECT_EQ(t.waitImage(), XR_ERROR_CALL_ORDER_INVALID) << "the image is still waited";
         EXPECT_EQ(t.release(), XR_SUCCESS);
       });
     }},
    {"wait_frame", "at 2 fault xrWaitFrame XR_ERROR_RUNTIME_FAILURE once\n",
     [](Faults& t) {
       EXPECT_EQ(t.waitFrame(), XR_ERROR_RUNTIME_FAILURE);
       EXPECT_EQ(t.beginFrame(), XR_ERROR_CALL_ORDER_INVALID) << "no frame was started";
       EXPECT_EQ(t.waitFrame(), XR_SUCCESS);
       // One period after frame 1 is the time of frame 2, so the failed wait used up no frame.
       EXPECT_EQ(t.state.predictedDisplayTime, t.frame1 + t.state.predictedDisplayPeriod);
       EXPECT_EQ(t.beginFrame(), XR_SUCCESS);
       EXPECT_EQ(t.endFrame(), XR_SUCCESS);
     }},
    {"begin_frame", "at 2 fault xrBeginFrame XR_ERROR_RUNTIME_FAILURE once\n",
     [](Faults& t) {
       EXPECT_EQ(t.waitFrame(), XR_SUCCESS);
       EXPECT_EQ(t.beginFrame(), XR_ERROR_RUNTIME_FAILURE);
       EXPECT_EQ(t.endFrame(), XR_ERROR_CALL_ORDER_INVALID) << "the frame was not begun";
       EXPECT_EQ(t.beginFrame(), XR_SUCCESS);
       EXPECT_EQ(t.endFrame(), XR_SUCCESS);
     }},
    {"end_frame", "at 2 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\n",
     [](Faults& t) {
       EXPECT_EQ(t.waitFrame(), XR_SUCCESS);
       EXPECT_EQ(t.beginFrame(), XR_SUCCESS);
       EXPECT_EQ(t.endFrame(), XR_ERROR_RUNTIME_FAILURE);
       // The next frame starts as usual and discards the one not ended.
       EXPECT_EQ(t.waitFrame(), XR_SUCCESS);
       // XR_FRAME_DISCARDED is a success code: the new frame is begun, and the endFrame() below
       // ends that one with the time from the second wait.
       EXPECT_EQ(t.beginFrame(), XR_FRAME_DISCARDED);
       EXPECT_EQ(t.endFrame(), XR_SUCCESS);
     }},
};

INSTANTIATE_TEST_SUITE_P(Calls, RetryAfterFault, ::testing::ValuesIn(kRetries),
                         [](const ::testing::TestParamInfo<Retry>& p) { return std::string(p.param.name); });

TEST_F(Faults, InjectedNotFocusedSyncsEveryActionInactive) {
  start("controllers index\nat 3 fault xrSyncActions XR_SESSION_NOT_FOCUSED once\nat 2 press right b\n");
  h.runToFocused();
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);  // frame 2
  EXPECT_TRUE(boolean(bButton, right).currentState);
  EXPECT_EQ(frameAndSync(), XR_SESSION_NOT_FOCUSED);  // frame 3
  EXPECT_FALSE(boolean(bButton, right).isActive);
  EXPECT_FALSE(boolean(bButton, right).currentState);
  EXPECT_FALSE(poseActive(right));
  // The grip space follows a pose action, so while the action is inactive it has no valid or
  // tracked position or orientation.
  EXPECT_EQ(locate(rightGrip, h.lastDisplayTime).locationFlags, 0u);
  EXPECT_EQ(h.state, XR_SESSION_STATE_FOCUSED) << "the session itself stays focused";
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);  // frame 4
  // No new press is scripted, so the button was held all along and it was the sync in frame 3 that
  // hid it.
  EXPECT_TRUE(boolean(bButton, right).currentState);
  EXPECT_EQ(locate(rightGrip, h.lastDisplayTime).locationFlags, kAllLocated);
}

TEST_F(Faults, InjectedSuccessCodesStillDoTheCallsWork) {
  const std::string trace = tempPath("trace.csv");
  ScopedEnv traceVariable("SIMXR_TRACE", trace.c_str());
  start("at 2 fault xrWaitFrame XR_SESSION_LOSS_PENDING once\nat 3 fault xrBeginFrame XR_FRAME_DISCARDED once\n"
        "at 4 event profile_changed\nat 4 fault xrPollEvent XR_EVENT_UNAVAILABLE once\n"
        "fault xrGetReferenceSpaceBoundsRect XR_SPACE_BOUNDS_UNAVAILABLE always\n");
  h.runToFocused();
  frame1 = h.lastDisplayTime;
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  // Frame 2: the wait reports loss pending but hands out frame 2 as usual.
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SESSION_LOSS_PENDING);
  EXPECT_EQ(fs.predictedDisplayTime, frame1 + fs.predictedDisplayPeriod);
  EXPECT_TRUE(fs.shouldRender);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
  auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  EXPECT_EQ(sync(), XR_SUCCESS) << "the session is not lost";
  // Frame 3: the begin reports a discarded frame but begins this one.
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_FRAME_DISCARDED);
  end.displayTime = fs.predictedDisplayTime;
  ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  // Frame 4: the first poll says there is nothing; the event is still there.
  ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
  auto event = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  EXPECT_EQ(xrPollEvent(h.instance, &event), XR_EVENT_UNAVAILABLE);
  // OpenXR wants the buffer's type set before a poll, so the buffer is prepared afresh.
  event = xrStruct<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
  ASSERT_EQ(xrPollEvent(h.instance, &event), XR_SUCCESS);
  EXPECT_EQ(event.type, XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  // Bounds: the code, and zero extents as OpenXR asks with it.
  XrExtent2Df bounds{9.0f, 9.0f};
  EXPECT_EQ(xrGetReferenceSpaceBoundsRect(h.session, XR_REFERENCE_SPACE_TYPE_STAGE, &bounds),
            XR_SPACE_BOUNDS_UNAVAILABLE);
  // The extents start at 9, so zeros prove that the call wrote them.
  EXPECT_EQ(bounds.width, 0.0f);
  EXPECT_EQ(bounds.height, 0.0f);
  h.closeSession();
  const std::vector<TraceRow> rows = readTrace(trace);
  ASSERT_EQ(rows.size(), 3u) << "frames 1 to 3 ended";
  // Frame 4 was waited for but not begun or ended, so it has no row. Rows count from 0, which
  // makes rows[1] frame 2, the one whose wait returned XR_SESSION_LOSS_PENDING.
  EXPECT_EQ(rows[1].at("display_time_ns"), std::to_string(frame1 + fs.predictedDisplayPeriod));
}

}  // namespace
}  // namespace simxr_test
