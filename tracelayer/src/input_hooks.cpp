// Input: which actions the app bound to the right grip and the face
// buttons, what its button reads returned, and where its right grip space
// was located at each display time.
#include "hooks.h"
#include "layer_state.h"

#include <string_view>

namespace {

constexpr const char* kRightHand = "/user/hand/right";
constexpr const char* kLeftHand = "/user/hand/left";
// Counts distinct times, not calls: a 17th time drops the oldest entry.
constexpr std::size_t kGripHistory = 16;

// A component is appended to the hand to form the full input path; a null one means the button has
// no second name and is skipped.
struct ButtonPaths {
  const char* hand;
  const char* components[2];  // a button may be bound by either name (Touch's X is Index's A)
};

// The index here is also the index in ButtonReads: 0 is left x, 1 left y, 2 right a, 3 right b.
// Reordering the entries moves the recorded reads with them.
constexpr ButtonPaths kButtonPaths[kButtonCount] = {
    {kLeftHand, {"/input/x", "/input/a"}},
    {kLeftHand, {"/input/y", "/input/b"}},
    {kRightHand, {"/input/a", nullptr}},
    {kRightHand, {"/input/b", nullptr}},
};

// The path names the input itself or its click (a boolean action may name
// either).
bool namesInput(std::string_view path, const std::string& input, std::string_view leaf) {
  // With the input "/user/hand/right/input/a" and the leaf "/click", both that path and
  // "/user/hand/right/input/a/click" match, but "/user/hand/right/input/a/touch" does not.
  return path == input || path == input + std::string(leaf);
}

// Searches the bindings suggested for the action under all interaction profiles together, without
// asking which profile is active. A path whose text was not seen by traceStringToPath cannot
// match.
bool boundTo(const LayerState& state, XrAction action, const std::string& input, std::string_view leaf) {
  const auto found = state.bindings.find(action);
  if (found == state.bindings.end()) return false;
  for (XrPath path : found->second) {
    const auto text = state.paths.find(path);
    if (text != state.paths.end() && namesInput(text->second, input, leaf)) return true;
  }
  return false;
}

// Compares texts, since an XrPath is only a number the runtime chose. A path without a recorded
// text gives false.
bool pathIs(const LayerState& state, XrPath path, const char* text) {
  const auto found = state.paths.find(path);
  return found != state.paths.end() && found->second == text;
}

// A read or space of the action as a whole, or of the named hand.
bool forHand(const LayerState& state, XrPath subactionPath, const char* hand) {
  return subactionPath == XR_NULL_PATH || pathIs(state, subactionPath, hand);
}

// For an action bound to both grips, the right subaction path gives true, while the left one or
// none gives false. For an action bound to the right grip only, no subaction path is enough.
bool isRightGrip(const LayerState& state, const XrActionSpaceCreateInfo& info) {
  const std::string right = std::string(kRightHand) + "/input/grip";
  const std::string left = std::string(kLeftHand) + "/input/grip";
  if (!boundTo(state, info.action, right, "/pose")) return false;
  if (pathIs(state, info.subactionPath, kRightHand)) return true;
  // Without a subaction path the space follows both hands when both are bound.
  return info.subactionPath == XR_NULL_PATH && !boundTo(state, info.action, left, "/pose");
}

// Exact comparison: the smallest offset makes it false, and so does the quaternion (0, 0, 0, -1),
// although it is the same rotation. Locations of a space with an offset are not the grip's own, so
// traceLocateSpace does not record them.
bool identity(const XrPosef& pose) {
  return pose.orientation.x == 0.0f && pose.orientation.y == 0.0f && pose.orientation.z == 0.0f &&
         pose.orientation.w == 1.0f && pose.position.x == 0.0f && pose.position.y == 0.0f && pose.position.z == 0.0f;
}

// Both bits must be set, because the pose fields have no defined content without them. Valid is
// not the same as tracked: a position the runtime only infers still counts.
bool poseValid(const XrSpaceLocation& location) {
  constexpr XrSpaceLocationFlags kValid =
      XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
  return (location.locationFlags & kValid) == kValid;
}

// Keeps one entry per time, so when the app locates the grip again for the same display time, the
// later position replaces the earlier and goes into the row.
void recordGrip(SessionRecord& session, XrTime time, const XrSpaceLocation& location) {
  for (GripLocation& g : session.rightGrip)
    if (g.time == time) {
      g.position = location.pose.position;
      return;
    }
  session.rightGrip.push_back({time, location.pose.position});
  if (session.rightGrip.size() > kGripHistory) session.rightGrip.pop_front();
}

// The display time of the frame before the one displayed at `time`; 0 when
// there is none.
XrTime previousDisplayTime(const SessionRecord& session, XrTime time) {
  // Starts at 1 because the oldest kept frame has no predecessor. With waited times 100, 111 and
  // 122, asking for 122 gives 111; asking for 100 gives 0, and so does 115, which is no frame's
  // time.
  for (std::size_t i = 1; i < session.waited.size(); ++i)
    if (session.waited[i].displayTime == time) return session.waited[i - 1].displayTime;
  return 0;
}

}  // namespace

XrResult XRAPI_CALL traceStringToPath(XrInstance instance, const char* text, XrPath* path) {
  const NextFunctions next = nextFunctions();
  if (!next.stringToPath) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.stringToPath(instance, text, path);
  if (XR_FAILED(result) || !text || !path) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  // These texts are what boundTo and pathIs compare; without them no binding would be recognised.
  state.paths[*path] = text;
  return result;
}

XrResult XRAPI_CALL traceSuggestInteractionProfileBindings(XrInstance instance,
                                                          const XrInteractionProfileSuggestedBinding* suggested) {
  const NextFunctions next = nextFunctions();
  if (!next.suggestInteractionProfileBindings) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.suggestInteractionProfileBindings(instance, suggested);
  if (XR_FAILED(result) || !suggested || !suggested->suggestedBindings) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i)
    state.bindings[suggested->suggestedBindings[i].action].insert(suggested->suggestedBindings[i].binding);
  return result;
}

XrResult XRAPI_CALL traceCreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* space) {
  const NextFunctions next = nextFunctions();
  if (!next.createActionSpace) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.createActionSpace(session, info, space);
  if (XR_FAILED(result) || !info || !space) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  // Only right grip spaces get a record. The pose is judged now because later calls carry the
  // space handle alone.
  if (isRightGrip(state, *info))
    state.actionSpaces[*space] = {session, info->action, info->subactionPath, identity(info->poseInActionSpace)};
  return result;
}

XrResult XRAPI_CALL traceDestroySpace(XrSpace space) {
  const NextFunctions next = nextFunctions();
  if (!next.destroySpace) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.destroySpace(space);
  // After a failed destroy the space may still be in use, so its record stays.
  if (XR_SUCCEEDED(result)) {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.actionSpaces.erase(space);
  }
  return result;
}

XrResult XRAPI_CALL traceGetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                               XrActionStateBoolean* out) {
  const NextFunctions next = nextFunctions();
  if (!next.getActionStateBoolean) return XR_ERROR_HANDLE_INVALID;
  const XrResult result = next.getActionStateBoolean(session, info, out);
  if (XR_FAILED(result) || !info || !out) return result;
  LayerState& state = layerState();
  std::lock_guard<std::mutex> hold(state.lock);
  SessionRecord* record = sessionRecord(state, session);
  if (!record) return result;
  // One read can count for several buttons: an action bound to left x and right a, read without a
  // subaction path, sets entries 0 and 2.
  for (uint32_t b = 0; b < kButtonCount; ++b) {
    const ButtonPaths& button = kButtonPaths[b];
    if (!forHand(state, info->subactionPath, button.hand)) continue;
    bool bound = false;
    for (const char* component : button.components)
      bound = bound || (component && boundTo(state, info->action, std::string(button.hand) + component, "/click"));
    if (!bound) continue;
    // Set apart from the state, so that a button the app did not read can be told from one it read
    // as released.
    record->reads.read[b] = true;
    record->reads.state[b] = out->currentState == XR_TRUE;
    record->reads.active[b] = out->isActive == XR_TRUE;
  }
  return result;
}

XrResult XRAPI_CALL traceLocateSpace(XrSpace space, XrSpace baseSpace, XrTime time, XrSpaceLocation* location) {
  const NextFunctions next = nextFunctions();
  if (!next.locateSpace) return XR_ERROR_HANDLE_INVALID;
  XrSession session = XR_NULL_HANDLE;
  XrTime handedTime = time;
  {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    const auto found = state.actionSpaces.find(space);
    // For any other space session stays null, which sends the call straight on below.
    if (found != state.actionSpaces.end() && found->second.identityPose) {
      session = found->second.session;
      const SessionRecord* record = sessionRecord(state, session);
      if (state.latePose && record) {
        const XrTime previous = previousDisplayTime(*record, time);
        // With no previous frame known, handedTime stays the asked time and the app gets the true
        // pose.
        if (previous != 0) handedTime = previous;
      }
    }
  }
  if (session == XR_NULL_HANDLE) return next.locateSpace(space, baseSpace, time, location);

  // The trace holds the pose for the asked time; the late-pose test setting
  // hands the app the previous frame's instead.
  XrSpaceLocation truth{};
  truth.type = XR_TYPE_SPACE_LOCATION;
  // When the times differ, the true pose goes into a local structure, so the app's own structure
  // is filled only by the call for the handed time.
  XrSpaceLocation* asked = handedTime == time ? location : &truth;
  const XrResult askedResult = next.locateSpace(space, baseSpace, time, asked);
  // The app gets the result that belongs to the pose it was handed, not the one for the trace.
  const XrResult result = handedTime == time ? askedResult : next.locateSpace(space, baseSpace, handedTime, location);
  if (XR_SUCCEEDED(askedResult) && asked && asked->type == XR_TYPE_SPACE_LOCATION && poseValid(*asked)) {
    LayerState& state = layerState();
    std::lock_guard<std::mutex> hold(state.lock);
    // The lock was free during the calls, so the session is looked up again. The pose is filed
    // under the asked time, which is the one traceEndFrame compares with the display time.
    if (SessionRecord* record = sessionRecord(state, session)) recordGrip(*record, time, *asked);
  }
  return result;
}
