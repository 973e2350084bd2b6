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
  std::vector<uint32_t> squares, cubes;           // the band's powers, column by column
  std::vector<int32_t> squareChange, cubeChange;  // as `change`, of the powers
  std::vector<uint8_t> high, low;                 // the band's columns' largest and smallest codes
};

// The powers of a code whose cell sums give a cell's mean linear light as a
// cubic in code: exact integers, the same whether vectorised or not, each at
// most 4064 so that 16 rows of them sum within 16 bits.
inline int squareOf(int code) { return (code * code) >> 4; }
inline int cubeOf(int code) { return (code * code * (code << 4)) >> 16; }

// Where a plane's cells' sums of squareOf and cubeOf go (none: not summed),
// and whether each cell is edged: the pixels it reads (its own, the column
// either side and the row a fraction moves in) span more than 16 codes,
// enough for the light of their mean code to bend. Only edged cells' powers
// are summed (the others' are left as they were): they cost a few times the
// codes' sums, and most of a picture is smooth.
struct PowerSums {
  float* squares = nullptr;
  float* cubes = nullptr;
  uint8_t* edged = nullptr;
};

// out[r * cols + c]: the cell x cell block of the plane moved by (dx, dy)
// pixels, read between pixels (bilinear): the whole-pixel sum of the cell
// at the nearest whole shift, plus the fractions from the column and row
// just past it on the side it moves to. Pixels past the plane's edges
// repeat its edge. `still`, when given, gets the cells as they lie in the
// frame (no shift): free when the nearest whole shift is none. A cell is
// at most 256 pixels a side. `powers`, when given, gets the same sums of the
// pixels' squareOf and cubeOf, and `stillPowers` (given with `still`) the
// still cells'.
void sumCells(const BytePlane& plane, float dx, float dy, int cell, int cols, int rows, CellSumScratch* scratch,
              float* out, float* still = nullptr, const PowerSums& powers = {}, const PowerSums& stillPowers = {});

// A luma code's linear light as a cubic in it, over the powers the cells
// sum: k[0] + k[1] c + k[2] squareOf(c) + k[3] cubeOf(c), and the light's
// departure from it at each code. Summed pixel by pixel, the cubic grows in
// proportion to the share of a cell an edge covers, as its pixels' light
// does; the light of their mean code would not.
struct LightCubic {
  double k[4] = {0.0, 0.0, 0.0, 0.0};
  double departure[256] = {};
};

// The cubic nearest (least squares) light[c] for codes c in [first, last].
LightCubic fitLightCubic(const float* light, int first, int last);

// An edged cell's mean light from its sums over `count` pixels: the cubic's
// mean over its pixels, and the light's departure from the cubic at the
// cell's mean code (so that a cell of one code has that code's light).
double edgedCellLight(const LightCubic& f, double sum, double squares, double cubes, double count);

// out[i] = round((sums[i] / count - offset) * scale, clamped to 0..255,
// times 64), halves up: the stored luma codes, in the same double maths
// whether vectorised or not.
void storedLumaCodes(const float* sums, size_t n, double count, double offset, double scale, uint16_t* out);
