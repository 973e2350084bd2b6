// The controller's blocks read in one pass for the shaken and the still
// region: where the shaken reading covers the still region (large blocks,
// moved by under a pixel, the region inside the frame) its still blocks
// must be exactly those a reading of their own gives, at the frame's edge
// too; elsewhere the caller is told to read them itself.
#include "recording.h"
#include "yuv_planes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace {

struct BlocksCase {
  const char* name;
  Rect region;
  float dx, dy;
  float gain;
  bool stillShared;  // the still blocks come from the shaken reading
};

void PrintTo(const BlocksCase& c, std::ostream* os) { *os << c.name; }

constexpr int kWidth = 200, kHeight = 120, kBlock = 10;

const BlocksCase kCases[] = {
    {"right_and_down", {40, 30, 90, 50}, 0.3f, 0.6f, 1.0f, true},
    {"left_and_down", {40, 30, 90, 50}, -0.4f, 0.2f, 1.1f, true},
    {"left_and_up_a_hair", {40, 30, 93, 47}, -0.9f, -0.01f, 0.95f, true},
    {"down_only", {40, 30, 90, 50}, 0.0f, 0.5f, 1.0f, true},
    {"at_the_right_and_bottom_edge", {110, 70, 90, 50}, 0.25f, 0.75f, 1.0f, true},
    {"at_the_left_and_top_edge", {0, 0, 90, 50}, -0.3f, -0.6f, 1.0f, true},
    {"more_than_a_pixel", {40, 30, 90, 50}, 1.5f, 0.2f, 1.0f, false},
    {"less_than_minus_one", {40, 30, 90, 50}, 0.2f, -1.5f, 1.0f, false},
    {"whole_pixels_only", {40, 30, 90, 50}, -1.0f, 0.0f, 1.0f, false},
    {"partly_outside", {150, 30, 90, 50}, 0.3f, 0.3f, 1.0f, false},
};

class RegionBlocks : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(RegionBlocks, StillBlocksAsTheirOwnReading) {
  const BlocksCase& c = GetParam();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> code(16, 235);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(code(random));
  const GrayView frame{pixels.data(), kWidth, kWidth, kHeight};
  const float* toLinear = lumaToLinear(false);
  const int cols = (c.region.w + kBlock - 1) / kBlock, rows = (c.region.h + kBlock - 1) / kBlock;
  const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  FrameShake shake;
  shake.dx = c.dx;
  shake.dy = c.dy;
  shake.gain = c.gain;

  std::vector<uint16_t> alone(n), stillAlone(n), together(n), stillTogether(n, 0);
  EXPECT_FALSE(averageShiftedBlocks(frame, c.region, shake, toLinear, kBlock, cols, rows, alone.data()));
  averageShiftedBlocks(frame, c.region, FrameShake{}, toLinear, kBlock, cols, rows, stillAlone.data());
  const bool shared = averageShiftedBlocks(frame, c.region, shake, toLinear, kBlock, cols, rows, together.data(),
                                           stillTogether.data());
  ASSERT_EQ(shared, c.stillShared);
  EXPECT_EQ(together, alone) << "the shaken blocks changed with the still ones read beside them";
  if (shared) {
    EXPECT_EQ(stillTogether, stillAlone);
  } else {
    EXPECT_EQ(stillTogether, std::vector<uint16_t>(n, 0)) << "still blocks written though not read";
  }
  // The blocks are not all alike: a wrong row or column of pixels shows.
  EXPECT_NE(stillAlone, alone);
}

INSTANTIATE_TEST_SUITE_P(Shakes, RegionBlocks, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
