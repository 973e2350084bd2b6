// Interaction profiles the simulated controllers can present, their input
// and output paths, and how the simulated buttons map onto them.
#pragma once

#include "scenario.h"

#include <openxr/openxr.h>

#include <optional>
#include <string>

namespace simxr {

enum class ComponentKind { Bool, Float, Vector2, Pose, Haptic };

enum class ProfileId { Simple, Touch, Index, Vive, MixedReality, OtherCore };

struct BindingTarget {
  int hand;               // 0 left, 1 right
  std::string component;  // e.g. "input/a/click", or an identifier such as "input/trigger"
  ComponentKind kind;
};

std::optional<ProfileId> profileFromPath(const std::string& profilePath);
const char* profilePath(ProfileId id);

// The binding a suggested path names on a profile, or nothing when the
// profile has no such input or output.
std::optional<BindingTarget> resolveBinding(ProfileId profile, const std::string& bindingPath);

// Whether an action of this type may be bound to this kind of source.
bool actionTypeAccepts(XrActionType type, ComponentKind kind);

// Value of a boolean or float source of the simulated controller.
float readScalar(ProfileId profile, int hand, const std::string& component, const bool buttons[kButtonCount]);

// The profile the runtime presents for a device, given what the app suggested.
std::optional<ProfileId> chooseProfile(Device device, bool suggested(ProfileId, void*), void* context);

std::string localizedSourceName(ProfileId profile, const BindingTarget& target, XrInputSourceLocalizedNameFlags flags);

}  // namespace simxr
