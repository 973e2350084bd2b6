#pragma once
// Column-major 4x4 matrices: element (row r, column c) is at index 4c + r,
// the byte layout the vertex shaders read. Vectors are columns: M * v.
#include "core/vec.h"

struct Mat4 {
  float m[16];
};

static_assert(sizeof(Mat4) == 64);

Mat4 mat4FromColumns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3);

// A * B, accumulated in single precision in the order of the row-column sum.
Mat4 mat4Mul(const Mat4& a, const Mat4& b);

// The inverse of an OpenXR pose: maps OpenXR space into the eye's view.
Mat4 viewFromPose(Quat orientation, Vec3 position);

constexpr float kNearDistance = 0.02f;

// Reversed-depth projection with an infinite far plane and near 0.02; the
// y row is negated for Vulkan. Angles in radians as in an OpenXR fov.
Mat4 projectionFromFov(float left, float right, float up, float down);

// Scene (x right, y forward, z up) to OpenXR (x right, y up, z back).
Mat4 sceneToXr();
