#pragma once
// The eye pass of one XR frame: the eye matrices, what the pass draws, and
// its recording into an image slot's command buffer. Apart from the frame's
// OpenXR calls, so that the pass can be recorded without a runtime.
#include "core/mat4.h"
#include "core/vec.h"
#include "motion/motion_test.h"
#include "xr/xr_context.h"

#include <cstdint>

// The hands as the frame located them, in scene coordinates.
struct FrameHands {
  bool located[kHandCount];
  Vec3 position[kHandCount];
};

// What the pass draws: the clear colour and up to two ranges of the batch's
// indices, the enclosing cube left out when the clear stands in for it.
struct EyePassDraw {
  VkClearColorValue clear;
  uint32_t uploadedIndices;  // the vertices lie behind them
  uint32_t firstCount;       // indices from 0
  uint32_t secondFirst;
  uint32_t secondCount;
};

// The matrix that takes a scene point to the eye's clip space.
Mat4 eyeMatrix(const XrView& view);

// The frame's uploaded indices drawn whole over the grey clear, or, while
// the enclosing cube would cover every pixel behind all else, a clear to
// the cube's colour of this frame with the cube's indices left out.
// views: the frame's kEyeCount located eyes.
EyePassDraw eyePassDraw(const MotionTest& test, uint32_t indexCount, const XrView* views, const FrameHands& hands);

// Resets the slot's command pool and records both eyes in one multiview
// pass into the slot's swapchain image and the shared depth image.
void recordEyePass(const XrContext& xr, uint32_t slot, const EyePassDraw& draw, const Mat4 (&eyes)[kEyeCount]);
