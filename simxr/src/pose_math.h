// Small rigid-transform helpers for poses in stage coordinates.
#pragma once

#include <openxr/openxr.h>

namespace simxr {

XrQuaternionf quatMultiply(const XrQuaternionf& a, const XrQuaternionf& b);
XrQuaternionf quatConjugate(const XrQuaternionf& q);
XrVector3f quatRotate(const XrQuaternionf& q, const XrVector3f& v);
XrQuaternionf quatFromYawPitchRollDegrees(float yaw, float pitch, float roll);

// a * b: b expressed in a's frame, returned in a's parent frame.
XrPosef poseCompose(const XrPosef& a, const XrPosef& b);
XrPosef poseInverse(const XrPosef& p);
XrPosef poseIdentity();

// OpenXR requires unit quaternions (within a small tolerance) for input poses.
bool poseIsValid(const XrPosef& p);

}  // namespace simxr
