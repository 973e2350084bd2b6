#pragma once
// The whole picture of every frame as a grid of cells, for a run whose
// regions are not given: the regions are found from it and measured in it,
// from one decode. Luma cells are about a 128th of the width a side, colour
// cells two luma cells; together about 35 KB a frame of 1080p.
#include "recording.h"
#include "region_finder.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct FrameGrid {
  int lumaCell = 1;  // pixels a side
  int lumaCols = 0;
  int lumaRows = 0;
  int colourCell = 2;  // pixels a side: two luma cells
  int colourCols = 0;
  int colourRows = 0;
  size_t frames = 0;
  // Per frame (a deque: filled by several threads while it grows), row by row.
  std::deque<std::vector<uint16_t>> luma;   // mean luma code times 64, where the shake moved the first frame's
  std::deque<std::vector<uint16_t>> stillLuma;  // the same, where the cells lie in the frame
  std::deque<std::vector<uint8_t>> colour;  // mean R'G'B' codes

  const uint16_t* lumaOf(size_t frame) const { return luma[frame].data(); }
  const uint8_t* colourOf(size_t frame) const { return colour[frame].data(); }
};

// Decodes the whole file into the grid; out gets the file's description
// and the frame times, but no regions yet. The cells are summed on worker
// threads beside the decoding.
bool recordGrid(const std::string& path, int threads, FrameGrid* grid, Recording* out, std::string* error);

// The region search's statistics over the colour cells.
GridStats statsOf(const FrameGrid& grid);

// The lens light and the controller's blocks of every frame from the grid;
// the controller region grows to whole luma cells.
void measureFromGrid(const FrameGrid& grid, Rect lens, Rect controller, Recording* out);
