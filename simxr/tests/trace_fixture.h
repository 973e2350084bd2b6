// A session whose trace a test reads back: grip and aim pose actions on
// both hands (Index bindings, Index controllers), spaces on them, and a frame step that waits,
// polls, syncs, lets the test act as the app, begins and ends the frame.
#pragma once

#include "xr_session_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace simxr_test {

class TracedSession : public ::testing::Test {
 protected:
  void start(const std::string& scenario) {
    tracePath = tempPath("trace.csv");
    ScopedEnv traceVariable("SIMXR_TRACE", tracePath.c_str());
    // The bindings are for Index controllers only, and bind only on them.
    useScenario("controllers index\n" + scenario);
    ASSERT_EQ(h.createInstance(XR_MAKE_VERSION(1, 0, 25), true, true), XR_SUCCESS);
    ASSERT_EQ(h.createSession(), XR_SUCCESS);
    left = h.path("/user/hand/left");
    right = h.path("/user/hand/right");
    set = h.makeActionSet("traced");
    grip = h.makeAction(set, "grip", XR_ACTION_TYPE_POSE_INPUT, {left, right});
    aim = h.makeAction(set, "aim", XR_ACTION_TYPE_POSE_INPUT, {left, right});
    h.suggest("/interaction_profiles/valve/index_controller",
              {{grip, "/user/hand/left/input/grip/pose"},
               {grip, "/user/hand/right/input/grip/pose"},
               {aim, "/user/hand/left/input/aim/pose"},
               {aim, "/user/hand/right/input/aim/pose"}});
    h.attach(set);
    rightGrip = h.actionSpace(grip, right);
    leftGrip = h.actionSpace(grip, left);
    rightAim = h.actionSpace(aim, right);
    rightGripOffset = h.actionSpace(grip, right, XrPosef{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -0.05f}});
    auto local = xrStruct<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    local.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    local.poseInReferenceSpace = kIdentityPose;
    ASSERT_EQ(xrCreateReferenceSpace(h.session, &local, &localSpace), XR_SUCCESS);
    h.beginSession();
  }

  // The app's part of a frame, between xrWaitFrame and xrBeginFrame.
  using Work = std::function<void(const XrFrameState&)>;

  // Runs one whole frame and returns the state xrWaitFrame handed out.
  XrFrameState frame(const Work& work = {}, uint32_t layerCount = 0,
                     const XrCompositionLayerBaseHeader* const* layers = nullptr) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    h.drainStates();
    h.sync(set);
    if (work) work(fs);
    EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    end.layerCount = layerCount;
    end.layers = layers;
    EXPECT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
    return fs;
  }

  // Ends the session's trace and reads it.
  std::vector<TraceRow> rows() {
    h.closeSession();
    return readTrace(tracePath);
  }

  Harness h;
  std::string tracePath;
  XrPath left = XR_NULL_PATH;
  XrPath right = XR_NULL_PATH;
  XrActionSet set = XR_NULL_HANDLE;
  XrAction grip = XR_NULL_HANDLE;
  XrAction aim = XR_NULL_HANDLE;
  XrSpace rightGrip = XR_NULL_HANDLE;
  XrSpace leftGrip = XR_NULL_HANDLE;
  XrSpace rightAim = XR_NULL_HANDLE;
  XrSpace rightGripOffset = XR_NULL_HANDLE;
  XrSpace localSpace = XR_NULL_HANDLE;
};

}  // namespace simxr_test
