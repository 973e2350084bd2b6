#pragma once
// Packed float vectors and the OpenXR-order quaternion.
//
// Scene coordinates: right-handed, x right, y forward, z up, metres.
// OpenXR coordinates: right-handed, x right, y up, z towards the viewer.
struct Vec2 {
  float x, y;
};

struct Vec3 {
  float x, y, z;
};

struct Vec4 {
  float x, y, z, w;
};

struct Quat {
  float x, y, z, w;  // taken to be of unit length; never normalised
};

static_assert(sizeof(Vec2) == 8);
static_assert(sizeof(Vec3) == 12);
static_assert(sizeof(Vec4) == 16);
static_assert(sizeof(Quat) == 16);

float absF(float v);
Vec3 vec3Sub(Vec3 a, Vec3 b);
float vec3LengthSq(Vec3 v);
float vec3Length(Vec3 v);
