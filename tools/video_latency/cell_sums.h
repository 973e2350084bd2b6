#pragma once
// Sums of square cells of an 8-bit plane, the plane moved by a shift that
// may be fractional: the grid's cost on every frame, so the rows are added
// with SSE2 where the target has it (x86-64), each source row read once.
#include <cstddef>
#include <cstdint>
#include <vector>

struct BytePlane {
  const uint8_t* data = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0, height = 0;
};

// A worker's buffers, reused from frame to frame.
struct CellSumScratch {
  std::vector<uint16_t> columns;  // one band of rows summed, column by column
  std::vector<uint16_t> prefix;   // their running sum (modulo 2^16)
  std::vector<int16_t> change;    // the row moved into less the row moved out
  std::vector<uint16_t> changePrefix;
};

// out[r * cols + c]: the cell x cell block of the plane moved by (dx, dy)
// pixels, read between pixels (bilinear): the whole-pixel sum of the cell
// at the nearest whole shift, plus the fractions from the column and row
// just past it on the side it moves to. Pixels past the plane's edges
// repeat its edge. `still`, when given, gets the cells as they lie in the
// frame (no shift): free when the nearest whole shift is none. A cell is
// at most 256 pixels a side.
void sumCells(const BytePlane& plane, float dx, float dy, int cell, int cols, int rows, CellSumScratch* scratch,
              float* out, float* still = nullptr);

// out[i] = round((sums[i] / count - offset) * scale, clamped to 0..255,
// times 64), halves up: the stored luma codes, in the same double maths
// whether vectorised or not.
void storedLumaCodes(const float* sums, size_t n, double count, double offset, double scale, uint16_t* out);
