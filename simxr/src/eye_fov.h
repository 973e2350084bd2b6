// The simulated eyes' field of view and the eye image size it asks for.
#pragma once

#include <cstdint>

namespace simxr {

// As on real headsets the field of view is asymmetric: each eye sees
// further outwards than towards the nose, and further down than up. The
// left eye's outer side is its left. Half-angles in radians.
constexpr float kOuterAngle = 0.90f;
constexpr float kInnerAngle = 0.75f;
constexpr float kUpAngle = 0.80f;
constexpr float kDownAngle = 0.95f;

// The recommended eye image size unless a scenario says otherwise: its
// pixels square on that field of view, as wide against its height as
// (tan outer + tan inner) / (tan up + tan down), about 0.903.
constexpr uint32_t kDefaultEyeWidth = 924;
constexpr uint32_t kDefaultEyeHeight = 1024;

}  // namespace simxr
