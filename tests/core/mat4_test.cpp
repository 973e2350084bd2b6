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

// Column c of A·B is A applied to column c of B; with whole numbers every
// sum is exact. And A·B applied to a point is A applied to B applied to it.
TEST(Mat4Mul, EachColumnIsTheFirstAppliedToTheSecondsColumn) {
  const Mat4 a = mat4FromColumns({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  const Mat4 b = mat4FromColumns({1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1});
  const Mat4 c = mat4Mul(a, b);
  // a's columns once, twice, three times, and summed.
  const float expected[16] = {1, 2, 3, 4, 10, 12, 14, 16, 27, 30, 33, 36, 28, 32, 36, 40};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.m[i], expected[i]) << "element " << i;

  const Mat4 view = viewFromPose({0.1f, -0.7f, 0.3f, 0.64f}, {0.4f, 1.7f, -2.3f});
  const Mat4 projection = projectionFromFov(-0.9f, 0.7f, 0.8f, -0.6f);
  const Mat4 chain = mat4Mul(projection, view);
  for (const Vec4 p : {Vec4{1, 0, 0, 1}, Vec4{0.3f, 1.2f, -4, 1}, Vec4{-2, 0.5f, 3, 0}}) {
    const Vec4 once = apply(chain, p);
    const Vec4 twice = apply(projection, apply(view, p));
    EXPECT_NEAR(once.x, twice.x, 1e-5);
    EXPECT_NEAR(once.y, twice.y, 1e-5);
    EXPECT_NEAR(once.z, twice.z, 1e-5);
    EXPECT_NEAR(once.w, twice.w, 1e-5);
  }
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

// Where a view direction (tanX, tanY, -1) lands in normalised device x, y.
Vec2 deviceXy(const Mat4& p, double tanX, double tanY) {
  const Vec4 clip = apply(p, {static_cast<float>(tanX), static_cast<float>(tanY), -1, 1});
  return {clip.x / clip.w, clip.y / clip.w};
}

struct FovCase {
  const char* name;
  float left, right, up, down;
};

// The edges of the field of view are the picture's edges, up at device
// y = -1: symmetric, asymmetric, and a headset's eye wider outwards.
TEST(ProjectionFromFov, TheFieldOfViewsEdgesAreThePicturesEdges) {
  const FovCase cases[] = {
      {"symmetric", -0.785398163f, 0.785398163f, 0.785398163f, -0.785398163f},
      {"asymmetric", -0.9f, 0.7f, 0.8f, -0.6f},
      {"left eye", -0.94f, 0.79f, 0.84f, -0.91f},
  };
  for (const FovCase& c : cases) {
    const Mat4 p = projectionFromFov(c.left, c.right, c.up, c.down);
    const double tL = std::tan(c.left), tR = std::tan(c.right), tU = std::tan(c.up), tD = std::tan(c.down);
    EXPECT_NEAR(deviceXy(p, tL, 0).x, -1.0f, 1e-5) << c.name << ": left";
    EXPECT_NEAR(deviceXy(p, tR, 0).x, 1.0f, 1e-5) << c.name << ": right";
    EXPECT_NEAR(deviceXy(p, 0, tU).y, -1.0f, 1e-5) << c.name << ": up";
    EXPECT_NEAR(deviceXy(p, 0, tD).y, 1.0f, 1e-5) << c.name << ": down";
  }
}

// A field of view given by magnitudes, all four angles positive: the
// width is the sum of the magnitudes, not right minus left, so the
// picture spans the sum from straight ahead at its left and bottom edges.
TEST(ProjectionFromFov, WidthIsTheSumOfMagnitudes) {
  const Mat4 p = projectionFromFov(0.2f, 0.6f, 0.5f, 0.1f);
  const double across = std::tan(0.2) + std::tan(0.6), upwards = std::tan(0.5) + std::tan(0.1);
  const Vec2 ahead = deviceXy(p, 0, 0);
  EXPECT_NEAR(ahead.x, -1.0f, 1e-5);
  EXPECT_NEAR(ahead.y, 1.0f, 1e-5);
  const Vec2 corner = deviceXy(p, across, upwards);
  EXPECT_NEAR(corner.x, 1.0f, 1e-5);
  EXPECT_NEAR(corner.y, -1.0f, 1e-5);
}

}  // namespace
