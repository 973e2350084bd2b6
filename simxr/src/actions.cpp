// Action sets, actions, suggested bindings, the interaction profile the
// simulated controllers present, xrSyncActions and the action states.
#include "api.h"
#include "faults.h"
#include "internal.h"
#include "util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simxr {

namespace {

// The accepted top-level paths. Head and gamepad are valid to name, but the simulation has input
// only for the two hands, so handOfUserPath gives -1 for them.
constexpr const char* kTopLevelUserPaths[] = {"/user/hand/left", "/user/hand/right", "/user/head", "/user/gamepad"};
// A scalar at or above this counts as pressed, both when a sync stores a boolean action and when
// its state is read.
constexpr float kBooleanThreshold = 0.5f;

// Allows lower-case letters, digits, dash, underscore and dot: "jump_2" passes, "Jump" does not.
// An empty name passes too, so callers refuse that first with its own error code.
bool nameValid(const char* name) {
  for (const char* c = name; *c; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_' || *c == '.';
    if (!ok) return false;
  }
  return true;
}

// Compares the whole text, so a longer path such as "/user/hand/left/input" is not a top-level
// path.
bool isTopLevelUserPath(const std::string& text) {
  return std::find(std::begin(kTopLevelUserPaths), std::end(kTopLevelUserPaths), text) != std::end(kTopLevelUserPaths);
}

// -1 for a top-level path that is not a hand.
int handOfUserPath(const std::string& text) {
  if (text == "/user/hand/left") return 0;
  if (text == "/user/hand/right") return 1;
  return -1;
}

// An action set is registered with its instance's handle as parent. The result can be null, and
// xrCreateAction checks for that.
Instance* instanceOfActionSet(const ActionSet& set) { return find<Instance>(set.parent); }

// Compares handles in the session's own list. The attached flag on a set only says that some
// session has it, not which one.
bool attachedTo(const Session& s, uint64_t actionSet) {
  return std::any_of(s.attachedSets.begin(), s.attachedSets.end(),
                     [&](const std::shared_ptr<ActionSet>& a) { return a->handle == actionSet; });
}

// The suggestions for this action under the profile the session currently presents; empty without
// an instance, a profile or suggestions for it. The pointers lead into the instance's suggestion
// lists, so use them before those lists can be replaced. Actions are matched by address, which the
// shared pointers in the bindings keep valid.
std::vector<const SuggestedBinding*> sessionBindings(const Session& s, const Action& action) {
  std::vector<const SuggestedBinding*> out;
  const Instance* inst = instanceOf(s);
  if (!inst || !s.profile) return out;
  auto it = inst->suggestions.find(*s.profile);
  if (it == inst->suggestions.end()) return out;
  for (const SuggestedBinding& b : it->second)
    if (b.action.get() == &action) out.push_back(&b);
  return out;
}

// Callback for chooseProfile, with the session passed through context. A profile qualifies only if
// at least one of its suggested bindings belongs to an action in an attached set; suggestions for
// unattached sets do not count.
bool profileSuggestedForSession(ProfileId id, void* context) {
  const Session& s = *static_cast<const Session*>(context);
  const Instance* inst = instanceOf(s);
  if (!inst) return false;
  auto it = inst->suggestions.find(id);
  if (it == inst->suggestions.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const SuggestedBinding& b) { return attachedTo(s, b.action->actionSet); });
}

// True when the last xrSyncActions listed this set for the hand. An entry with a null subaction
// path covers both hands, while one for "/user/hand/left" covers hand 0 alone. Several entries may
// name the same set, so the search goes on after one that does not match.
bool setActiveFor(const Session& s, uint64_t actionSet, const Instance& inst, int hand) {
  for (const ActiveSet& a : s.activeSets) {
    if (a.actionSet != actionSet) continue;
    if (a.subactionPath == XR_NULL_PATH) return true;
    const std::string* p = pathString(inst, a.subactionPath);
    if (p && handOfUserPath(*p) == hand) return true;
  }
  return false;
}

// Recomputes the stored state of every action in the attached sets from the scenario's buttons at
// the current frame. The steps run in order: per-hand values, then the combined any-hand value,
// then change flags against the previous sync. With focused false each action becomes inactive and
// its value zero.
void updateValues(Session& s, const Instance& inst, bool focused) {
  const uint64_t frame = s.framesWaited;
  // Changes are stamped with the display time of the newest frame, or with the clock while the
  // session has no frames.
  const XrTime now = s.frames.empty() ? nowTime() : s.frames.back().displayTime;
  for (const std::shared_ptr<ActionSet>& set : s.attachedSets) {
    for (const std::shared_ptr<Action>& action : set->actions) {
      ActionValues& values = s.actionValues[action->handle];
      // Built beside the old values, because the change flags below compare the two. An action met
      // for the first time gets a default, inactive entry to compare with.
      ActionValues next{};
      const std::vector<const SuggestedBinding*> bindings = sessionBindings(s, *action);
      for (int hand = 0; hand < kHandCount; ++hand) {
        ActionValue& v = next[hand];
        bool buttons[kButtonCount];
        for (int b = 0; b < kButtonCount; ++b)
          buttons[b] = buttonDown(inst.scenario, static_cast<Hand>(hand), static_cast<Button>(b), frame);
        // A binding of any kind makes the hand bound, which pose and vibration actions need, but
        // only Bool and Float components add to the value. With several, the largest wins: one
        // button at 0 and another at 1 give 1.
        bool bound = false;
        for (const SuggestedBinding* b : bindings) {
          if (b->target.hand != hand) continue;
          bound = true;
          if (b->target.kind == ComponentKind::Bool || b->target.kind == ComponentKind::Float)
            v.value = std::max(v.value, readScalar(*s.profile, hand, b->target.component, buttons));
        }
        // All three must hold: input focus, a binding on this hand, and the set named for this
        // hand in the current sync. A pose action must also have a tracked controller, checked
        // next.
        v.active = focused && bound && setActiveFor(s, set->handle, inst, hand);
        if (action->type == XR_ACTION_TYPE_POSE_INPUT && trackingAt(inst.scenario, static_cast<Hand>(hand), frame) ==
                                                             Tracking::Inactive)
          v.active = false;
        // Reduced to 0 or 1 before the comparison with the last sync, so a boolean bound to an
        // analogue input that moves from 0.6 to 0.8 does not count as changed.
        if (action->type == XR_ACTION_TYPE_BOOLEAN_INPUT) v.value = v.value >= kBooleanThreshold ? 1.0f : 0.0f;
        if (!v.active) v.value = 0.0f;
      }
      // The state for queries without a subaction path: active if either hand is, with the value
      // of largest magnitude. Left 0.3 and right 0.7 give 0.7; on a tie the hand visited first
      // keeps its value.
      ActionValue& any = next[kAnyHand];
      for (int hand = 0; hand < kHandCount; ++hand) {
        if (!next[hand].active) continue;
        any.active = true;
        if (std::fabs(next[hand].value) > std::fabs(any.value)) any.value = next[hand].value;
      }
      for (int i = 0; i < 3; ++i) {
        ActionValue& v = next[i];
        const ActionValue& before = values[i];
        // A change needs the action active in both syncs. For an active action going 0, 1, 1 over
        // three syncs, changed is true only at the second, and the third keeps the second's time.
        // An action that has just become active is stamped with the current time but not flagged
        // as changed, and an inactive one has time 0.
        v.changed = v.active && before.active && v.value != before.value;
        if (!v.active) v.lastChange = 0;
        else if (v.changed || !before.active) v.lastChange = now;
        else v.lastChange = before.lastChange;
      }
      values = next;
    }
  }
}

// Turns a subaction path into an index into ActionValues. The null path selects the combined
// entry. Any other path must be known to the instance and declared when the action was created. A
// declared head or gamepad path succeeds with index -1, which valueOf reads as inactive.
XrResult subactionIndex(const Instance& inst, const Action& action, XrPath subactionPath, int& index) {
  if (subactionPath == XR_NULL_PATH) {
    index = kAnyHand;
    return XR_SUCCESS;
  }
  const std::string* text = pathString(inst, subactionPath);
  SIMXR_REQUIRE(text != nullptr, XR_ERROR_PATH_INVALID);
  const auto& subs = action.subactionPaths;
  SIMXR_REQUIRE(std::find(subs.begin(), subs.end(), subactionPath) != subs.end(), XR_ERROR_PATH_UNSUPPORTED);
  index = handOfUserPath(*text);
  return XR_SUCCESS;
}

// Common checks of the action-state and haptic functions.
XrResult actionQuery(XrSession session, XrAction actionHandle, XrPath subactionPath, XrActionType type, Session*& s,
                     Action*& action, int& index) {
  // The order of the checks decides which error a caller sees: session, action handle, action
  // type, attachment, then subaction path. For example, a boolean action read as a float reports a
  // type mismatch even if its set is not attached. On success s, action and index are all set.
  SIMXR_TRY(lookupSession(session, s));
  action = find<Action>(idOf(actionHandle));
  SIMXR_REQUIRE(action != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(action->type == type, XR_ERROR_ACTION_TYPE_MISMATCH);
  SIMXR_REQUIRE(attachedTo(*s, action->actionSet), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  const Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  return subactionIndex(*inst, *action, subactionPath, index);
}

// A session that is not focused gets no input: every action reads
// inactive, whatever the last synchronisation found.
ActionValue valueOf(const Session& s, const Action& action, int index) {
  if (index < 0 || !sessionFocused(s)) return {};
  // Before the first sync the session has no entry for the action, and the default, inactive value
  // is returned.
  auto it = s.actionValues.find(action.handle);
  return it == s.actionValues.end() ? ActionValue{} : it->second[index];
}

}  // namespace

// Chooses the profile from the device and the attached sets' suggestions; with no set attached
// there is none. Everything that goes through sessionBindings depends on the result.
void refreshInteractionProfile(Session& s) {
  std::optional<ProfileId> chosen;
  if (!s.attachedSets.empty()) chosen = chooseProfile(s.device, profileSuggestedForSession, &s);
  // The event is queued only on a real change, so calling this again with nothing new is harmless.
  if (chosen == s.profile) return;
  s.profile = chosen;
  if (Instance* inst = instanceOf(s)) {
    XrEventDataInteractionProfileChanged e{};
    e.type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
    e.session = handleOf<XrSession>(s.handle);
    queueEvent(*inst, e, s.handle, std::nullopt);
  }
}

// The hand is used directly as the index into the stored values, so the answer is that of the last
// sync and is false while the session lacks focus.
bool poseActionActive(const Session& s, const Action& action, int hand) { return valueOf(s, action, hand).active; }

// Finds the component that drives a pose action. A null path accepts either hand and tries hand 0
// first, so an action with a pose bound only on the right still resolves to the right. An unknown
// path, or one that is not a hand, gives no binding. Focus and active sets play no part here;
// poseActionActive covers those.
std::optional<BindingTarget> poseBinding(const Session& s, const Action& action, XrPath subactionPath) {
  int hand = kAnyHand;
  if (subactionPath != XR_NULL_PATH) {
    const Instance* inst = instanceOf(s);
    const std::string* text = inst ? pathString(*inst, subactionPath) : nullptr;
    hand = text ? handOfUserPath(*text) : -1;
    if (hand < 0) return std::nullopt;
  }
  const std::vector<const SuggestedBinding*> bindings = sessionBindings(s, action);
  for (int h = 0; h < kHandCount; ++h) {
    if (hand != kAnyHand && hand != h) continue;
    for (const SuggestedBinding* b : bindings)
      if (b->target.hand == h && b->target.kind == ComponentKind::Pose) return b->target;
  }
  return std::nullopt;
}

namespace api {

// All checks come before anything is registered, so a refused call leaves no set behind and does
// not write to actionSet.
XrResult xrCreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* actionSet) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(typed(info, XR_TYPE_ACTION_SET_CREATE_INFO) && actionSet, XR_ERROR_VALIDATION_FAILURE);
  // The names are fixed-size arrays in the caller's structure. They must be known to end before
  // the code below treats them as strings.
  SIMXR_REQUIRE(terminated(info->actionSetName) && terminated(info->localizedActionSetName),
                XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(info->actionSetName[0] != '\0', XR_ERROR_NAME_INVALID);
  SIMXR_REQUIRE(nameValid(info->actionSetName), XR_ERROR_PATH_FORMAT_INVALID);
  SIMXR_REQUIRE(info->localizedActionSetName[0] != '\0', XR_ERROR_LOCALIZED_NAME_INVALID);
  // Both names must be unique among the action sets of the same instance; sets of another instance
  // are skipped.
  for (const auto& [id, object] : runtime().objects) {
    if (object->kind != ObjectKind::ActionSet || object->parent != inst->handle) continue;
    const auto& other = static_cast<const ActionSet&>(*object);
    SIMXR_REQUIRE(other.name != info->actionSetName, XR_ERROR_NAME_DUPLICATED);
    SIMXR_REQUIRE(other.localizedName != info->localizedActionSetName, XR_ERROR_LOCALIZED_NAME_DUPLICATED);
  }
  auto made = std::make_shared<ActionSet>();
  made->name = info->actionSetName;
  made->localizedName = info->localizedActionSetName;
  made->priority = info->priority;
  *actionSet = handleOf<XrActionSet>(registerObject(made, inst->handle));
  return XR_SUCCESS;
}

// A session that has the set attached holds its own shared pointer, so the record outlives this
// call for as long as that session keeps it.
XrResult xrDestroyActionSet(XrActionSet actionSet) {
  ActionSet* set = find<ActionSet>(idOf(actionSet));
  SIMXR_REQUIRE(set != nullptr, XR_ERROR_HANDLE_INVALID);
  destroyObject(set->handle);
  return XR_SUCCESS;
}

// Creates an action inside a set. The action is registered as a child of the set and also added to
// the set's own list, which is what updateValues walks at each sync.
XrResult xrCreateAction(XrActionSet actionSet, const XrActionCreateInfo* info, XrAction* action) {
  ActionSet* set = find<ActionSet>(idOf(actionSet));
  SIMXR_REQUIRE(set != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(typed(info, XR_TYPE_ACTION_CREATE_INFO) && action, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(terminated(info->actionName) && terminated(info->localizedActionName), XR_ERROR_VALIDATION_FAILURE);
  // Attaching freezes a set: from then on it takes no new actions, in whichever session it was
  // attached.
  SIMXR_REQUIRE(!set->attached, XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
  SIMXR_REQUIRE(info->actionName[0] != '\0', XR_ERROR_NAME_INVALID);
  SIMXR_REQUIRE(nameValid(info->actionName), XR_ERROR_PATH_FORMAT_INVALID);
  SIMXR_REQUIRE(info->localizedActionName[0] != '\0', XR_ERROR_LOCALIZED_NAME_INVALID);
  switch (info->actionType) {
    case XR_ACTION_TYPE_BOOLEAN_INPUT:
    case XR_ACTION_TYPE_FLOAT_INPUT:
    case XR_ACTION_TYPE_VECTOR2F_INPUT:
    case XR_ACTION_TYPE_POSE_INPUT:
    case XR_ACTION_TYPE_VIBRATION_OUTPUT:
      break;
    default:
      return XR_ERROR_VALIDATION_FAILURE;
  }
  // Names have to be unique only within this set, so two sets may each have an action called
  // "select".
  for (const std::shared_ptr<Action>& other : set->actions) {
    SIMXR_REQUIRE(other->name != info->actionName, XR_ERROR_NAME_DUPLICATED);
    SIMXR_REQUIRE(other->localizedName != info->localizedActionName, XR_ERROR_LOCALIZED_NAME_DUPLICATED);
  }
  Instance* inst = instanceOfActionSet(*set);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(info->countSubactionPaths == 0 || info->subactionPaths, XR_ERROR_VALIDATION_FAILURE);
  // Collected locally, so a bad path part way through creates nothing. Each path must be known to
  // the instance, be one of the top-level user paths and appear once; a repeat is refused like an
  // unsupported path.
  std::vector<XrPath> subs;
  for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
    const std::string* text = pathString(*inst, info->subactionPaths[i]);
    SIMXR_REQUIRE(text != nullptr, XR_ERROR_PATH_INVALID);
    SIMXR_REQUIRE(isTopLevelUserPath(*text), XR_ERROR_PATH_UNSUPPORTED);
    SIMXR_REQUIRE(std::find(subs.begin(), subs.end(), info->subactionPaths[i]) == subs.end(),
                  XR_ERROR_PATH_UNSUPPORTED);
    subs.push_back(info->subactionPaths[i]);
  }
  auto made = std::make_shared<Action>();
  made->name = info->actionName;
  made->localizedName = info->localizedActionName;
  made->type = info->actionType;
  made->subactionPaths = std::move(subs);
  made->actionSet = set->handle;
  *action = handleOf<XrAction>(registerObject(made, set->handle));
  set->actions.push_back(made);
  return XR_SUCCESS;
}

XrResult xrDestroyAction(XrAction action) {
  Action* a = find<Action>(idOf(action));
  SIMXR_REQUIRE(a != nullptr, XR_ERROR_HANDLE_INVALID);
  // The action set keeps the action's record for sessions it is attached to.
  destroyObject(a->handle);
  return XR_SUCCESS;
}

// Records which components an application would like for its actions under one profile. The list
// is built aside and replaces the profile's earlier one only at the end, so a failing call leaves
// the old suggestions in force and a second successful call replaces them rather than adding to
// them.
XrResult xrSuggestInteractionProfileBindings(XrInstance instance,
                                             const XrInteractionProfileSuggestedBinding* suggested) {
  Instance* inst;
  SIMXR_TRY(lookupInstance(instance, inst));
  SIMXR_REQUIRE(typed(suggested, XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(suggested->countSuggestedBindings > 0 && suggested->suggestedBindings, XR_ERROR_VALIDATION_FAILURE);
  const std::string* profileText = pathString(*inst, suggested->interactionProfile);
  SIMXR_REQUIRE(profileText != nullptr, XR_ERROR_PATH_INVALID);
  const std::optional<ProfileId> profile = profileFromPath(*profileText);
  SIMXR_REQUIRE(profile.has_value(), XR_ERROR_PATH_UNSUPPORTED);
  // Suggestions are closed once a session of this instance has attached its sets, since the
  // profile was chosen from them at that moment.
  SIMXR_REQUIRE(!inst->anySessionAttached, XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
  std::vector<SuggestedBinding> bindings;
  for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i) {
    const XrActionSuggestedBinding& b = suggested->suggestedBindings[i];
    std::shared_ptr<Action> action = findShared<Action>(idOf(b.action));
    SIMXR_REQUIRE(action != nullptr, XR_ERROR_HANDLE_INVALID);
    const ActionSet* set = find<ActionSet>(action->actionSet);
    // The action must come from the same instance as the call; its set's parent shows which one
    // that is.
    SIMXR_REQUIRE(set != nullptr && set->parent == inst->handle, XR_ERROR_VALIDATION_FAILURE);
    const std::string* bindingText = pathString(*inst, b.binding);
    SIMXR_REQUIRE(bindingText != nullptr, XR_ERROR_PATH_INVALID);
    if (*profile == ProfileId::OtherCore) {
      // For this profile only the prefix of the path is checked. Nothing is added, so an empty
      // list is stored for it.
      SIMXR_REQUIRE(bindingText->rfind("/user/", 0) == 0, XR_ERROR_PATH_UNSUPPORTED);
      continue;  // accepted, but never presented by the simulated controllers
    }
    const std::optional<BindingTarget> target = resolveBinding(*profile, *bindingText);
    SIMXR_REQUIRE(target.has_value(), XR_ERROR_PATH_UNSUPPORTED);
    // An unsuitable component is not an error for the caller: the binding is dropped with a note
    // on stderr and the others are still taken.
    if (!actionTypeAccepts(action->type, target->kind)) {
      std::fprintf(stderr, "simxr: binding %s does not suit the type of action '%s'; ignored\n",
                   bindingText->c_str(), action->name.c_str());
      continue;
    }
    bindings.push_back({std::move(action), b.binding, *target});
  }
  inst->suggestions[*profile] = std::move(bindings);
  return XR_SUCCESS;
}

// Can succeed only once per session, because a non-empty list of attached sets is refused.
// Suggestions must be made before this call, which both closes them and picks the profile from
// them.
XrResult xrAttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* attachInfo) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(attachInfo, XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(attachInfo->countActionSets > 0 && attachInfo->actionSets, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(s->attachedSets.empty(), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
  std::vector<std::shared_ptr<ActionSet>> sets;
  for (uint32_t i = 0; i < attachInfo->countActionSets; ++i) {
    std::shared_ptr<ActionSet> set = findShared<ActionSet>(idOf(attachInfo->actionSets[i]));
    SIMXR_REQUIRE(set != nullptr, XR_ERROR_HANDLE_INVALID);
    SIMXR_REQUIRE(set->parent == s->instance, XR_ERROR_VALIDATION_FAILURE);
    sets.push_back(std::move(set));
  }
  // Sets are marked only after every handle has passed, so a failed call does not freeze some of
  // them.
  for (auto& set : sets) set->attached = true;
  s->attachedSets = std::move(sets);
  if (Instance* inst = instanceOf(*s)) inst->anySessionAttached = true;
  // Must follow the assignment of attachedSets, which the choice of profile reads.
  refreshInteractionProfile(*s);
  return XR_SUCCESS;
}

XrResult xrGetCurrentInteractionProfile(XrSession session, XrPath topLevelUserPath,
                                        XrInteractionProfileState* interactionProfile) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(interactionProfile, XR_TYPE_INTERACTION_PROFILE_STATE), XR_ERROR_VALIDATION_FAILURE);
  Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  const std::string* text = pathString(*inst, topLevelUserPath);
  SIMXR_REQUIRE(text != nullptr, XR_ERROR_PATH_INVALID);
  SIMXR_REQUIRE(isTopLevelUserPath(*text), XR_ERROR_PATH_UNSUPPORTED);
  SIMXR_REQUIRE(!s->attachedSets.empty(), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  // The null path is a successful answer: it stands for no profile chosen, or for a head or
  // gamepad path. Both hands report the same profile.
  interactionProfile->interactionProfile = XR_NULL_PATH;
  if (s->profile && handOfUserPath(*text) >= 0)
    interactionProfile->interactionProfile = internPath(*inst, profilePath(*s->profile));
  return XR_SUCCESS;
}

// Takes the list of active sets and brings all action states up to the current frame. The state
// getters only read what this stored, so between two calls the values stay put, apart from reading
// as inactive when focus is lost. An empty list is allowed and makes every action inactive.
XrResult xrSyncActions(XrSession session, const XrActionsSyncInfo* syncInfo) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(syncInfo, XR_TYPE_ACTIONS_SYNC_INFO), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(syncInfo->countActiveActionSets == 0 || syncInfo->activeActionSets, XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  std::vector<ActiveSet> active;
  for (uint32_t i = 0; i < syncInfo->countActiveActionSets; ++i) {
    const XrActiveActionSet& a = syncInfo->activeActionSets[i];
    const ActionSet* set = find<ActionSet>(idOf(a.actionSet));
    SIMXR_REQUIRE(set != nullptr, XR_ERROR_HANDLE_INVALID);
    SIMXR_REQUIRE(attachedTo(*s, set->handle), XR_ERROR_ACTIONSET_NOT_ATTACHED);
    if (a.subactionPath != XR_NULL_PATH) {
      SIMXR_REQUIRE(pathString(*inst, a.subactionPath) != nullptr, XR_ERROR_PATH_INVALID);
      // A set may be limited to a subaction path only if at least one of its actions declared that
      // path.
      const bool declared = std::any_of(set->actions.begin(), set->actions.end(), [&](const auto& action) {
        const auto& subs = action->subactionPaths;
        return std::find(subs.begin(), subs.end(), a.subactionPath) != subs.end();
      });
      SIMXR_REQUIRE(declared, XR_ERROR_PATH_UNSUPPORTED);
    }
    active.push_back({set->handle, a.subactionPath});
  }
  // Replaced as a whole, and before updateValues, which looks up the active sets through
  // setActiveFor. A call refused above keeps the previous list.
  s->activeSets = std::move(active);
  // An injected XR_SESSION_NOT_FOCUSED syncs as an unfocused session would,
  // unless the scenario asks for a runtime that keeps the inputs flowing.
  const bool injectedUnfocused = injectedSuccess() == XR_SESSION_NOT_FOCUSED;
  const bool focused = sessionFocused(*s) && !injectedUnfocused;
  // The result code and the stored input can differ. With an injected XR_SESSION_NOT_FOCUSED on a
  // focused session and unfocusedSyncKeepsInput set, the values are updated as usual while the
  // caller still gets XR_SESSION_NOT_FOCUSED.
  updateValues(*s, *inst, focused || (injectedUnfocused && sessionFocused(*s) && inst->scenario.unfocusedSyncKeepsInput));
  return focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

XrResult xrGetActionStateBoolean(XrSession session, const XrActionStateGetInfo* getInfo,
                                 XrActionStateBoolean* state) {
  // Both structures are checked before actionQuery, because its arguments are read out of getInfo.
  SIMXR_REQUIRE(typed(getInfo, XR_TYPE_ACTION_STATE_GET_INFO) && typed(state, XR_TYPE_ACTION_STATE_BOOLEAN),
                XR_ERROR_VALIDATION_FAILURE);
  Session* s;
  Action* action;
  int index;
  SIMXR_TRY(actionQuery(session, getInfo->action, getInfo->subactionPath, XR_ACTION_TYPE_BOOLEAN_INPUT, s, action,
                        index));
  // An unfocused session is not an error here: the call succeeds and reports an inactive, false
  // state with time 0.
  const ActionValue v = valueOf(*s, *action, index);
  state->isActive = v.active ? XR_TRUE : XR_FALSE;
  state->currentState = v.value >= kBooleanThreshold ? XR_TRUE : XR_FALSE;
  state->changedSinceLastSync = v.changed ? XR_TRUE : XR_FALSE;
  state->lastChangeTime = v.lastChange;
  return XR_SUCCESS;
}

XrResult xrGetActionStateFloat(XrSession session, const XrActionStateGetInfo* getInfo, XrActionStateFloat* state) {
  SIMXR_REQUIRE(typed(getInfo, XR_TYPE_ACTION_STATE_GET_INFO) && typed(state, XR_TYPE_ACTION_STATE_FLOAT),
                XR_ERROR_VALIDATION_FAILURE);
  Session* s;
  Action* action;
  int index;
  SIMXR_TRY(actionQuery(session, getInfo->action, getInfo->subactionPath, XR_ACTION_TYPE_FLOAT_INPUT, s, action,
                        index));
  const ActionValue v = valueOf(*s, *action, index);
  state->isActive = v.active ? XR_TRUE : XR_FALSE;
  // The strongest bound component, not thresholded. A Bool component bound to a float action
  // contributes its scalar in the same way.
  state->currentState = v.value;
  state->changedSinceLastSync = v.changed ? XR_TRUE : XR_FALSE;
  state->lastChangeTime = v.lastChange;
  return XR_SUCCESS;
}

XrResult xrGetActionStateVector2f(XrSession session, const XrActionStateGetInfo* getInfo,
                                  XrActionStateVector2f* state) {
  SIMXR_REQUIRE(typed(getInfo, XR_TYPE_ACTION_STATE_GET_INFO) && typed(state, XR_TYPE_ACTION_STATE_VECTOR2F),
                XR_ERROR_VALIDATION_FAILURE);
  Session* s;
  Action* action;
  int index;
  SIMXR_TRY(actionQuery(session, getInfo->action, getInfo->subactionPath, XR_ACTION_TYPE_VECTOR2F_INPUT, s, action,
                        index));
  const ActionValue v = valueOf(*s, *action, index);
  state->isActive = v.active ? XR_TRUE : XR_FALSE;
  state->currentState = v.vector;
  state->changedSinceLastSync = v.changed ? XR_TRUE : XR_FALSE;
  state->lastChangeTime = v.lastChange;
  return XR_SUCCESS;
}

XrResult xrGetActionStatePose(XrSession session, const XrActionStateGetInfo* getInfo, XrActionStatePose* state) {
  SIMXR_REQUIRE(typed(getInfo, XR_TYPE_ACTION_STATE_GET_INFO) && typed(state, XR_TYPE_ACTION_STATE_POSE),
                XR_ERROR_VALIDATION_FAILURE);
  Session* s;
  Action* action;
  int index;
  SIMXR_TRY(
      actionQuery(session, getInfo->action, getInfo->subactionPath, XR_ACTION_TYPE_POSE_INPUT, s, action, index));
  // Only the active flag is reported; the pose itself is not part of this state.
  state->isActive = valueOf(*s, *action, index).active ? XR_TRUE : XR_FALSE;
  return XR_SUCCESS;
}

XrResult xrEnumerateBoundSourcesForAction(XrSession session, const XrBoundSourcesForActionEnumerateInfo* info,
                                          uint32_t capacity, uint32_t* countOutput, XrPath* sources) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(info, XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO), XR_ERROR_VALIDATION_FAILURE);
  const Action* action = find<Action>(idOf(info->action));
  SIMXR_REQUIRE(action != nullptr, XR_ERROR_HANDLE_INVALID);
  SIMXR_REQUIRE(attachedTo(*s, action->actionSet), XR_ERROR_ACTIONSET_NOT_ATTACHED);
  std::vector<XrPath> paths;
  // Lists the paths as suggested, for both hands, under the current profile. Neither focus nor the
  // active sets matter, and without a profile the list is empty.
  for (const SuggestedBinding* b : sessionBindings(*s, *action)) paths.push_back(b->path);
  return fillArray(capacity, countOutput, sources, paths);
}

XrResult xrGetInputSourceLocalizedName(XrSession session, const XrInputSourceLocalizedNameGetInfo* getInfo,
                                       uint32_t capacity, uint32_t* countOutput, char* buffer) {
  Session* s;
  SIMXR_TRY(lookupSession(session, s));
  SIMXR_REQUIRE(typed(getInfo, XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO), XR_ERROR_VALIDATION_FAILURE);
  SIMXR_REQUIRE(getInfo->whichComponents != 0, XR_ERROR_VALIDATION_FAILURE);
  const Instance* inst = instanceOf(*s);
  SIMXR_REQUIRE(inst != nullptr, XR_ERROR_HANDLE_INVALID);
  const std::string* text = pathString(*inst, getInfo->sourcePath);
  SIMXR_REQUIRE(text != nullptr, XR_ERROR_PATH_INVALID);
  // The path is interpreted under the current profile, so there must be one. It has to name a
  // component of that profile, but no action needs to be bound to it.
  SIMXR_REQUIRE(s->profile.has_value(), XR_ERROR_PATH_UNSUPPORTED);
  const std::optional<BindingTarget> target = resolveBinding(*s->profile, *text);
  SIMXR_REQUIRE(target.has_value(), XR_ERROR_PATH_UNSUPPORTED);
  return fillString(capacity, countOutput, buffer, localizedSourceName(*s->profile, *target, getInfo->whichComponents));
}

XrResult xrApplyHapticFeedback(XrSession session, const XrHapticActionInfo* hapticActionInfo,
                               const XrHapticBaseHeader* hapticFeedback) {
  // Vibration is the only kind of feedback accepted; another structure type fails validation.
  SIMXR_REQUIRE(typed(hapticActionInfo, XR_TYPE_HAPTIC_ACTION_INFO) && typed(hapticFeedback, XR_TYPE_HAPTIC_VIBRATION),
                XR_ERROR_VALIDATION_FAILURE);
  Session* s;
  Action* action;
  int index;
  SIMXR_TRY(actionQuery(session, hapticActionInfo->action, hapticActionInfo->subactionPath,
                        XR_ACTION_TYPE_VIBRATION_OUTPUT, s, action, index));
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  // The simulation plays nothing: a valid request only learns whether the session has focus.
  // XR_SESSION_NOT_FOCUSED is a success code, not a failure.
  return sessionFocused(*s) ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

XrResult xrStopHapticFeedback(XrSession session, const XrHapticActionInfo* hapticActionInfo) {
  SIMXR_REQUIRE(typed(hapticActionInfo, XR_TYPE_HAPTIC_ACTION_INFO), XR_ERROR_VALIDATION_FAILURE);
  Session* s;
  Action* action;
  int index;
  // The same checks and results as for applying feedback. With no vibration kept anywhere in the
  // session, there is nothing to cancel.
  SIMXR_TRY(actionQuery(session, hapticActionInfo->action, hapticActionInfo->subactionPath,
                        XR_ACTION_TYPE_VIBRATION_OUTPUT, s, action, index));
  SIMXR_REQUIRE(!s->lossPending, XR_ERROR_SESSION_LOST);
  return sessionFocused(*s) ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

}  // namespace api

}  // namespace simxr
