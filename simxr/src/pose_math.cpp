/*
 * Quaternion and rigid-transform arithmetic on OpenXR's pose types. The pose functions are built
 * on the quaternion ones: composing or inverting a pose multiplies or conjugates its orientation
 * and rotates a position to match. Nothing here normalises, so inputs are expected to be unit
 * quaternions, which poseIsValid checks within a tolerance.
 */
#include "pose_math.h"

#include <cmath>

namespace simxr {

namespace {
constexpr float kUnitTolerance = 0.01f;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
}  // namespace

// Hamilton product. The result rotates by b first and then by a, so swapping the arguments changes
// the rotation.
XrQuaternionf quatMultiply(const XrQuaternionf& a, const XrQuaternionf& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

XrQuaternionf quatConjugate(const XrQuaternionf& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Computes q * v * conjugate(q) with v as a quaternion of zero w. The conjugate is the inverse
// only for a unit q; any other length scales the result by its square.
XrVector3f quatRotate(const XrQuaternionf& q, const XrVector3f& v) {
  const XrQuaternionf p{v.x, v.y, v.z, 0.0f};
  const XrQuaternionf r = quatMultiply(quatMultiply(q, p), quatConjugate(q));
  return {r.x, r.y, r.z};
}

// Yaw turns about Y, pitch about X and roll about Z, with roll acting on a vector first and yaw
// last. A yaw of 90 alone gives about (0, 0.707, 0, 0.707), which turns forward, -Z, to -X.
XrQuaternionf quatFromYawPitchRollDegrees(float yaw, float pitch, float roll) {
  const float hy = yaw * kDegreesToRadians * 0.5f;
  const float hp = pitch * kDegreesToRadians * 0.5f;
  const float hr = roll * kDegreesToRadians * 0.5f;
  const XrQuaternionf qy{0.0f, std::sin(hy), 0.0f, std::cos(hy)};
  const XrQuaternionf qp{std::sin(hp), 0.0f, 0.0f, std::cos(hp)};
  const XrQuaternionf qr{0.0f, 0.0f, std::sin(hr), std::cos(hr)};
  return quatMultiply(quatMultiply(qy, qp), qr);
}

XrPosef poseCompose(const XrPosef& a, const XrPosef& b) {
  XrPosef out;
  out.orientation = quatMultiply(a.orientation, b.orientation);
  const XrVector3f r = quatRotate(a.orientation, b.position);
  out.position = {a.position.x + r.x, a.position.y + r.y, a.position.z + r.z};
  return out;
}

// For a rotation R and position t this gives the inverse of R and -(inverse of R applied to t), so
// composing it with p in either order yields the identity.
XrPosef poseInverse(const XrPosef& p) {
  XrPosef out;
  out.orientation = quatConjugate(p.orientation);
  const XrVector3f r = quatRotate(out.orientation, p.position);
  out.position = {-r.x, -r.y, -r.z};
  return out;
}

XrPosef poseIdentity() { return XrPosef{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}; }

bool poseIsValid(const XrPosef& p) {
  const XrQuaternionf& q = p.orientation;
  const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // The finite test is needed because a NaN compares false with the tolerance and would otherwise
  // pass. Lengths from about 0.99 to 1.01 are accepted.
  if (!std::isfinite(norm) || std::fabs(norm - 1.0f) > kUnitTolerance) return false;
  return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z);
}

}  // namespace simxr
