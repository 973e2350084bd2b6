// Functions one API file offers the others.
#pragma once

#include "objects.h"

#include <array>
#include <optional>

namespace simxr {

// instance.cpp
// The scenario SIMXR_SCENARIO names (the default one without it), or nothing
// when the file cannot be read or has a bad line, which reportProblems
// reports on stderr.
std::optional<Scenario> loadScenario(bool reportProblems);

// session.cpp
int64_t framePeriod(const Instance& instance);
// Frame position (frame numbers, fractional between frames) of a time, from
// the display times handed out so far.
double framePosition(const Session& session, XrTime time);
bool sessionFocused(const Session& session);

// actions.cpp
void refreshInteractionProfile(Session& session);
// Pose action state of one hand (0, 1) or either (kAnyHand) at the last sync.
bool poseActionActive(const Session& session, const Action& action, int hand);
// The hand whose grip or aim an action space follows, if the action is bound.
std::optional<BindingTarget> poseBinding(const Session& session, const Action& action, XrPath subactionPath);

// spaces.cpp
// A space's pose in stage coordinates, or nothing when it is not located.
std::optional<XrPosef> spaceInStage(const Session& session, const Space& space, double frame);
XrPosef headInStage();
XrFovf eyeFov(uint32_t eye);
// The two eye views xrLocateViews gives in a space at a time, or nothing
// when the space is not located then.
std::optional<std::array<XrView, 2>> locatedViews(const Session& session, const Space& space, XrTime time);

// view_log.cpp
// With SIMXR_VIEW_LOG set, the two views an xrLocateViews handed out.
void logViews(const Session& session, XrTime displayTime, const XrView* views);

// layer_check.cpp
// Reports on stderr each projection view whose pose, field of view or
// sub-image is not what the frame needs (see the README).
void checkProjectionViews(const Session& session, const FrameRecord& frame, const XrFrameEndInfo& info);

// swapchain.cpp
bool ensureLaidOut(Session& session, Swapchain& swapchain, uint32_t index);

// compositor.cpp
void openTrace(Session& session);
XrResult checkLayers(Session& session, const XrFrameEndInfo& info);
// endCalled: the runtime clock when the app called xrEndFrame.
void composeFrame(Session& session, const FrameRecord& frame, const XrFrameEndInfo& info, XrTime endCalled);

}  // namespace simxr
