// A session with a small action set (a B button, grip poses of both hands,
// an action bound to nothing) and the calls input tests make on it.
#pragma once

#include "xr_session_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace simxr_test {

// Both names double as expected values: tests turn them into paths with h.path() and compare them
// with the current profile.
inline constexpr const char* kIndex = "/interaction_profiles/valve/index_controller";
inline constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
// Tests compare location flags with this for equality, so a pose that is valid but not tracked, or
// tracked in one half only, does not pass as located.
inline constexpr XrSpaceLocationFlags kAllLocated =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

// There is no SetUp(): each test calls start() with its own scenario first, and until then every
// handle below is null.
class Input : public ::testing::Test {
 protected:
  // The order matters. The scenario is read when the instance is created, and actions and
  // suggestions are refused once a set is attached, so attach comes after both. A failed ASSERT
  // here leaves only start(), not the test that called it.
  void start(const std::string& scenario) {
    useScenario(scenario);
    ASSERT_EQ(h.createInstance(), XR_SUCCESS);
    ASSERT_EQ(h.createSession(), XR_SUCCESS);
    left = h.path("/user/hand/left");
    right = h.path("/user/hand/right");
    set = h.makeActionSet("main");
    bButton = h.makeAction(set, "b_button", XR_ACTION_TYPE_BOOLEAN_INPUT, {left, right});
    grip = h.makeAction(set, "grip", XR_ACTION_TYPE_POSE_INPUT, {left, right});
    unbound = h.makeAction(set, "unbound", XR_ACTION_TYPE_BOOLEAN_INPUT, {left, right});
    // Bindings are suggested for both controller types, so a scenario can swap controllers halfway
    // and the same actions stay bound.
    h.suggest(kIndex, {{bButton, "/user/hand/left/input/b/click"},
                       {bButton, "/user/hand/right/input/b/click"},
                       {grip, "/user/hand/left/input/grip/pose"},
                       {grip, "/user/hand/right/input/grip/pose"}});
    // The left Touch controller has y where the right one has b, so bButton takes y there.
    h.suggest(kTouch, {{bButton, "/user/hand/left/input/y/click"},
                       {bButton, "/user/hand/right/input/b/click"},
                       {grip, "/user/hand/left/input/grip/pose"},
                       {grip, "/user/hand/right/input/grip/pose"}});
    h.attach(set);
    rightGrip = h.actionSpace(grip, right);
  }

  XrResult sync() { return h.sync(set); }

  // Passing XR_NULL_PATH as the hand asks for both hands combined. A failed call is reported but
  // still returns the state.
  XrActionStateBoolean boolean(XrAction action, XrPath hand) {
    auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    get.action = action;
    get.subactionPath = hand;
    auto state = xrStruct<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
    EXPECT_EQ(xrGetActionStateBoolean(h.session, &get, &state), XR_SUCCESS);
    return state;
  }

  bool poseActive(XrPath hand) {
    auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    get.action = grip;
    get.subactionPath = hand;
    auto state = xrStruct<XrActionStatePose>(XR_TYPE_ACTION_STATE_POSE);
    EXPECT_EQ(xrGetActionStatePose(h.session, &get, &state), XR_SUCCESS);
    return state.isActive;
  }

  XrSpaceLocation locate(XrSpace space, XrTime time) { return h.locate(space, h.stage, time); }

  XrPath currentProfile(XrPath user) {
    auto state = xrStruct<XrInteractionProfileState>(XR_TYPE_INTERACTION_PROFILE_STATE);
    EXPECT_EQ(xrGetCurrentInteractionProfile(h.session, user, &state), XR_SUCCESS);
    return state.interactionProfile;
  }

  // Runs one frame (wait, begin, end) and syncs the actions inside it.
  XrResult frameAndSync() {
    // The drained states are dropped here. Tests that check them run the three steps themselves.
    h.waitBeginEnd();
    h.drainStates();
    return sync();
  }

  Harness h;
  XrPath left = XR_NULL_PATH;
  XrPath right = XR_NULL_PATH;
  XrActionSet set = XR_NULL_HANDLE;
  XrAction bButton = XR_NULL_HANDLE;
  XrAction grip = XR_NULL_HANDLE;
  XrAction unbound = XR_NULL_HANDLE;
  XrSpace rightGrip = XR_NULL_HANDLE;
};

}  // namespace simxr_test
