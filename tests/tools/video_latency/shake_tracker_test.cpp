// The shake tracker on a scene whose textured patches are black in linear
// light (a limited-range video's codes at or below 16): their light tells
// nothing of the exposure, and the frame's gain must stay a number.
#include "stabiliser.h"
#include "yuv_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ShakeTracker, GainStaysFiniteWherePatchesAreBlack) {
  constexpr int kWidth = 320, kHeight = 240;
  // Black everywhere, with textured squares whose codes swing either side
  // of 12, below black (limited range: no light at all at their mean).
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight, 16);
  for (int square = 0; square < 6; ++square) {
    const int x0 = 30 + (square % 3) * 100, y0 = 40 + (square / 3) * 110;
    for (int v = 0; v < 40; ++v)
      for (int u = 0; u < 40; ++u)
        pixels[static_cast<size_t>((y0 + v) * kWidth + x0 + u)] =
            static_cast<uint8_t>(std::lround(12.0 + 12.0 * std::sin(0.7 * u) * std::sin(0.9 * v)));
  }
  const GrayView frame{pixels.data(), kWidth, kWidth, kHeight};
  ShakeTracker tracker;
  tracker.start(frame, {}, lumaToLinear(false));
  ASSERT_GE(tracker.patchCount(), ShakeTracker::kMinPatches) << "the scene has too little texture to follow";
  const FrameShake shake = tracker.next(frame);
  EXPECT_TRUE(std::isfinite(shake.gain)) << shake.gain;
  EXPECT_FLOAT_EQ(shake.gain, 1.0f);
  EXPECT_NEAR(shake.dx, 0.0f, 1e-3f);
  EXPECT_NEAR(shake.dy, 0.0f, 1e-3f);
}

}  // namespace
