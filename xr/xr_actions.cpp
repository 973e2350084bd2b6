// Controller input: one action set with the two grip poses, the start and
// noise buttons and two vibration outputs; the same suggested bindings for
// Oculus Touch and Valve Index; an action space per grip pose.
#include "core/arena_array.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"
#include "xr/xr_text.h"

namespace {

constexpr uint32_t kActionSetPriority = 1;
// Room reserved in the pair array, not the number sent: suggestBindings pushes kBindingCount
// entries and passes the array's size to the runtime.
constexpr uint32_t kBindingCapacity = 32;
// Ties kBindingPaths to the actions array in suggestBindings; index i of one belongs to index i of
// the other, so a new binding goes into both at the same place.
constexpr uint32_t kBindingCount = 4;

struct ActionDescription {
  const char* name;
  const char* localizedName;
  XrActionType type;
};

// In creation order; createActions pairs each with its field.
constexpr ActionDescription kActions[] = {
    {"grip_pose_l", "Grip Position Left", XR_ACTION_TYPE_POSE_INPUT},
    {"grip_pose_r", "Grip Position Right", XR_ACTION_TYPE_POSE_INPUT},
    {"start_test", "Start Test", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {"toggle_noise", "Toggle Noise", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {"feedback_left", "L Hand Feedback", XR_ACTION_TYPE_VIBRATION_OUTPUT},
    {"feedback_right", "R Hand Feedback", XR_ACTION_TYPE_VIBRATION_OUTPUT},
};
constexpr uint32_t kActionCount = sizeof(kActions) / sizeof(kActions[0]);

// Both profiles bind the same four paths, in this order.
constexpr const char* kBindingPaths[kBindingCount] = {
    "/user/hand/left/input/grip/pose",
    "/user/hand/right/input/grip/pose",
    "/user/hand/right/input/a/click",
    "/user/hand/right/input/b/click",
};

// A failed conversion gives XR_NULL_PATH instead of stopping, so the callers carry on and the
// suggestion is still submitted.
XrPath stringToPath(XrInstance instance, const char* text) {
  XrPath path = XR_NULL_PATH;
  if (!xrSucceeded(xrStringToPath(instance, text, &path), "\nError xrStringToPath. ")) path = XR_NULL_PATH;
  return path;
}

// Reads the action handles from the context, so createActions has to run first. Entry 2, for
// example, joins m_startTest to the right A button, and entry 3 joins m_toggleNoise to the right B
// button.
void suggestBindings(const XrContext& xr, XrPath profile, const XrPath (&bindings)[kBindingCount]) {
  const XrAction actions[kBindingCount] = {xr.m_gripPose[0], xr.m_gripPose[1], xr.m_startTest, xr.m_toggleNoise};
  ArenaArray<XrActionSuggestedBinding> pairs = ArenaArray<XrActionSuggestedBinding>::create(kBindingCapacity);
  for (uint32_t i = 0; i < kBindingCount; ++i) pairs.push({actions[i], bindings[i]});

  XrInteractionProfileSuggestedBinding suggestion{};
  suggestion.type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING;
  suggestion.interactionProfile = profile;
  suggestion.countSuggestedBindings = pairs.size();
  suggestion.suggestedBindings = pairs.data();
  // The result is not passed on: if the runtime turns down one profile, bindActions still suggests
  // the other and attaches the set.
  xrSucceeded(xrSuggestInteractionProfileBindings(xr.m_instance, &suggestion),
              "\nError xrSuggestInteractionProfileBindings. ");
  // Released only after the call, because suggestion points into this array.
  pairs.release();
}

}  // namespace

void XrContext::createActions() {
  XrActionSetCreateInfo set{};
  set.type = XR_TYPE_ACTION_SET_CREATE_INFO;
  copyXrText(set.actionSetName, "quobbin");
  copyXrText(set.localizedActionSetName, "Quobbin");
  set.priority = kActionSetPriority;
  if (!xrSucceeded(xrCreateActionSet(m_instance, &set, &m_actionSet), "\nError xrCreateActionSet. ")) {
    m_actionSet = XR_NULL_HANDLE;
  }

  // Same order as kActions: entry 2, "start_test", lands in m_startTest. Reordering only one of
  // the two lists would put, say, a pose action into a button's field.
  XrAction* const fields[kActionCount] = {&m_gripPose[0], &m_gripPose[1], &m_startTest,
                                          &m_toggleNoise, &m_feedback[0], &m_feedback[1]};
  for (uint32_t i = 0; i < kActionCount; ++i) {
    XrActionCreateInfo info{};
    info.type = XR_TYPE_ACTION_CREATE_INFO;
    copyXrText(info.actionName, kActions[i].name);
    copyXrText(info.localizedActionName, kActions[i].localizedName);
    info.actionType = kActions[i].type;
    // Each hand has its own grip and feedback action, so no action needs subaction paths to tell
    // the hands apart.
    info.countSubactionPaths = 0;
    if (!xrSucceeded(xrCreateAction(m_actionSet, &info, fields[i]), "\nError xrCreateAction. ")) {
      *fields[i] = XR_NULL_HANDLE;
    }
  }
}

void XrContext::suggestTouchBindings() {
  const XrPath profile = stringToPath(m_instance, "/interaction_profiles/oculus/touch_controller");
  XrPath bindings[kBindingCount];
  for (uint32_t i = 0; i < kBindingCount; ++i) bindings[i] = stringToPath(m_instance, kBindingPaths[i]);
  suggestBindings(*this, profile, bindings);
}

void XrContext::suggestIndexBindings() {
  XrPath bindings[kBindingCount];
  for (uint32_t i = 0; i < kBindingCount; ++i) bindings[i] = stringToPath(m_instance, kBindingPaths[i]);
  const XrPath profile = stringToPath(m_instance, "/interaction_profiles/valve/index_controller");
  suggestBindings(*this, profile, bindings);
}

// Both suggestions come before the attach, since OpenXR refuses new suggestions once the action
// set is attached to a session. The actions and the session must exist by now.
void XrContext::bindActions() {
  suggestTouchBindings();
  suggestIndexBindings();
  XrSessionActionSetsAttachInfo attach{};
  attach.type = XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO;
  attach.countActionSets = 1;
  attach.actionSets = &m_actionSet;
  xrSucceeded(xrAttachSessionActionSets(m_session, &attach), "\nError xrAttachSessionActionSets. ");
}

// Needs the session and the grip actions from createActions. The hands are independent: if one
// space fails, its handle becomes null and the loop still tries the other.
void XrContext::createHandSpaces() {
  for (uint32_t hand = 0; hand < kHandCount; ++hand) {
    XrActionSpaceCreateInfo info{};
    info.type = XR_TYPE_ACTION_SPACE_CREATE_INFO;
    info.action = m_gripPose[hand];
    // Null matches actions created without subaction paths.
    info.subactionPath = XR_NULL_PATH;
    // The identity pose, orientation first with w = 1, puts the space's origin exactly at the
    // grip. An all-zero quaternion would not be a valid orientation.
    info.poseInActionSpace = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    if (!xrSucceeded(xrCreateActionSpace(m_session, &info, &m_handSpaces[hand]), "\nError xrCreateActionSpace. ")) {
      m_handSpaces[hand] = XR_NULL_HANDLE;
    }
  }
}
