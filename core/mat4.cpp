/*
 * Builds the matrices that take scene points to clip space: sceneToXr, then viewFromPose, then
 * projectionFromFov, which mat4Mul can chain with the first step rightmost.
 */
#include "core/mat4.h"

#include "core/trig.h"

namespace {

float tanOf(float angle) { return static_cast<float>(tanApprox(static_cast<double>(angle))); }

}  // namespace

Mat4 mat4FromColumns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3) {
  return {{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w}};
}

Mat4 mat4Mul(const Mat4& a, const Mat4& b) {
  Mat4 result;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      result.m[4 * c + r] = a.m[r] * b.m[4 * c] + a.m[4 + r] * b.m[4 * c + 1] + a.m[8 + r] * b.m[4 * c + 2] +
                            a.m[12 + r] * b.m[4 * c + 3];
    }
  }
  return result;
}

// A rotation's inverse is its transpose, so the quaternion's matrix is written with rows and
// columns swapped, and the last column is that transpose applied to -t. This holds only for a unit
// quaternion.
Mat4 viewFromPose(Quat q, Vec3 t) {
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

  Mat4 v;
  v.m[0] = 1 - yy - zz;
  v.m[1] = xy - wz;
  v.m[2] = xz + wy;
  v.m[3] = 0;
  v.m[4] = xy + wz;
  v.m[5] = 1 - xx - zz;
  v.m[6] = yz - wx;
  v.m[7] = 0;
  v.m[8] = xz - wy;
  v.m[9] = yz + wx;
  v.m[10] = 1 - xx - yy;
  v.m[11] = 0;
  v.m[12] = -(t.x * v.m[0] + t.y * v.m[4] + t.z * v.m[8]);
  v.m[13] = -(t.x * v.m[1] + t.y * v.m[5] + t.z * v.m[9]);
  v.m[14] = -(t.x * v.m[2] + t.y * v.m[6] + t.z * v.m[10]);
  v.m[15] = 1;
  return v;
}

Mat4 projectionFromFov(float left, float right, float up, float down) {
  const float tL = tanOf(left), tR = tanOf(right), tU = tanOf(up), tD = tanOf(down);
  const float width = absF(tL) + absF(tR);
  const float height = absF(tU) + absF(tD);
  // For a point with w = 1, clip z is 0.02 and clip w is -z, so depth is 0.02 / distance: 1 at the
  // near plane, 0.01 at distance 2.
  return mat4FromColumns({2 / width, 0, 0, 0}, {0, -2 / height, 0, 0},
                         {(tL + tR) / width, -(tU + tD) / height, 0, -1}, {0, 0, kNearDistance, 0});
}

// The scene point (1, 2, 3) becomes (1, 3, -2).
Mat4 sceneToXr() { return mat4FromColumns({1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}); }
