// Controllers, actions and scripted session events as an app sees them.
#include "input_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace simxr_test {
namespace {

// Before focus a sync returns XR_SESSION_NOT_FOCUSED, which is a success code, so the action
// queries still succeed and report inactive. The same queries turn active only after focus is
// reached and a second sync is made.
TEST_F(Input, SyncWhileUnfocusedReportsNotFocusedAndInactiveStates) {
  start("controllers index\n");
  EXPECT_EQ(sync(), XR_SESSION_NOT_FOCUSED);
  EXPECT_FALSE(boolean(bButton, right).isActive);
  EXPECT_FALSE(poseActive(right));
  h.runToFocused();
  EXPECT_EQ(sync(), XR_SUCCESS);
  EXPECT_TRUE(boolean(bButton, right).isActive);
  EXPECT_TRUE(boolean(bButton, XR_NULL_PATH).isActive);
  EXPECT_TRUE(poseActive(right));
  // This action has no suggested binding for any profile, so focus and a good sync still leave it
  // inactive, for one hand and for both combined.
  EXPECT_FALSE(boolean(unbound, right).isActive);
  EXPECT_FALSE(boolean(unbound, XR_NULL_PATH).isActive);
}

// Right b is down in frames 4, 5 and 6 and reports a change in frames 4 and 7 only. Left b goes
// down in frame 5 and is not released.
TEST_F(Input, ScriptedPressesChangeOnceAtTheirFrame) {
  start("controllers index\nat 4 press right b\nat 7 release right b\nat 5 press left b\n");
  h.runToFocused();
  // Reaching focus takes one frame, so the next frameAndSync() runs frame 2. The frame numbers in
  // the scenarios of these tests rely on that count.
  ASSERT_EQ(h.frames, 1u);
  ASSERT_EQ(sync(), XR_SUCCESS);
  for (uint64_t frame = 2; frame <= 9; ++frame) {
    ASSERT_EQ(frameAndSync(), XR_SUCCESS);
    ASSERT_EQ(h.frames, frame);
    const XrActionStateBoolean r = boolean(bButton, right);
    EXPECT_TRUE(r.isActive);
    EXPECT_EQ(r.currentState, frame >= 4 && frame < 7) << frame;
    EXPECT_EQ(r.changedSinceLastSync, frame == 4 || frame == 7) << frame;
    if (frame == 4) {
      // The change is stamped with the display time of the frame it was scripted for, not with the
      // time of the sync call.
      EXPECT_EQ(r.lastChangeTime, h.lastDisplayTime);
    }
    EXPECT_EQ(boolean(bButton, left).currentState, frame >= 5) << frame;
    // The combined state is true while either hand presses. In frame 7 the right hand lets go, but
    // the left has been held since frame 5, so it stays true.
    EXPECT_EQ(boolean(bButton, XR_NULL_PATH).currentState, frame >= 4) << frame;
  }
}

// The scenario says b for the upper button of either hand, and on the left Touch controller it
// arrives through the binding to y. The two frames run here are 2 and 3, so the press has just
// happened.
TEST_F(Input, TouchLeftUpperButtonIsY) {
  start("controllers touch\nat 3 press left b\n");
  h.runToFocused();
  EXPECT_EQ(currentProfile(left), h.path(kTouch));
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);
  EXPECT_TRUE(boolean(bButton, left).currentState);
  EXPECT_FALSE(boolean(bButton, right).currentState);
}

TEST_F(Input, InteractionProfileFollowsTheControllers) {
  start("controllers touch\nat 3 controllers index\nat 5 controllers none\n");
  // The profile is already known before the session has run a frame or been synced.
  EXPECT_EQ(currentProfile(right), h.path(kTouch));
  // The head is a valid user path without a controller: the query succeeds and gives the null
  // path.
  EXPECT_EQ(currentProfile(h.path("/user/head")), XR_NULL_PATH);
  h.runToFocused();
  // Events from reaching focus are dropped, so the count below holds only what the controller swap
  // in frame 3 causes.
  h.otherEvents.clear();
  // This is frame 2, the last one with Touch controllers. The next call runs frame 3, where they
  // become Index controllers.
  frameAndSync();
  EXPECT_EQ(currentProfile(right), h.path(kTouch));
  frameAndSync();
  EXPECT_EQ(currentProfile(right), h.path(kIndex));
  ASSERT_EQ(h.otherEvents.size(), 1u);
  EXPECT_EQ(h.otherEvents[0].type, XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  // These are frames 4 and 5. With no controllers left the profile becomes null, and the button
  // and the grip go inactive although the session is still focused.
  frameAndSync();
  frameAndSync();
  EXPECT_EQ(currentProfile(right), XR_NULL_PATH);
  EXPECT_FALSE(boolean(bButton, right).isActive);
  EXPECT_FALSE(poseActive(right));
}

// Each call is wrong in one way and must give the error for that mistake. The set is attached by
// start(), which the later checks depend on; no frame is run, as none of these calls needs focus
// to be refused.
TEST_F(Input, ActionCallsCheckTypesPathsAndAttachment) {
  start("");
  auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
  get.action = grip;
  auto boolState = xrStruct<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
  EXPECT_EQ(xrGetActionStateBoolean(h.session, &get, &boolState), XR_ERROR_ACTION_TYPE_MISMATCH);
  get.action = bButton;
  // The head is a well-formed path, but the action was created for the two hands only, so it is
  // unsupported rather than invalid.
  get.subactionPath = h.path("/user/head");
  EXPECT_EQ(xrGetActionStateBoolean(h.session, &get, &boolState), XR_ERROR_PATH_UNSUPPORTED);
  // This number was not obtained from xrStringToPath, so it names no path at all and gets the
  // other error.
  get.subactionPath = 999999;
  EXPECT_EQ(xrGetActionStateBoolean(h.session, &get, &boolState), XR_ERROR_PATH_INVALID);

  // The same create info is used twice: the attached set refuses it here, and a set that is not
  // attached accepts it further down. That shows the refusal comes from the attachment and not
  // from the contents.
  auto info = xrStruct<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
  std::strcpy(info.actionName, "late");
  std::strcpy(info.localizedActionName, "Late");
  info.actionType = XR_ACTION_TYPE_BOOLEAN_INPUT;
  XrAction late = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateAction(set, &info, &late), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);

  XrActionSet other = XR_NULL_HANDLE;
  auto setInfo = xrStruct<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
  // The name of an existing set is refused even though the localized name differs.
  std::strcpy(setInfo.actionSetName, "main");
  std::strcpy(setInfo.localizedActionSetName, "Other");
  EXPECT_EQ(xrCreateActionSet(h.instance, &setInfo, &other), XR_ERROR_NAME_DUPLICATED);
  // Upper case is not allowed in an action set name, while the localized name may hold it. Only
  // the lower-case spelling below succeeds.
  std::strcpy(setInfo.actionSetName, "Other");
  EXPECT_EQ(xrCreateActionSet(h.instance, &setInfo, &other), XR_ERROR_PATH_FORMAT_INVALID);
  std::strcpy(setInfo.actionSetName, "other");
  ASSERT_EQ(xrCreateActionSet(h.instance, &setInfo, &other), XR_SUCCESS);
  ASSERT_EQ(xrCreateAction(other, &info, &late), XR_SUCCESS);
  // The action itself is valid, but its set was created after the session had attached its own, so
  // both reading its state and syncing its set must fail.
  get.action = late;
  get.subactionPath = XR_NULL_PATH;
  EXPECT_EQ(xrGetActionStateBoolean(h.session, &get, &boolState), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  XrActiveActionSet active{other, XR_NULL_PATH};
  auto syncInfo = xrStruct<XrActionsSyncInfo>(XR_TYPE_ACTIONS_SYNC_INFO);
  syncInfo.countActiveActionSets = 1;
  syncInfo.activeActionSets = &active;
  EXPECT_EQ(xrSyncActions(h.session, &syncInfo), XR_ERROR_ACTIONSET_NOT_ATTACHED);

  // The action belongs to the set that is not attached, yet the suggestion is refused: once a set
  // has been attached, the bindings are closed for the whole instance.
  XrActionSuggestedBinding binding{late, h.path("/user/hand/right/input/a/click")};
  auto suggestion = xrStruct<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
  suggestion.interactionProfile = h.path(kIndex);
  suggestion.countSuggestedBindings = 1;
  suggestion.suggestedBindings = &binding;
  EXPECT_EQ(xrSuggestInteractionProfileBindings(h.instance, &suggestion), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
}

// Suggestions are made to the instance, so this test creates no session and attaches nothing.
// Attaching would close the bindings and hide the errors checked here.
TEST(InputBindings, SuggestionsMustNameRealProfilesAndInputs) {
  useScenario("");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  auto setInfo = xrStruct<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
  std::strcpy(setInfo.actionSetName, "main");
  std::strcpy(setInfo.localizedActionSetName, "Main");
  XrActionSet set = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateActionSet(h.instance, &setInfo, &set), XR_SUCCESS);
  auto info = xrStruct<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
  std::strcpy(info.actionName, "press");
  std::strcpy(info.localizedActionName, "Press");
  info.actionType = XR_ACTION_TYPE_BOOLEAN_INPUT;
  XrAction action = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateAction(set, &info, &action), XR_SUCCESS);
  struct Case {
    const char* profile;
    const char* binding;
    XrResult expected;
  };
  // The buttons differ by hand and by controller: Touch has a on the right and x on the left,
  // Index has a on both hands and no menu. A path that stops at the trigger, with no component, is
  // accepted for a boolean action. The unknown profile is well formed, so the refusal comes from
  // the suggestion and not from the path.
  const Case cases[] = {
      {kTouch, "/user/hand/right/input/a/click", XR_SUCCESS},
      {kTouch, "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
      {kTouch, "/user/hand/left/input/x/click", XR_SUCCESS},
      {kIndex, "/user/hand/left/input/a/click", XR_SUCCESS},
      {kIndex, "/user/hand/left/input/menu/click", XR_ERROR_PATH_UNSUPPORTED},
      {kIndex, "/user/hand/left/input/trigger", XR_SUCCESS},
      {"/interaction_profiles/acme/wand", "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED},
  };
  // One action serves all cases, so a profile gets several suggestions in turn and a refused one
  // must not spoil those after it.
  for (const Case& c : cases) {
    XrActionSuggestedBinding binding{action, h.path(c.binding)};
    auto s = xrStruct<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
    s.interactionProfile = h.path(c.profile);
    s.countSuggestedBindings = 1;
    s.suggestedBindings = &binding;
    EXPECT_EQ(xrSuggestInteractionProfileBindings(h.instance, &s), c.expected) << c.profile << " " << c.binding;
  }
}

// With jitter off the pose is exact arithmetic. From z = -0.4 the step in frame 4 gives -0.5. The
// ramp adds 0.2 to x over four frames from frame 6: 0.3 in frame 6, 0.4 in frame 8, 0.5 in frame
// 10.
TEST_F(Input, GripPoseIsTheScriptedPoseAtTheRequestedTime) {
  start("controllers index\njitter both 0 0\nrest right 0.3 1.2 -0.4\nat 4 step right 0 0 -0.1\n"
        "at 6 ramp right 0.2 0 0 4\n");
  h.runToFocused();
  ASSERT_EQ(sync(), XR_SUCCESS);
  // Frame 1 has already run, so its time goes in first and the loop adds frames 2 to 10. The time
  // of frame n is therefore times[n - 1].
  std::vector<XrTime> times{h.lastDisplayTime};
  for (int i = 0; i < 9; ++i) {
    frameAndSync();
    times.push_back(h.lastDisplayTime);
  }
  // All poses are asked for after frame 10, so most of these times lie in the past, and the answer
  // must follow the asked time rather than the newest frame.
  const auto at = [&](uint64_t frame) { return locate(rightGrip, times[frame - 1]); };
  const XrSpaceLocation f3 = at(3);
  EXPECT_EQ(f3.locationFlags, kAllLocated);
  EXPECT_NEAR(f3.pose.position.x, 0.3f, 1e-5f);
  EXPECT_NEAR(f3.pose.position.y, 1.2f, 1e-5f);
  EXPECT_NEAR(f3.pose.position.z, -0.4f, 1e-5f);
  EXPECT_NEAR(at(4).pose.position.z, -0.5f, 1e-5f);
  EXPECT_NEAR(at(6).pose.position.x, 0.3f, 1e-5f);
  EXPECT_NEAR(at(8).pose.position.x, 0.4f, 1e-5f);
  EXPECT_NEAR(at(10).pose.position.x, 0.5f, 1e-5f);
  // Half-way between frames 6 and 7 the ramp is an eighth done.
  const XrTime between = (times[5] + times[6]) / 2;
  EXPECT_NEAR(locate(rightGrip, between).pose.position.x, 0.325f, 1e-4f);
}

// The same thirteen times are located twice, first while frame 3 is the newest and again after
// frame 9. Flags and poses must agree, so a prediction has to equal what is later reported for
// that time.
TEST_F(Input, APosesTimeGivesTheSamePoseWhenAskedEarlyOrLate) {
  // Jitter makes every frame's pose its own; the ramp makes every instant's.
  start("controllers index\nseed 5\njitter right 0.5 0.2\nat 4 ramp right 0 0.1 -0.05 6\n"
        "at 9 tracking right lost\n");
  h.runToFocused();
  ASSERT_EQ(sync(), XR_SUCCESS);
  const XrTime first = h.lastDisplayTime;
  frameAndSync();
  frameAndSync();
  ASSERT_EQ(h.frames, 3u);
  const XrTime t = h.lastDisplayTime;
  const XrTime p = t - first;  // unpaced: two periods from frame 1 to frame 3
  const XrTime period = p / 2;
  // Before the first frame, between frames, at the newest frame and ahead of it.
  const std::vector<XrTime> times = {first - 3 * period, first, first + period / 3, t - period / 2, t,
                                     t + 1,              t + period / 3, t + period, t + 3 * period / 2,
                                     t + 2 * period,     t + 5 * period, t + 6 * period, t + 20 * period};
  std::vector<XrSpaceLocation> early;
  for (XrTime time : times) early.push_back(locate(rightGrip, time));
  for (int i = 0; i < 6; ++i) ASSERT_EQ(frameAndSync(), XR_SUCCESS);  // frames 4 to 9 now exist
  // This confirms that frames are evenly spaced. Otherwise t + 6 * period would not be the time of
  // frame 9, and the indices above would point at other frames.
  ASSERT_EQ(h.lastDisplayTime, t + 6 * period);
  for (std::size_t i = 0; i < times.size(); ++i) {
    const XrSpaceLocation late = locate(rightGrip, times[i]);
    SCOPED_TRACE("time " + std::to_string(i));
    EXPECT_EQ(late.locationFlags, early[i].locationFlags);
    EXPECT_NEAR(late.pose.position.x, early[i].pose.position.x, 1e-6f);
    EXPECT_NEAR(late.pose.position.y, early[i].pose.position.y, 1e-6f);
    EXPECT_NEAR(late.pose.position.z, early[i].pose.position.z, 1e-6f);
    EXPECT_NEAR(late.pose.orientation.x, early[i].pose.orientation.x, 1e-6f);
    EXPECT_NEAR(late.pose.orientation.y, early[i].pose.orientation.y, 1e-6f);
  }
  // The asked times fall in different frames: the poses are not all alike.
  EXPECT_NE(early[4].pose.position.x, early[7].pose.position.x);
  EXPECT_EQ(early[11].locationFlags, 0u);  // frame 9: tracking lost
  // Frame 8, just before the loss, was still located when asked from frame 3, so the loss is not
  // applied too early.
  EXPECT_EQ(early[10].locationFlags, kAllLocated);
}

// Lost and inactive both clear the location flags, but they differ in the action state: a lost
// controller (frames 3 and 4) keeps its pose action active, an inactive one (frames 5 and 6) does
// not. The left hand is checked to show that the script touches one hand only.
TEST_F(Input, TrackingLossAndInactivePoses) {
  start("controllers index\nat 3 tracking right lost\nat 5 tracking right inactive\nat 7 tracking right ok\n");
  h.runToFocused();
  for (uint64_t frame = 2; frame <= 7; ++frame) {
    ASSERT_EQ(frameAndSync(), XR_SUCCESS);
    const bool lost = frame == 3 || frame == 4;
    const bool inactive = frame == 5 || frame == 6;
    EXPECT_EQ(poseActive(right), !inactive) << frame;
    EXPECT_TRUE(poseActive(left)) << frame;
    EXPECT_EQ(locate(rightGrip, h.lastDisplayTime).locationFlags, lost || inactive ? 0u : kAllLocated) << frame;
  }
}

// Half a pose: only its flags are set, and the other half holds a wrong
// value (the base space's origin, a half turn), never the scripted one.
TEST_F(Input, PartlyTrackedPoses) {
  start("controllers index\njitter right 0 0\nat 3 tracking right position_only\n"
        "at 5 tracking right orientation_only\nat 7 tracking right ok\n");
  h.runToFocused();
  // The valid and tracked bits of one half go together, so these two masks share no bit and add up
  // to kAllLocated.
  constexpr XrSpaceLocationFlags kPosition =
      XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  constexpr XrSpaceLocationFlags kOrientation =
      XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT;
  for (uint64_t frame = 2; frame <= 7; ++frame) {
    ASSERT_EQ(frameAndSync(), XR_SUCCESS);
    const XrSpaceLocation at = locate(rightGrip, h.lastDisplayTime);
    // The pose action stays active as long as one half is known, so an app has to look at the
    // flags to learn which half it may use.
    EXPECT_TRUE(poseActive(right)) << frame;
    if (frame == 3 || frame == 4) {
      EXPECT_EQ(at.locationFlags, kPosition) << frame;
      // Jitter is off and nothing moves the hand, so the grip rests at x = 0.2 and y = 1.1. The
      // known half must hold exactly the resting value.
      EXPECT_FLOAT_EQ(at.pose.position.x, 0.2f) << frame;
      EXPECT_EQ(at.pose.orientation.y, 1.0f) << frame;
    } else if (frame == 5 || frame == 6) {
      EXPECT_EQ(at.locationFlags, kOrientation) << frame;
      EXPECT_EQ(at.pose.position.x, 0.0f) << frame;
      EXPECT_EQ(at.pose.position.y, 0.0f) << frame;
    } else {
      EXPECT_EQ(at.locationFlags, kAllLocated) << frame;
      EXPECT_FLOAT_EQ(at.pose.position.y, 1.1f) << frame;
    }
  }
}

// Focus is lost in frame 3 and returns in frame 5, so the syncs of frames 3 and 4 are the two that
// report it.
TEST_F(Input, ScriptedUnfocusAndRefocus) {
  start("controllers index\nat 3 session unfocus\nat 5 session focus\n");
  h.runToFocused();
  std::vector<XrResult> results;
  std::vector<XrSessionState> states;
  for (uint64_t frame = 2; frame <= 6; ++frame) {
    h.waitBeginEnd();
    // The states are gathered over all frames, so the final comparison also shows that each change
    // is announced once and not repeated in frame 4.
    for (XrSessionState s : h.drainStates()) states.push_back(s);
    results.push_back(sync());
    // Whether the action is active must match the result of the sync just made, in every frame.
    EXPECT_EQ(boolean(bButton, right).isActive, results.back() == XR_SUCCESS);
  }
  EXPECT_EQ(results, (std::vector<XrResult>{XR_SUCCESS, XR_SESSION_NOT_FOCUSED, XR_SESSION_NOT_FOCUSED, XR_SUCCESS,
                                            XR_SUCCESS}));
  EXPECT_EQ(states, (std::vector<XrSessionState>{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}));
}

// Events scripted for one frame arrive in that frame and in the order of their lines. otherEvents
// is not cleared between frames, so it holds two entries after frame 2 and five after frame 3.
TEST_F(Input, ScriptedEventsArriveAtTheirFrame) {
  start("at 2 event events_lost 5\nat 2 event space_change\nat 3 event instance_loss\nat 3 event profile_changed\n"
        "at 3 event unhandled\nat 4 session lose\n");
  h.runToFocused();
  h.otherEvents.clear();
  frameAndSync();
  ASSERT_EQ(h.otherEvents.size(), 2u);
  EXPECT_EQ(h.otherEvents[0].type, XR_TYPE_EVENT_DATA_EVENTS_LOST);
  // An event buffer starts with the same type and next fields as each event struct, so it can be
  // read as the struct that its type names.
  EXPECT_EQ(reinterpret_cast<XrEventDataEventsLost&>(h.otherEvents[0]).lostEventCount, 5u);
  EXPECT_EQ(h.otherEvents[1].type, XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING);
  EXPECT_EQ(reinterpret_cast<XrEventDataReferenceSpaceChangePending&>(h.otherEvents[1]).referenceSpaceType,
            XR_REFERENCE_SPACE_TYPE_STAGE);
  frameAndSync();
  ASSERT_EQ(h.otherEvents.size(), 5u);
  EXPECT_EQ(h.otherEvents[2].type, XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING);
  // The loss is announced ahead of time, so its moment must lie after the newest frame.
  EXPECT_GT(reinterpret_cast<XrEventDataInstanceLossPending&>(h.otherEvents[2]).lossTime, h.lastDisplayTime);
  EXPECT_EQ(h.otherEvents[3].type, XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED);
  EXPECT_EQ(h.otherEvents[4].type, XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR);
  auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
  // This wait opens frame 4, where the session is lost. The result is a success code that warns of
  // the loss; the calls after it fail with XR_ERROR_SESSION_LOST.
  EXPECT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SESSION_LOSS_PENDING);
  EXPECT_EQ(h.drainStates(), (std::vector<XrSessionState>{XR_SESSION_STATE_LOSS_PENDING}));
  EXPECT_EQ(xrBeginFrame(h.session, nullptr), XR_ERROR_SESSION_LOST);
  EXPECT_EQ(sync(), XR_ERROR_SESSION_LOST);
}

// The three kinds of fault differ in reach: "once" hits a single call from its frame on, "from"
// hits every later call as well, and "always" needs no frame and holds before the first one.
TEST_F(Input, InjectedFaultsOnceFromAndAlways) {
  start("at 3 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\nat 4 fault xrSyncActions XR_ERROR_INSTANCE_LOST from\n"
        "fault xrGetCurrentInteractionProfile XR_ERROR_RUNTIME_FAILURE always\n");
  auto state = xrStruct<XrInteractionProfileState>(XR_TYPE_INTERACTION_PROFILE_STATE);
  EXPECT_EQ(xrGetCurrentInteractionProfile(h.session, right, &state), XR_ERROR_RUNTIME_FAILURE);
  h.runToFocused();
  EXPECT_EQ(frameAndSync(), XR_SUCCESS);  // frame 2
  std::vector<XrResult> ends;
  std::vector<XrResult> syncs;
  // The frame calls are made directly, because the result of each xrEndFrame is what is being
  // checked.
  for (int i = 0; i < 3; ++i) {  // frames 3, 4, 5
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ends.push_back(xrEndFrame(h.session, &end));
    // A failed end is tried again with the same info. It succeeds in frame 3, so the injected
    // error left the frame open. That is why three frames give four entries in ends.
    if (ends.back() != XR_SUCCESS) ends.push_back(xrEndFrame(h.session, &end));
    syncs.push_back(sync());
  }
  EXPECT_EQ(ends, (std::vector<XrResult>{XR_ERROR_RUNTIME_FAILURE, XR_SUCCESS, XR_SUCCESS, XR_SUCCESS}));
  EXPECT_EQ(syncs, (std::vector<XrResult>{XR_SUCCESS, XR_ERROR_INSTANCE_LOST, XR_ERROR_INSTANCE_LOST}));
  EXPECT_EQ(xrGetCurrentInteractionProfile(h.session, right, &state), XR_ERROR_RUNTIME_FAILURE);
}

// The trace must hold the very pose the app received in each frame, and nothing for frames where
// the app did not ask or the hand was not tracked.
TEST_F(Input, TraceRecordsTheGripPoseHandedOutForEachFrame) {
  const std::string trace = tempPath("grip_trace.csv");
  // The variable is set around start() only, so the trace is opened there and later tests in this
  // process do not inherit it. A failed ASSERT inside start() still returns here, so the variable
  // is cleared then too.
  setenv("SIMXR_TRACE", trace.c_str(), 1);
  start("controllers index\nseed 3\njitter right 0.4\nat 5 step right 0 0 -0.2\nat 7 tracking right lost\n");
  unsetenv("SIMXR_TRACE");
  h.runToFocused();
  std::vector<XrSpaceLocation> handedOut;
  for (uint64_t frame = 2; frame <= 8; ++frame) {
    auto fs = xrStruct<XrFrameState>(XR_TYPE_FRAME_STATE);
    ASSERT_EQ(xrWaitFrame(h.session, nullptr, &fs), XR_SUCCESS);
    ASSERT_EQ(sync(), XR_SUCCESS);
    // Frame 4 is not located by the app.
    if (frame != 4) handedOut.push_back(locate(rightGrip, fs.predictedDisplayTime));
    ASSERT_EQ(xrBeginFrame(h.session, nullptr), XR_SUCCESS);
    auto end = xrStruct<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
    end.displayTime = fs.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_EQ(xrEndFrame(h.session, &end), XR_SUCCESS);
  }
  // The session is closed before the file is read, so that the last rows are in it.
  h.closeSession();
  const std::vector<TraceRow> rows = readTrace(trace);
  // Seven frames are run here and one was run on the way to focus. Row 0 is frame 1, hence
  // rows[frame - 1].
  ASSERT_EQ(rows.size(), 8u);
  // This counts through handedOut, which has no entry for frame 4, so it advances only where a
  // pose is compared: frame 5 reads handedOut[2].
  std::size_t located = 0;
  for (uint64_t frame = 2; frame <= 8; ++frame) {
    const TraceRow& row = rows[frame - 1];
    EXPECT_EQ(row.at("frame"), std::to_string(frame));
    if (frame >= 7) {
      EXPECT_EQ(row.at("right_grip_x"), "") << frame;
      EXPECT_EQ(row.at("right_grip_located"), "0") << frame;
      continue;
    }
    if (frame == 4) {
      EXPECT_EQ(row.at("right_grip_located"), "0");
      continue;
    }
    const XrSpaceLocation& loc = handedOut[located++];
    ASSERT_EQ(loc.locationFlags, kAllLocated) << frame;
    EXPECT_EQ(row.at("right_grip_located"), "1") << frame;
    // Written so that each reads back as the float the app was handed.
    EXPECT_EQ(std::stof(row.at("right_grip_x")), loc.pose.position.x) << frame;
    EXPECT_EQ(std::stof(row.at("right_grip_y")), loc.pose.position.y) << frame;
    EXPECT_EQ(std::stof(row.at("right_grip_z")), loc.pose.position.z) << frame;
    // The step of -0.2 in frame 5 must show in the pose that was handed out, beyond what the
    // jitter could do.
    if (frame == 5) {
      EXPECT_LT(loc.pose.position.z, -0.5f);
    }
  }
}

}  // namespace
}  // namespace simxr_test

namespace simxr_test {
namespace {

// Bindings bind only on the controllers whose profile they were suggested
// for (or on the simple controller every controller can stand in for):
// Touch bindings give Index controllers no input, and the reverse.
struct ProfileCase {
  const char* controllers;
  bool touch, index, simple;  // profiles the app suggested
  const char* presented;      // the current profile, empty for none
};

// GoogleTest finds this by the namespace of its argument and uses it to name a failing case in
// words instead of raw bytes. It has to stay in the namespace of ProfileCase.
void PrintTo(const ProfileCase& c, std::ostream* os) {
  *os << c.controllers << (c.touch ? " touch" : "") << (c.index ? " index" : "") << (c.simple ? " simple" : "");
}

// This does not build on Input, because each case picks its own suggestions and they must be made
// before the set is attached.
class Profiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profiles, BindOnlyOnTheirOwnControllers) {
  const ProfileCase& c = GetParam();
  // The press comes in frame 3 and is not released. Frame 1 leads to focus and the loop below runs
  // frames 2 to 4, so the button is held when the single sync is made.
  useScenario(std::string("controllers ") + c.controllers + "\nat 3 press right a\n");
  Harness h;
  ASSERT_EQ(h.createInstance(), XR_SUCCESS);
  ASSERT_EQ(h.createSession(), XR_SUCCESS);
  const XrActionSet set = h.makeActionSet("main");
  // With no subaction paths, the action may be queried only without a hand, so subactionPath stays
  // null below.
  const XrAction press = h.makeAction(set, "press", XR_ACTION_TYPE_BOOLEAN_INPUT, {});
  const XrAction grip = h.makeAction(set, "grip", XR_ACTION_TYPE_POSE_INPUT, {});
  if (c.touch) h.suggest(kTouch, {{press, "/user/hand/right/input/a/click"}, {grip, "/user/hand/right/input/grip/pose"}});
  if (c.index) h.suggest(kIndex, {{press, "/user/hand/right/input/a/click"}, {grip, "/user/hand/right/input/grip/pose"}});
  if (c.simple)
    h.suggest("/interaction_profiles/khr/simple_controller",
              {{press, "/user/hand/right/input/select/click"}, {grip, "/user/hand/right/input/grip/pose"}});
  h.attach(set);
  const XrSpace gripSpace = h.actionSpace(grip, XR_NULL_PATH);
  h.runToFocused();
  for (int i = 0; i < 3; ++i) {
    h.waitBeginEnd();
    h.drainStates();
  }
  ASSERT_EQ(h.sync(set), XR_SUCCESS);
  auto get = xrStruct<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
  get.action = press;
  auto state = xrStruct<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
  ASSERT_EQ(xrGetActionStateBoolean(h.session, &get, &state), XR_SUCCESS);
  auto profile = xrStruct<XrInteractionProfileState>(XR_TYPE_INTERACTION_PROFILE_STATE);
  ASSERT_EQ(xrGetCurrentInteractionProfile(h.session, h.path("/user/hand/right"), &profile), XR_SUCCESS);
  // One flag decides every expectation: with no matching profile the current profile is null, the
  // button reads inactive and up, and the grip has no location flags.
  const bool bound = *c.presented != '\0';
  EXPECT_EQ(profile.interactionProfile, bound ? h.path(c.presented) : XR_NULL_PATH);
  EXPECT_EQ(state.isActive, bound);
  // In the simple controller cases the scripted a button has to arrive through the binding to
  // select.
  EXPECT_EQ(state.currentState, bound);
  EXPECT_EQ(h.locate(gripSpace, h.stage, h.lastDisplayTime).locationFlags, bound ? kAllLocated : 0u);
}

constexpr const char* kSimple = "/interaction_profiles/khr/simple_controller";

// The first two cases suggest only the other controller's profile and get nothing. When both are
// suggested, the controller's own wins. The last two suggest the other controller's profile and
// the simple one, and fall back to the simple one.
INSTANTIATE_TEST_SUITE_P(Input, Profiles,
                         ::testing::Values(ProfileCase{"index", true, false, false, ""},
                                           ProfileCase{"touch", false, true, false, ""},
                                           ProfileCase{"index", false, true, false, kIndex},
                                           ProfileCase{"touch", true, false, false, kTouch},
                                           ProfileCase{"index", true, true, false, kIndex},
                                           ProfileCase{"touch", true, true, false, kTouch},
                                           ProfileCase{"index", true, false, true, kSimple},
                                           ProfileCase{"touch", false, true, true, kSimple}));

// A session that is not focused (but visible: it still renders) gets no
// input, synchronised or not: every action reads inactive from the frame the focus goes until a
// synchronisation after it comes back, and a button held down through the
// unfocused frames is no fresh press then.
TEST_F(Input, NoInputWhileNotFocusedEvenWithoutASync) {
  start("controllers index\nat 3 press right b\nat 4 session unfocus\nat 6 session focus\n");
  h.runToFocused();
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);  // frame 2
  ASSERT_EQ(frameAndSync(), XR_SUCCESS);  // frame 3: the press
  // The change flag is true at this point and no sync follows for three frames, so the false
  // values in the loop can only come from the loss of focus.
  EXPECT_TRUE(boolean(bButton, right).changedSinceLastSync);
  EXPECT_EQ(locate(rightGrip, h.lastDisplayTime).locationFlags, kAllLocated);
  // Focus is back in frame 6, yet that frame must still read inactive, because no sync has been
  // made since.
  for (uint64_t frame = 4; frame <= 6; ++frame) {
    // Visible: the frame is still shown. No sync: the last one found the press.
    EXPECT_TRUE(h.waitBeginEnd().shouldRender) << frame;
    h.drainStates();
    const XrActionStateBoolean b = boolean(bButton, right);
    EXPECT_FALSE(b.isActive) << frame;
    EXPECT_FALSE(b.currentState) << frame;
    EXPECT_FALSE(b.changedSinceLastSync) << frame;
    EXPECT_FALSE(poseActive(right)) << frame;
    EXPECT_EQ(locate(rightGrip, h.lastDisplayTime).locationFlags, 0u) << frame;
  }
  // Drained states also update h.state. Checking it here shows that the sync below is made with
  // focus.
  ASSERT_EQ(h.state, XR_SESSION_STATE_FOCUSED);
  ASSERT_EQ(sync(), XR_SUCCESS);
  const XrActionStateBoolean b = boolean(bButton, right);
  EXPECT_TRUE(b.isActive);
  EXPECT_TRUE(b.currentState);
  // The button went down in frame 3 and is still down, so the first sync after the focus returns
  // reports it as held and not as changed.
  EXPECT_FALSE(b.changedSinceLastSync);
  EXPECT_EQ(locate(rightGrip, h.lastDisplayTime).locationFlags, kAllLocated);
}

}  // namespace
}  // namespace simxr_test
