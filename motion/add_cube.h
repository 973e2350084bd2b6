#pragma once
// The batch's cube shape.
#include "core/vec.h"
#include "motion/cube_batch.h"

#include <cstdint>

constexpr uint32_t kCubeVertices = 8;
constexpr uint32_t kCubeIndices = 36;

// Axis-aligned cube: 8 vertices, 36 indices; left out whole when the batch
// has no room for it.
void addCube(CubeBatch& batch, Vec3 centre, float edge, Vec3 color);
