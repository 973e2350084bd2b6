#include "core/mat4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Vec4 apply(const Mat4& m, Vec4 v) {
  return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z + m.m[12] * v.w,
          m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z + m.m[13] * v.w,
          m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z + m.m[14] * v.w,
          m.m[3] * v.x + m.m[7] * v.y + m.m[11] * v.z + m.m[15] * v.w};
}

TEST(ViewFromPose, IdentityOrientationTranslatesBack) {
  const Mat4 v = viewFromPose({0, 0, 0, 1}, {1, 2, 3});
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.m[i], expected[i]) << i;
}

TEST(ViewFromPose, InvertsARotatedPose) {
  // An eye turned 90 degrees left about y, standing at (0, 1.6, 0): a point
  // one metre to its left (-x in space) lies straight ahead (-z in view).
  const float h = std::sqrt(0.5f);
  const Mat4 v = viewFromPose({0, h, 0, h}, {0, 1.6f, 0});
  const Vec4 p = apply(v, {-1, 1.6f, 0, 1});
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 0, 1e-6);
  EXPECT_NEAR(p.z, -1, 1e-6);
  EXPECT_EQ(p.w, 1);
}

// For a general pose, the view matrix undoes it: V * (R p + t) = p.
TEST(ViewFromPose, UndoesAGeneralPose) {
  const float n = std::sqrt(0.1f * 0.1f + 0.7f * 0.7f + 0.3f * 0.3f + 0.2f * 0.2f);
  const Quat q{0.1f / n, -0.7f / n, 0.3f / n, 0.2f / n};
  const Vec3 t{0.4f, 1.7f, -2.3f};
  const Mat4 v = viewFromPose(q, t);
  // Rotate p by q with the quaternion sandwich, computed independently.
  auto rotate = [&q](Vec3 p) {
    const float ux = q.x, uy = q.y, uz = q.z, s = q.w;
    const float dotUp = ux * p.x + uy * p.y + uz * p.z;
    const float dotUu = ux * ux + uy * uy + uz * uz;
    const Vec3 cross{uy * p.z - uz * p.y, uz * p.x - ux * p.z, ux * p.y - uy * p.x};
    return Vec3{2 * dotUp * ux + (s * s - dotUu) * p.x + 2 * s * cross.x,
                2 * dotUp * uy + (s * s - dotUu) * p.y + 2 * s * cross.y,
                2 * dotUp * uz + (s * s - dotUu) * p.z + 2 * s * cross.z};
  };
  for (const Vec3 p : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, Vec3{-0.5f, 2, 3}}) {
    const Vec3 r = rotate(p);
    const Vec4 back = apply(v, {r.x + t.x, r.y + t.y, r.z + t.z, 1});
    EXPECT_NEAR(back.x, p.x, 1e-5);
    EXPECT_NEAR(back.y, p.y, 1e-5);
    EXPECT_NEAR(back.z, p.z, 1e-5);
    EXPECT_EQ(back.w, 1);
  }
}

TEST(SceneToXr, MapsSceneAxesToOpenXrAxes) {
  const Vec4 p = apply(sceneToXr(), {1, 2, 3, 1});
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 3);
  EXPECT_EQ(p.z, -2);
  EXPECT_EQ(p.w, 1);
}

TEST(Mat4Mul, MultipliesColumnMajor) {
  const Mat4 a = mat4FromColumns({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  const Mat4 b = mat4FromColumns({1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1});
  const Mat4 c = mat4Mul(a, b);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * k + row] * b.m[4 * col + k];
      EXPECT_EQ(c.m[4 * col + row], sum) << row << "," << col;
    }
  }
  EXPECT_EQ(c.m[12], 1 + 5 + 9 + 13);
}

TEST(ProjectionFromFov, ReversedInfiniteDepthAndFlippedY) {
  const float a = 0.785398163f;  // 45 degrees
  const Mat4 p = projectionFromFov(-a, a, a, -a);
  // Symmetric fov: no skew; x and y scale 1 / tan(45°), y negated.
  EXPECT_NEAR(p.m[0], 1.0f, 1e-6);
  EXPECT_NEAR(p.m[5], -1.0f, 1e-6);
  EXPECT_NEAR(p.m[8], 0.0f, 1e-6);
  EXPECT_NEAR(p.m[9], 0.0f, 1e-6);
  EXPECT_EQ(p.m[11], -1.0f);
  EXPECT_EQ(p.m[14], 0.02f);
  EXPECT_EQ(p.m[10], 0.0f);
  EXPECT_EQ(p.m[15], 0.0f);
  // Depth is 1 at the near plane and falls with distance.
  const Vec4 nearPoint = apply(p, {0, 0, -0.02f, 1});
  const Vec4 farPoint = apply(p, {0, 0, -2, 1});
  EXPECT_FLOAT_EQ(nearPoint.z / nearPoint.w, 1.0f);
  EXPECT_FLOAT_EQ(farPoint.z / farPoint.w, 0.01f);
  // Up in view maps to -1 in device y.
  const Vec4 top = apply(p, {0, 1, -1, 1});
  EXPECT_NEAR(top.y / top.w, -1.0f, 1e-6);
}

// A field of view entirely right of and above the axis: the width is the
// sum of the magnitudes, not right minus left.
TEST(ProjectionFromFov, WidthIsTheSumOfMagnitudes) {
  const Mat4 p = projectionFromFov(0.2f, 0.6f, 0.5f, 0.1f);
  const float tL = std::tan(0.2f), tR = std::tan(0.6f), tU = std::tan(0.5f), tD = std::tan(0.1f);
  EXPECT_NEAR(p.m[0], 2 / (tL + tR), 1e-5);
  EXPECT_NEAR(p.m[5], -2 / (tU + tD), 1e-5);
  EXPECT_NEAR(p.m[8], (tL + tR) / (tL + tR), 1e-5);
  EXPECT_NEAR(p.m[9], -(tU + tD) / (tU + tD), 1e-5);
}

TEST(ProjectionFromFov, AsymmetricFovShiftsTheCentre) {
  const Mat4 p = projectionFromFov(-0.9f, 0.7f, 0.8f, -0.6f);
  const float tL = std::tan(-0.9f), tR = std::tan(0.7f), tU = std::tan(0.8f), tD = std::tan(-0.6f);
  EXPECT_NEAR(p.m[0], 2 / (tR - tL), 1e-5);
  EXPECT_NEAR(p.m[8], (tL + tR) / (tR - tL), 1e-5);
  EXPECT_NEAR(p.m[9], -(tU + tD) / (tU - tD), 1e-5);
  // The left edge of the fov maps to device x = -1.
  const Vec4 edge = apply(p, {tL, 0, -1, 1});
  EXPECT_NEAR(edge.x / edge.w, -1.0f, 1e-5);
}

}  // namespace
