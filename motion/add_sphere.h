#pragma once
// The batch's sphere shape, the controller marker.
#include "core/vec.h"
#include "motion/cube_batch.h"

#include <cstdint>

constexpr uint32_t kSphereVertices = 114;
constexpr uint32_t kSphereIndices = 672;

// Latitude-longitude sphere of 7 rings of 16: 114 vertices, 672 indices;
// left out whole when the batch has no room for it.
void addSphere(CubeBatch& batch, Vec3 centre, float radius, Vec3 color);
