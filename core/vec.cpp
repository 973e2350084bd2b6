/*
 * Small float vector helpers; absF clears the sign bit, so negative zero becomes zero and a NaN
 * stays NaN.
 */
#include "core/vec.h"

#include <cmath>
#include <cstdint>
#include <cstring>

float absF(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7FFFFFFFu;
  std::memcpy(&v, &bits, sizeof bits);
  return v;
}

Vec3 vec3Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float vec3LengthSq(Vec3 v) { return (v.x * v.x + v.y * v.y) + v.z * v.z; }

float vec3Length(Vec3 v) { return std::sqrt(vec3LengthSq(v)); }
