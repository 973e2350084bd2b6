// Reference and action spaces, xrLocateSpace and xrLocateViews. All poses
// are first placed in stage coordinates (floor origin, y up, -z forward).
#include "api.h"
#include "eye_fov.h"
#include "faults.h"
#include "internal.h"
#include "pose_math.h"
#include "sensor_wav.h"
#include "util.h"

#include <algorithm>
#include <cmath>

namespace simxr {

namespace {

constexpr float kEyeHeight = 1.65f;
// Half of a 63 mm distance between the eyes, in metres.
constexpr float kHalfIpd = 0.0315f;
constexpr XrExtent2Df kStageBounds{3.0f, 3.0f};
// Also used by xrLocateViews as view state flags, which works because OpenXR gives the four bits
// the same values in both flag types.
constexpr XrSpaceLocationFlags kLocatedFlags =
    XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
    XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;

// Must agree with the list in xrEnumerateReferenceSpaces; a type added to one belongs in the
// other. Types not named here are refused.
bool referenceSpaceSupported(const Instance& inst, XrReferenceSpaceType type) {
  return type == XR_REFERENCE_SPACE_TYPE_VIEW || type == XR_REFERENCE_SPACE_TYPE_LOCAL ||
         (type == XR_REFERENCE_SPACE_TYPE_STAGE && inst.scenario.headset.stage);
}

XrPosef localOrigin() { return XrPosef{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, kEyeHeight, 0.0f}}; }

// Eye 0 is the left one. With the head upright at 1.65 m it lies at (-0.0315, 1.65, 0) in stage
// coordinates.
XrPosef eyeInStage(uint32_t eye) {
  const XrPosef offset{{0.0f, 0.0f, 0.0f, 1.0f}, {eye == 0 ? -kHalfIpd : kHalfIpd, 0.0f, 0.0f}};
  return poseCompose(headInStage(), offset);
}

// The comparison is exact. The quaternion (0, 0, 0, -1) is the same rotation but does not count as
// identity here.
bool poseIsIdentity(const XrPosef& p) {
  return p.orientation.x == 0.0f && p.orientation.y == 0.0f && p.orientation.z == 0.0f && p.orientation.w == 1.0f &&
         p.position.x == 0.0f && p.position.y == 0.0f && p.position.z == 0.0f;
}

// The scripted tracking of an action space's hand; Ok for any other space.
Tracking trackingOfSpace(const Session& session, const Space& space, double frame) {
  const Instance* inst = instanceOf(session);
  if (!space.isAction || !inst) return Tracking::Ok;
  const std::optional<BindingTarget> binding = poseBinding(session, *space.action, space.subactionPath);
  if (!binding) return Tracking::Ok;
  // A fractional position uses the tracking state of the frame it has reached: 7.9 reads frame 7.
  // Values at or below zero are caught first, since converting a negative double to an unsigned
  // integer is undefined.
  const uint64_t whole = frame <= 0.0 ? 0 : static_cast<uint64_t>(std::floor(frame));
  return trackingAt(inst->scenario, static_cast<Hand>(binding->hand), whole);
}

// A pose tracked only in part: the other half's flags are cleared and its
// value is wrong on purpose (the base space's origin, a half turn), so an
// app that reads it anyway shows it. True when the location is partial.
bool applyPartialTracking(const Session& session, const Space& space, const Space& base, double frame,
                          XrSpaceLocation& location) {
  constexpr XrSpaceLocationFlags kPosition =
      XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  constexpr XrSpaceLocationFlags kOrientation =
      XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT;
  bool partial = false;
  // Either space can spoil the result, so both are checked. If one has only position and the other
  // only orientation, the two masks share no bit and the flags end up 0.
  for (const Space* sp : {&space, &base}) {
    const Tracking tracking = trackingOfSpace(session, *sp, frame);
    if (tracking == Tracking::PositionOnly) {
      location.locationFlags &= kPosition;
      location.pose.orientation = {0.0f, 1.0f, 0.0f, 0.0f};
      partial = true;
    } else if (tracking == Tracking::OrientationOnly) {
      location.locationFlags &= kOrientation;
      location.pose.position = {0.0f, 0.0f, 0.0f};
      partial = true;
    }
  }
  return partial;
}

XrResult lookupSpace(XrSpace handle, Space*& out) {
  out = find<Space>(idOf(handle));
  return out ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

}  // namespace

// The head does not move and coincides with the origin of LOCAL, so VIEW and LOCAL spaces with
// equal offsets have the same pose.
XrPosef headInStage() { return localOrigin(); }

// The right eye mirrors the left: the outer angle is on the left side for eye 0 and on the right
// side for eye 1. Left and down angles are negated, following the OpenXR sign convention.
XrFovf eyeFov(uint32_t eye) {
  return eye == 0 ? XrFovf{-kOuterAngle, kInnerAngle, kUpAngle, -kDownAngle}
                  : XrFovf{-kInnerAngle, kOuterAngle, kUpAngle, -kDownAngle};
}

std::optional<std::array<XrView, 2>> locatedViews(const Session& session, const Space& space, XrTime time) {
  // Gives no views if the space itself has no pose at that time, as with an action space whose
  // controller is lost.
  const std::optional<XrPosef> base = spaceInStage(session, space, framePosition(session, time));
  if (!base) return std::nullopt;
  std::array<XrView, 2> views{};
  for (uint32_t eye = 0; eye < views.size(); ++eye) {
    views[eye].type = XR_TYPE_VIEW;
    // The inverse of the base takes the eye from stage into the asked space. Without an offset,
    // the left eye is at (-0.0315, 0, 0) in LOCAL and at (-0.0315, 1.65, 0) in STAGE.
    views[eye].pose = poseCompose(poseInverse(*base), eyeInStage(eye));
    views[eye].fov = eyeFov(eye);
  }
  return views;
}

// Places any space in stage coordinates, the common ground on which two spaces are compared.
// Reference spaces ignore the frame; action spaces follow the scripted grip and have no pose while
// unbound, inactive or lost.
std::optional<XrPosef> spaceInStage(const Session& session, const Space& space, double frame) {
  if (!space.isAction) {
    switch (space.referenceType) {
      case XR_REFERENCE_SPACE_TYPE_VIEW:
        return poseCompose(headInStage(), space.offset);
      case XR_REFERENCE_SPACE_TYPE_LOCAL:
        return poseCompose(localOrigin(), space.offset);
      // STAGE is the coordinate system itself, so its offset already is the pose.
      default:
        return space.offset;
    }
  }
  const Instance* inst = instanceOf(session);
  const std::optional<BindingTarget> binding = poseBinding(session, *space.action, space.subactionPath);
  if (!inst || !binding || !poseActionActive(session, *space.action, binding->hand)) return std::nullopt;
  const Hand hand = static_cast<Hand>(binding->hand);
  const uint64_t whole = frame <= 0.0 ? 0 : static_cast<uint64_t>(std::floor(frame));
  const Tracking tracking = trackingAt(inst->scenario, hand, whole);
  // Partly tracked hands go on and get a full pose here; xrLocateSpace then overwrites the missing
  // half through applyPartialTracking.
  if (tracking == Tracking::Lost || tracking == Tracking::Inactive) return std::nullopt;
  // Only the pose lags, not the tracking state. At frame 10.5 with a lag of 2, the state is that
  // of frame 10 and the pose that of 8.5. The offset goes on the right because it is given in the
  // grip's own axes.
  return poseCompose(gripPoseAt(inst->scenario, hand, frame - trackingLagFrames(inst->scenario)), space.offset);
}

namespace api {

XrResult xrEnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* countOutput,
                                    XrReferenceSpaceType* spaces) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  const Instance* inst = instanceOf(*s);
  std::vector<XrReferenceSpaceType> types{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL};
  if (inst && inst->scenario.headset.stage) types.push_back(XR_REFERENCE_SPACE_TYPE_STAGE);
  return fillArray(capacity, countOutput, spaces, types);
}

XrResult xrCreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(info, XR_TYPE_REFERENCE_SPACE_CREATE_INFO) && space, XR_ERROR_VALIDATION_FAILURE);
  const Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst && referenceSpaceSupported(*inst, info->referenceSpaceType), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
  SIMXR_REQUIRE(poseIsValid(info->poseInReferenceSpace), XR_ERROR_POSE_INVALID);
  auto made = std::make_shared<Space>();
  made->session = s->handle;
  made->referenceType = info->referenceSpaceType;
  made->offset = info->poseInReferenceSpace;
  *space = handleOf<XrSpace>(registerObject(made, s->handle));
  return XR_SUCCESS;
}

XrResult xrGetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType referenceSpaceType,
                                       XrExtent2Df* bounds) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(bounds != nullptr, XR_ERROR_VALIDATION_FAILURE);
  const Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst && referenceSpaceSupported(*inst, referenceSpaceType), XR_ERROR_REFERENCE_SPACE_UNSUPPORTED);
  // Only the stage has bounds, and an injected result can take them away. In the other cases the
  // rectangle is set to zero and the call returns XR_SPACE_BOUNDS_UNAVAILABLE, which is a success
  // code.
  if (referenceSpaceType == XR_REFERENCE_SPACE_TYPE_STAGE && injectedSuccess() != XR_SPACE_BOUNDS_UNAVAILABLE) {
    *bounds = kStageBounds;
    return XR_SUCCESS;
  }
  *bounds = XrExtent2Df{0.0f, 0.0f};
  return XR_SPACE_BOUNDS_UNAVAILABLE;
}

XrResult xrCreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* space) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(info, XR_TYPE_ACTION_SPACE_CREATE_INFO) && space, XR_ERROR_VALIDATION_FAILURE);
  // The space holds a shared reference, so the action object outlives its own handle for as long
  // as the space needs it.
  std::shared_ptr<Action> action = findShared<Action>(idOf(info->action));
  SIMXR_REQUIRE(action != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(action->type == XR_ACTION_TYPE_POSE_INPUT, XR_ERROR_ACTION_TYPE_MISMATCH);
  // A null path leaves the choice of hand to poseBinding. Any other path must first be known to
  // the instance and then be among those the action was created with; the two failures have
  // different error codes.
  if (info->subactionPath != XR_NULL_PATH) {
    const Instance* inst = instanceOf(*s);
    SIMXR_REQUIRE(inst && pathString(*inst, info->subactionPath), XR_ERROR_PATH_INVALID);
    const auto& subs = action->subactionPaths;
    SIMXR_REQUIRE(std::find(subs.begin(), subs.end(), info->subactionPath) != subs.end(), XR_ERROR_PATH_UNSUPPORTED);
  }
  SIMXR_REQUIRE(poseIsValid(info->poseInActionSpace), XR_ERROR_POSE_INVALID);
  auto made = std::make_shared<Space>();
  made->session = s->handle;
  made->isAction = true;
  made->action = std::move(action);
  made->subactionPath = info->subactionPath;
  made->offset = info->poseInActionSpace;
  *space = handleOf<XrSpace>(registerObject(made, s->handle));
  return XR_SUCCESS;
}

XrResult xrDestroySpace(XrSpace space) {
  Space* sp;
  SIMXR_TRY(lookupSpace(space, sp));
  destroyObject(sp->handle);
  return XR_SUCCESS;
}

XrResult xrLocateSpace(XrSpace space, XrSpace baseSpace, XrTime time, XrSpaceLocation* location) {
  Space* sp;
  Space* base;
  SIMXR_TRY(lookupSpace(space, sp));
  SIMXR_TRY(lookupSpace(baseSpace, base));
  // Poses are worked out from one session's bindings and frame history, so spaces of different
  // sessions cannot be compared.
  SIMXR_REQUIRE(sp->session == base->session, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(typed(location, XR_TYPE_SPACE_LOCATION), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(time > 0, XR_ERROR_TIME_INVALID);
  Session* s = sessionOf(sp->session);
  SIMXR_REQUIRE(s != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  const double frame = framePosition(*s, time);
  const std::optional<XrPosef> a = spaceInStage(*s, *sp, frame);
  const std::optional<XrPosef> b = spaceInStage(*s, *base, frame);
  // No velocity is reported. The flags are cleared before any of the returns below, so a chained
  // structure does not keep flags from an earlier use.
  for (auto* p = static_cast<XrBaseOutStructure*>(location->next); p; p = p->next)
    if (p->type == XR_TYPE_SPACE_VELOCITY) reinterpret_cast<XrSpaceVelocity*>(p)->velocityFlags = 0;
  // A space without a pose is not an error: the call succeeds with no flags set, and the identity
  // keeps the quaternion well formed for an app that reads it anyway.
  if (!a || !b) {
    location->locationFlags = 0;
    location->pose = poseIdentity();
    return XR_SUCCESS;
  }
  location->locationFlags = kLocatedFlags;
  // Both poses are in stage coordinates, so the base's inverse times the space's pose gives one in
  // the other. LOCAL located in STAGE, both without offset, gives (0, 1.65, 0).
  location->pose = poseCompose(poseInverse(*b), *a);
  // Returning here also keeps a partly tracked grip from being marked as located below.
  if (applyPartialTracking(*s, *sp, *base, frame, *location)) return XR_SUCCESS;
  // The trace's located flag: the right grip itself (no offset) at a frame's display time.
  if (sp->isAction && poseIsIdentity(sp->offset)) {
    // Only a time exactly equal to a frame's display time marks that frame. xrEndFrame works on a
    // copy of the record, so the app must locate the grip before that call for the mark to be in
    // the copy.
    const std::optional<BindingTarget> binding = poseBinding(*s, *sp->action, sp->subactionPath);
    if (binding && binding->hand == static_cast<int>(Hand::Right) && binding->component == "input/grip/pose")
      for (FrameRecord& f : s->frames)
        if (f.displayTime == time) f.rightGripLocated = true;
  }
  return XR_SUCCESS;
}

XrResult xrLocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* viewState, uint32_t capacity,
                       uint32_t* countOutput, XrView* views) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(info, XR_TYPE_VIEW_LOCATE_INFO) && typed(viewState, XR_TYPE_VIEW_STATE),
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  SIMXR_REQUIRE(info->viewConfigurationType == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
  SIMXR_REQUIRE(info->displayTime > 0, XR_ERROR_TIME_INVALID);
  Space* sp;
  SIMXR_TRY(lookupSpace(info->space, sp));
  SIMXR_REQUIRE(sp->session == s->handle, XR_ERROR_VALIDATION_FAILURE);
  const std::optional<std::array<XrView, 2>> located = locatedViews(*s, *sp, info->displayTime);
  // An unlocated space still succeeds, with flags 0 and identity poses. The fields of view are
  // filled in either way, as they do not depend on tracking.
  viewState->viewStateFlags = located ? kLocatedFlags : 0;
  const XrResult result = fillStructs(capacity, countOutput, views, 2, XR_TYPE_VIEW, [&](XrView& v, uint32_t i) {
    v.pose = located ? (*located)[i].pose : poseIdentity();
    v.fov = eyeFov(i);
  });
  // A call with capacity 0 only asks for the number of views and has none to log.
  if (result == XR_SUCCESS && capacity > 0) logViews(*s, info->displayTime, views);
  return result;
}

}  // namespace api

}  // namespace simxr
