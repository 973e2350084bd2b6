#pragma once
// One vertex of the frame's geometry as the XR pipeline reads it: binding 0,
// stride 24, position at location 0 and colour at location 1.
#include "core/vec.h"

#include <cstddef>

struct BatchVertex {
  Vec3 position;  // scene coordinates, metres
  Vec3 color;     // red, green, blue in 0..1
};

static_assert(sizeof(BatchVertex) == 24);
static_assert(offsetof(BatchVertex, position) == 0);
static_assert(offsetof(BatchVertex, color) == 12);
