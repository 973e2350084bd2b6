/*
 * Answers questions about controller profiles from one constant table of the inputs and outputs
 * each profile has per hand. A profile path becomes an id, and a suggested binding path is
 * resolved against that id's row to a hand, a component and a kind, which decides the action types
 * that may use it. Once the suggestions are known, one profile is chosen for the simulated device,
 * and scalar sources are read from its buttons through that profile's naming. Profiles that are
 * accepted but have no row share the id OtherCore, and bindings on them resolve to nothing.
 */
#include "profiles.h"

#include <algorithm>
#include <vector>

namespace simxr {

namespace {

// These are bits: a component's mask is tested against the bit of the hand in question, and kBoth
// is the two combined.
constexpr int kLeftOnly = 1;
constexpr int kRightOnly = 2;
constexpr int kBoth = 3;

// The path is relative to the hand, without the "/user/hand/left/" or "/user/hand/right/" prefix
// that resolveBinding strips.
struct Component {
  int hands;
  const char* path;
};

struct Profile {
  ProfileId id;
  const char* path;
  const char* displayName;
  std::vector<Component> components;
};

// Built on the first call and constant afterwards, so pointers to its rows, as findProfile returns
// them, stay valid.
const std::vector<Profile>& profiles() {
  static const std::vector<Profile> table = {
      {ProfileId::Simple,
       "/interaction_profiles/khr/simple_controller",
       "Simple Controller",
       {{kBoth, "input/select/click"},
        {kBoth, "input/menu/click"},
        {kBoth, "input/grip/pose"},
        {kBoth, "input/aim/pose"},
        {kBoth, "output/haptic"}}},
      {ProfileId::Touch,
       "/interaction_profiles/oculus/touch_controller",
       "Touch Controller",
       {{kLeftOnly, "input/x/click"},         {kLeftOnly, "input/x/touch"},         {kLeftOnly, "input/y/click"},
        {kLeftOnly, "input/y/touch"},         {kLeftOnly, "input/menu/click"},      {kRightOnly, "input/a/click"},
        {kRightOnly, "input/a/touch"},        {kRightOnly, "input/b/click"},        {kRightOnly, "input/b/touch"},
        {kRightOnly, "input/system/click"},   {kBoth, "input/squeeze/value"},       {kBoth, "input/trigger/value"},
        {kBoth, "input/trigger/touch"},       {kBoth, "input/thumbstick/x"},        {kBoth, "input/thumbstick/y"},
        {kBoth, "input/thumbstick/click"},    {kBoth, "input/thumbstick/touch"},    {kBoth, "input/thumbrest/touch"},
        {kBoth, "input/grip/pose"},           {kBoth, "input/aim/pose"},            {kBoth, "output/haptic"}}},
      {ProfileId::Index,
       "/interaction_profiles/valve/index_controller",
       "Index Controller",
       {{kBoth, "input/system/click"},     {kBoth, "input/system/touch"},     {kBoth, "input/a/click"},
        {kBoth, "input/a/touch"},          {kBoth, "input/b/click"},          {kBoth, "input/b/touch"},
        {kBoth, "input/squeeze/value"},    {kBoth, "input/squeeze/force"},    {kBoth, "input/trigger/click"},
        {kBoth, "input/trigger/value"},    {kBoth, "input/trigger/touch"},    {kBoth, "input/thumbstick/x"},
        {kBoth, "input/thumbstick/y"},     {kBoth, "input/thumbstick/click"}, {kBoth, "input/thumbstick/touch"},
        {kBoth, "input/trackpad/x"},       {kBoth, "input/trackpad/y"},       {kBoth, "input/trackpad/force"},
        {kBoth, "input/trackpad/touch"},   {kBoth, "input/grip/pose"},        {kBoth, "input/aim/pose"},
        {kBoth, "output/haptic"}}},
      {ProfileId::Vive,
       "/interaction_profiles/htc/vive_controller",
       "Vive Controller",
       {{kBoth, "input/system/click"},   {kBoth, "input/squeeze/click"},  {kBoth, "input/menu/click"},
        {kBoth, "input/trigger/click"},  {kBoth, "input/trigger/value"},  {kBoth, "input/trackpad/x"},
        {kBoth, "input/trackpad/y"},     {kBoth, "input/trackpad/click"}, {kBoth, "input/trackpad/touch"},
        {kBoth, "input/grip/pose"},      {kBoth, "input/aim/pose"},       {kBoth, "output/haptic"}}},
      {ProfileId::MixedReality,
       "/interaction_profiles/microsoft/motion_controller",
       "Mixed Reality Motion Controller",
       {{kBoth, "input/menu/click"},       {kBoth, "input/squeeze/click"},    {kBoth, "input/trigger/value"},
        {kBoth, "input/thumbstick/x"},     {kBoth, "input/thumbstick/y"},     {kBoth, "input/thumbstick/click"},
        {kBoth, "input/trackpad/x"},       {kBoth, "input/trackpad/y"},       {kBoth, "input/trackpad/click"},
        {kBoth, "input/trackpad/touch"},   {kBoth, "input/grip/pose"},        {kBoth, "input/aim/pose"},
        {kBoth, "output/haptic"}}},
  };
  return table;
}

// Further core profiles: accepted as suggestions, never presented.
constexpr const char* kOtherCoreProfiles[] = {
    "/interaction_profiles/htc/vive_pro",           "/interaction_profiles/microsoft/xbox_controller",
    "/interaction_profiles/oculus/go_controller",   "/interaction_profiles/google/daydream_controller",
};

// Null for an id without a row, which is the case for OtherCore; callers have to handle it.
const Profile* findProfile(ProfileId id) {
  for (const Profile& p : profiles())
    if (p.id == id) return &p;
  return nullptr;
}

// The last path segment decides the kind: "input/trigger/touch" is Bool, while "value", "force",
// "x" and "y" fall through to Float. A new table entry with another ending would therefore count
// as Float too.
ComponentKind kindOf(const std::string& component) {
  const std::string last = component.substr(component.rfind('/') + 1);
  if (last == "click" || last == "touch") return ComponentKind::Bool;
  if (last == "pose") return ComponentKind::Pose;
  if (last == "haptic") return ComponentKind::Haptic;
  return ComponentKind::Float;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// The match is exact. Profiles without a row all come back as OtherCore, so the id no longer tells
// which one was named, and profilePath gives an empty string for it.
std::optional<ProfileId> profileFromPath(const std::string& path) {
  for (const Profile& p : profiles())
    if (path == p.path) return p.id;
  for (const char* other : kOtherCoreProfiles)
    if (path == other) return ProfileId::OtherCore;
  return std::nullopt;
}

const char* profilePath(ProfileId id) {
  const Profile* p = findProfile(id);
  return p ? p->path : "";
}

// Accepts either a full component path or the identifier above several components. On Touch,
// "/user/hand/left/input/x/click" matches a row exactly and is Bool,
// "/user/hand/left/input/trigger" has a value and a touch below it and becomes Float, and
// "/user/hand/left/input/a/click" gives nothing because that button is on the right hand only.
std::optional<BindingTarget> resolveBinding(ProfileId id, const std::string& bindingPath) {
  int hand;
  std::string rest;
  if (startsWith(bindingPath, "/user/hand/left/")) {
    hand = 0;
    // 16 is the length of "/user/hand/left/"; the right-hand prefix below is one character longer.
    rest = bindingPath.substr(16);
  } else if (startsWith(bindingPath, "/user/hand/right/")) {
    hand = 1;
    rest = bindingPath.substr(17);
  } else {
    return std::nullopt;
  }
  const Profile* p = findProfile(id);
  if (!p) return std::nullopt;
  const int mask = hand == 0 ? kLeftOnly : kRightOnly;
  bool hasX = false;
  bool hasY = false;
  std::optional<ComponentKind> identifierKind;
  for (const Component& c : p->components) {
    if (!(c.hands & mask)) continue;
    const std::string path = c.path;
    if (path == rest) return BindingTarget{hand, rest, kindOf(path)};
    // The added slash limits the match to whole segments, so "input/t" does not pick up
    // "input/trigger/value".
    if (startsWith(path, rest + "/")) {
      const std::string tail = path.substr(rest.size() + 1);
      hasX = hasX || tail == "x";
      hasY = hasY || tail == "y";
      const ComponentKind k = kindOf(path);
      // A Float component wins over whatever was found before it; otherwise the first one listed
      // sets the kind. So "input/trigger" on Index is Float although its click comes first, and
      // "input/grip" is Pose.
      if (!identifierKind || k == ComponentKind::Float) identifierKind = k;
    }
  }
  // This has to come before the single-kind result: x and y are Float on their own, so a
  // thumbstick or trackpad would otherwise resolve to Float.
  if (hasX && hasY) return BindingTarget{hand, rest, ComponentKind::Vector2};
  if (identifierKind) return BindingTarget{hand, rest, *identifierKind};
  return std::nullopt;
}

// Boolean and float actions take either scalar kind. A vector action needs an identifier with both
// axes, so "input/thumbstick" is accepted and "input/thumbstick/x" is not.
bool actionTypeAccepts(XrActionType type, ComponentKind kind) {
  switch (type) {
    case XR_ACTION_TYPE_BOOLEAN_INPUT:
    case XR_ACTION_TYPE_FLOAT_INPUT:
      return kind == ComponentKind::Bool || kind == ComponentKind::Float;
    case XR_ACTION_TYPE_VECTOR2F_INPUT:
      return kind == ComponentKind::Vector2;
    case XR_ACTION_TYPE_POSE_INPUT:
      return kind == ComponentKind::Pose;
    case XR_ACTION_TYPE_VIBRATION_OUTPUT:
      return kind == ComponentKind::Haptic;
    default:
      return false;
  }
}

float readScalar(ProfileId profile, int hand, const std::string& component, const bool buttons[kButtonCount]) {
  // The search starts after "input/", so "input/a/click", "input/a/touch" and plain "input/a" all
  // reduce to "input/a" and read the same button. Without a further slash the whole string is
  // kept.
  const std::string identifier = component.substr(0, component.find('/', 6));
  std::string lower;
  std::string upper;
  switch (profile) {
    case ProfileId::Touch:
      lower = hand == 0 ? "input/x" : "input/a";
      upper = hand == 0 ? "input/y" : "input/b";
      break;
    case ProfileId::Index:
      lower = "input/a";
      upper = "input/b";
      break;
    case ProfileId::Simple:
      lower = "input/select";
      upper = "input/menu";
      break;
    // chooseProfile presents none of the remaining profiles, so they have no button mapping.
    default:
      return 0.0f;
  }
  // The simulated A and B buttons stand for the lower and upper button of the profile, for example
  // x and y on the left Touch controller. Other scalar sources, such as the trigger, read 0.
  if (identifier == lower) return buttons[static_cast<int>(Button::A)] ? 1.0f : 0.0f;
  if (identifier == upper) return buttons[static_cast<int>(Button::B)] ? 1.0f : 0.0f;
  return 0.0f;
}

// Tries the device's own profile first, so it wins when the app suggested both. The context
// pointer is passed unchanged to the callback. A device with no entry below, such as Device::None,
// leaves the order empty and gets no profile.
std::optional<ProfileId> chooseProfile(Device device, bool suggested(ProfileId, void*), void* context) {
  // Controllers present their own profile, or the simple controller that
  // every runtime maps its controllers onto; bindings suggested for another
  // controller's profile bind nothing.
  std::vector<ProfileId> order;
  if (device == Device::Touch) order = {ProfileId::Touch, ProfileId::Simple};
  if (device == Device::Index) order = {ProfileId::Index, ProfileId::Simple};
  for (ProfileId id : order)
    if (suggested(id, context)) return id;
  return std::nullopt;
}

// Joins the requested parts with spaces, in the order hand, profile, component. With all three
// flags, the left hand and "input/x/click" on Touch this gives "Left Hand Touch Controller
// input/x/click"; with none of them it gives an empty string.
std::string localizedSourceName(ProfileId profile, const BindingTarget& target, XrInputSourceLocalizedNameFlags flags) {
  std::vector<std::string> parts;
  if (flags & XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT) parts.push_back(target.hand == 0 ? "Left Hand" : "Right Hand");
  if (flags & XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT) {
    const Profile* p = findProfile(profile);
    parts.push_back(p ? p->displayName : "Controller");
  }
  if (flags & XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT) parts.push_back(target.component);
  std::string out;
  for (const std::string& s : parts) out += (out.empty() ? "" : " ") + s;
  return out;
}

}  // namespace simxr
