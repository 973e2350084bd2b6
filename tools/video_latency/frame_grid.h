#pragma once
// The whole picture of every frame as a grid of cells, for a run whose
// regions are not given: the regions are found from it and measured in it,
// from one decode. Luma cells are about a 128th of the width a side, colour
// cells two luma cells; together about 44 KB a frame of 1080p.
#include "recording.h"
#include "region_finder.h"

#include <cstdint>
#include <memory>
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

  // One frame's cells, row by row: the luma where the shake moved the first
  // frame's picture, the same where the cells lie in the frame, and the mean
  // R'G'B' codes. A luma cell holds its mean code times 64, or, when its
  // pixels span enough codes for that code's light to bend with where an
  // edge lies inside it, the mean light of its pixels in 1/32767 of full
  // light with the top bit set.
  struct Cells {
    uint16_t* luma = nullptr;
    uint16_t* stillLuma = nullptr;
    uint8_t* colour = nullptr;
  };

  size_t lumaCells() const { return static_cast<size_t>(lumaCols) * static_cast<size_t>(lumaRows); }
  size_t colourCells() const { return static_cast<size_t>(colourCols) * static_cast<size_t>(colourRows); }
  const uint16_t* lumaOf(size_t frame) const { return cellsOf(frame).luma; }
  const uint16_t* stillLumaOf(size_t frame) const { return cellsOf(frame).stillLuma; }
  const uint8_t* colourOf(size_t frame) const { return cellsOf(frame).colour; }

  // Frame `frame`'s place in the blocks (reserved).
  Cells cellsOf(size_t frame) const;
  // Makes room for frames up to `frame`, a block of frames at a time.
  void reserveFrame(size_t frame);

 private:
  // The frames' cells in blocks of this many, one allocation each, never
  // cleared (a frame's reading writes every byte) nor moved.
  static constexpr size_t kFramesPerBlock = 64;
  size_t frameBytes_ = 0;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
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
