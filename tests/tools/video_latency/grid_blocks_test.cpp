// The controller's blocks read from the whole-frame grid (regions found)
// must be the blocks a reading of the region itself gives (regions given):
// the mean light of their pixels, to the grid's cubic in code. A light
// bar's edges stepping by parts of a pixel across the cells show whether a
// cell holds its pixels' mean light or the light of their mean code, which
// bends with where the edge lies.
#include "colour.h"
#include "frame_grid.h"
#include "synth/video_writer.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// 640 pixels wide: the grid's cells are 5 pixels a side, and so are the
// blocks of a region 160 pixels wide.
constexpr int kWidth = 640, kHeight = 40;
constexpr Rect kController = {100, 10, 160, 20};
constexpr Rect kLens = {400, 10, 20, 20};

// A frame: a dim room of tiles, a light bar from `left` for 60 pixels, each
// pixel the exact share of the bar over it, in linear light.
std::vector<uint8_t> frameWithBar(double left) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double share = std::clamp(std::min(x + 1.0, left + 60.0) - std::max<double>(x, left), 0.0, 1.0);
      const bool inBand = y >= kController.y && y < kController.y + kController.h;
      const unsigned tile = static_cast<unsigned>(x / 8) * 73856093u ^ static_cast<unsigned>(y / 8) * 19349663u;
      const double room = inBand ? 0.05 : 0.02 + 0.04 * static_cast<double>(tile % 97u) / 97.0;
      const float light = static_cast<float>(room + (inBand ? share * 0.4 : 0.0));
      const uint8_t code = codeFromLinear(light);
      for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + k] = code;
    }
  return rgb;
}

TEST(GridBlocks, AreTheRegionsOwnBlocks) {
  const std::string dir = workDir("grid_blocks");
  const std::string path = dir + "/bar.nut";
  WriterSettings settings;
  settings.codec = "ffv1";
  VideoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path, kWidth, kHeight, settings, &error)) << error;
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(writer.write(frameWithBar(121.0 + 0.3 * i), i / 240.0, &error)) << error;
  ASSERT_TRUE(writer.finish(&error)) << error;

  FrameGrid grid;
  Recording fromGrid, fromRegion;
  ASSERT_TRUE(recordGrid(path, 1, &grid, &fromGrid, &error)) << error;
  measureFromGrid(grid, kLens, kController, &fromGrid);
  ASSERT_TRUE(recordVideo(path, kLens, kController, 1, &fromRegion, &error)) << error;
  ASSERT_EQ(fromGrid.blockSize, fromRegion.blockSize);
  ASSERT_EQ(fromGrid.blockCols, fromRegion.blockCols);
  // The blocks where the region lies in each frame (the still camera's).
  const std::vector<uint16_t>& cells = fromGrid.stillBlocks;
  const std::vector<uint16_t>& own = fromRegion.stillBlocks;
  ASSERT_EQ(cells.size(), own.size());
  ASSERT_EQ(cells.size(), 12 * fromGrid.blocksPerFrame());
  int worst = 0;
  size_t at = 0;

  for (size_t i = 0; i < cells.size(); ++i) {
    const int d = std::abs(cells[i] - own[i]);
    if (d > worst) worst = d, at = i;
  }
  // A cell an edge crosses holds its pixels' light as a cubic fitted to
  // the transfer: within 1/1000 of full light (the light of the cell's mean
  // code was up to 5% off).
  EXPECT_LE(worst, 65535 / 1000) << "block " << at % fromGrid.blocksPerFrame() << " of frame " << at / fromGrid.blocksPerFrame()
                      << ": " << cells[at] << " from the grid, " << own[at] << " from the region";
}

}  // namespace
