#pragma once
// Camera shake: how far each frame's picture moved against the first frame,
// and how much brighter it was exposed, from a few textured patches of the
// still background matched to a fraction of a pixel. Followed frame by
// frame in decoding order, so that a bump of a few pixels stays in reach.
#include "rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// An 8-bit luma picture (full or limited range: only its shape is matched).
struct GrayView {
  const uint8_t* pixels = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
};

// A scene point at p in the first frame lies at p + (dx, dy) in this one;
// its light is `gain` times what it was (linear light).
struct FrameShake {
  float dx = 0.0f;
  float dy = 0.0f;
  float gain = 1.0f;
  int patches = 0;  // background patches that agreed on the shift
};

class ShakeTracker {
 public:
  // The patches come from the first frame, the most textured ones away
  // from the frame edge and outside `avoid` (the lens and controller, when
  // given). Fewer than kMinPatches found: every frame is taken as still.
  void start(const GrayView& first, const std::vector<Rect>& avoid, const float* toLinear);
  FrameShake next(const GrayView& frame);
  size_t patchCount() const { return patches_.size(); }

  static constexpr size_t kMinPatches = 3;
  // A frame's shift needs this many patches that agree on it.
  static constexpr size_t kMinAgreeing = 2;

 private:
  struct Patch {
    int x = 0, y = 0;              // top left in the first frame
    std::vector<float> ref;        // codes, mean removed
    std::vector<float> gx, gy;     // its gradients
    double h[3] = {0, 0, 0};       // the structure tensor: xx, xy, yy
    double codeMean = 0.0;         // mean code
    double variance = 0.0;         // of its codes, summed
  };
  void makePatch(const GrayView& first, int x, int y, Patch* p) const;
  bool matchPatch(const Patch& p, const GrayView& frame, double* dx, double* dy, double* gain);

  double lightOf(double code) const;  // between the table's codes

  std::vector<Patch> patches_;
  int size_ = 16;
  const float* toLinear_ = nullptr;
  double lastX_ = 0.0, lastY_ = 0.0;
  std::vector<float> scratch_;
  // next()'s patch shifts and gains, its median's copy.
  std::vector<double> xs_, ys_, gains_, allX_, allY_, allGains_, kept_, medianScratch_;
};

// The whole shift (rounded down) and what is left of it, in [0, 1).
struct SplitShift {
  int whole = 0;
  float part = 0.0f;
};
SplitShift splitShift(float shift);
