// The grid's fast cell sums against a plain sum, pixel by pixel, of the
// same bilinear reading on random planes: odd sizes, rows padded with bytes
// that must never be read, cells on either side of the 16-bit running sums'
// limit, shifts whole and fractional, negative and past the edges. The
// sums are integers (and the same float maths on them), so they must agree
// exactly, and so must the powers of the cells found edged (on planes with
// smooth tiles too) and the vectorised stored luma codes with their double
// maths. An edged cell's light from its powers is its pixels' mean light.
#include "cell_sums.h"
#include "yuv_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Plane {
  int width, height, stride;
  std::vector<uint8_t> bytes;
  BytePlane view() const { return {bytes.data(), stride, width, height}; }
  int at(int x, int y) const {
    return bytes[static_cast<size_t>(std::clamp(y, 0, height - 1) * stride + std::clamp(x, 0, width - 1))];
  }
};

// Random codes, many at 0 and 255 (the sums' extremes); the padding past
// each row's width is a value the plane never holds near its edge.
Plane randomPlane(int width, int height, int padding, uint32_t seed) {
  Plane p{width, height, width + padding, {}};
  p.bytes.assign(static_cast<size_t>(p.stride) * static_cast<size_t>(height), 0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> code(0, 255), kind(0, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < p.stride; ++x) {
      const int k = kind(random);
      const int v = x >= width ? 77 : k == 0 ? 0 : k == 1 ? 255 : code(random);
      p.bytes[static_cast<size_t>(y * p.stride + x)] = static_cast<uint8_t>(v);
    }
  return p;
}

// Tiles of gentle codes (100 to 100 + 10, 16 or 20) among random ones:
// cells on either side of the span that makes a cell edged.
Plane gentlePlane(int width, int height, int padding, uint32_t seed) {
  Plane p = randomPlane(width, height, padding, seed);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int tile = (x / 23 + y / 19) % 4, spread = tile == 0 ? 10 : tile == 1 ? 16 : 20;
      if (tile < 3)
        p.bytes[static_cast<size_t>(y * p.stride + x)] = static_cast<uint8_t>(100 + random() % (spread + 1));
    }
  return p;
}

int codeOf(int code) { return code; }

// Cell (r, c) of the plane moved by (dx, dy): the cell at the nearest
// whole shift, plus the fractions of the row and column just past it on
// the side the fraction moves to, pixels past the edges repeating them;
// each pixel counted as value(code).
float referenceCell(const Plane& p, float dx, float dy, int cell, int r, int c, int (*value)(int) = codeOf) {
  const int wx = static_cast<int>(std::lround(dx)), wy = static_cast<int>(std::lround(dy));
  const float fx = std::fabs(dx - static_cast<float>(wx)), fy = std::fabs(dy - static_cast<float>(wy));
  const bool right = dx >= static_cast<float>(wx), down = dy >= static_cast<float>(wy);
  const int x0 = c * cell + wx, y0 = r * cell + wy;
  auto v = [&](int x, int y) { return value(p.at(x, y)); };
  long sum = 0;
  for (int j = 0; j < cell; ++j)
    for (int i = 0; i < cell; ++i) sum += v(x0 + i, y0 + j);
  if (fx == 0.0f && fy == 0.0f) return static_cast<float>(sum);
  const int rowIn = down ? y0 + cell : y0 - 1, rowOut = down ? y0 : y0 + cell - 1;
  const int colIn = right ? x0 + cell : x0 - 1, colOut = right ? x0 : x0 + cell - 1;
  long edge = 0, in = 0, out = 0;
  for (int i = 0; i < cell; ++i) edge += v(x0 + i, rowIn) - v(x0 + i, rowOut);
  for (int j = 0; j < cell; ++j) in += v(colIn, y0 + j), out += v(colOut, y0 + j);
  const int corner = (v(colIn, rowIn) - v(colIn, rowOut)) - (v(colOut, rowIn) - v(colOut, rowOut));
  const float across = static_cast<float>(in) - static_cast<float>(out);
  return static_cast<float>(sum) + (fy * static_cast<float>(edge) + fx * (across + fy * static_cast<float>(corner)));
}

struct SumCase {
  const char* name;
  int width, height, padding, cell;
};

// Cells that fill the plane to its right edge or stop short of it, planes
// narrower than one vector and wider than several, the largest cell for the
// running sums (16) and the first past it.
const SumCase kSumCases[] = {
    {"narrow_odd", 9, 7, 3, 2},        {"odd_cells_short_of_edge", 101, 67, 5, 7},
    {"cells_to_the_edge", 96, 45, 0, 3}, {"luma_cell_of_1080p", 257, 61, 11, 15},
    {"running_sum_limit", 130, 50, 2, 16}, {"past_the_limit", 141, 53, 7, 17},
};

const float kShifts[][2] = {
    {0.0f, 0.0f},    {2.0f, -3.0f},   {-1.0f, 1.0f},   {0.25f, 0.0f},    {0.0f, -0.75f},   {-1.3f, 0.4f},
    {0.5f, -0.5f},   {3.6f, 2.45f},   {-7.6f, -5.2f},  {-40.2f, 30.7f},  {150.5f, -0.3f},  {-0.49f, 63.51f},
};

// Whether cell (r, c) of the plane moved by (dx, dy) is edged: the codes
// it reads (its own, the row a fraction moves in, the column either side)
// span more than 16.
bool referenceEdged(const Plane& p, float dx, float dy, int cell, int r, int c) {
  const int wx = static_cast<int>(std::lround(dx)), wy = static_cast<int>(std::lround(dy));
  const bool fraction = dx != static_cast<float>(wx) || dy != static_cast<float>(wy);
  const int x0 = c * cell + wx, y0 = r * cell + wy;
  int most = 0, least = 255;
  auto read = [&](int x, int y) { most = std::max(most, p.at(x, y)), least = std::min(least, p.at(x, y)); };
  for (int x = x0 - 1; x <= x0 + cell; ++x) {
    for (int y = y0; y < y0 + cell; ++y) read(x, y);
    if (fraction) read(x, dy >= static_cast<float>(wy) ? y0 + cell : y0 - 1);
  }
  return most - least > 16;
}

TEST(CellSums, MatchAPlainSumForEveryShiftAndEdge) {
  uint32_t seed = 1;
  int gentleCells = 0, gentleEdged = 0;  // both kinds must be seen
  for (const SumCase& t : kSumCases)
    for (bool gentle : {false, true}) {
      const Plane p = gentle ? gentlePlane(t.width, t.height, t.padding, seed++)
                             : randomPlane(t.width, t.height, t.padding, seed++);
      const int cols = t.width / t.cell, rows = t.height / t.cell;
      CellSumScratch scratch;  // reused across sizes, as a worker does
      for (const auto& shift : kShifts) {
        const float dx = shift[0], dy = shift[1];
        const size_t n = static_cast<size_t>(cols * rows);
        std::vector<float> moved(n, -1.0f), still(moved), squares(moved), cubes(moved), stillSquares(moved),
            stillCubes(moved);
        std::vector<uint8_t> edged(n, 9), stillEdged(n, 9);
        sumCells(p.view(), dx, dy, t.cell, cols, rows, &scratch, moved.data(), still.data(),
                 {squares.data(), cubes.data(), edged.data()},
                 {stillSquares.data(), stillCubes.data(), stillEdged.data()});
        int wrong = 0, edgedCount = 0;
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < cols; ++c) {
            const size_t i = static_cast<size_t>(r * cols + c);
            const float want = referenceCell(p, dx, dy, t.cell, r, c);
            const float wantStill = referenceCell(p, 0.0f, 0.0f, t.cell, r, c);
            if ((moved[i] != want || still[i] != wantStill) && wrong++ < 3)
              ADD_FAILURE() << t.name << " shift " << dx << "," << dy << " cell " << r << "," << c << ": " << moved[i]
                            << " (still " << still[i] << "), want " << want << " (still " << wantStill << ")";
            // The powers where a cell is edged, moved and still.
            for (bool isStill : {false, true}) {
              const float sdx = isStill ? 0.0f : dx, sdy = isStill ? 0.0f : dy;
              const bool wantEdged = referenceEdged(p, sdx, sdy, t.cell, r, c);
              const uint8_t e = (isStill ? stillEdged : edged)[i];
              edgedCount += wantEdged;
              if (e != wantEdged) {
                if (wrong++ < 3)
                  ADD_FAILURE() << t.name << (gentle ? " gentle" : "") << " shift " << dx << "," << dy
                                << (isStill ? " still" : "") << " cell " << r << "," << c << ": edged " << int{e}
                                << ", want " << wantEdged;
                continue;
              }
              if (!e) continue;
              const float want2 = referenceCell(p, sdx, sdy, t.cell, r, c, squareOf);
              const float want3 = referenceCell(p, sdx, sdy, t.cell, r, c, cubeOf);
              const float got2 = (isStill ? stillSquares : squares)[i], got3 = (isStill ? stillCubes : cubes)[i];
              if ((got2 != want2 || got3 != want3) && wrong++ < 3)
                ADD_FAILURE() << t.name << " shift " << dx << "," << dy << (isStill ? " still" : "") << " cell " << r
                              << "," << c << ": powers " << got2 << ", " << got3 << ", want " << want2 << ", " << want3;
            }
          }
        EXPECT_EQ(wrong, 0) << t.name << " shift " << dx << "," << dy;
        if (gentle) gentleCells += 2 * static_cast<int>(n), gentleEdged += edgedCount;
      }
    }
  EXPECT_GT(gentleEdged, gentleCells / 10);
  EXPECT_LT(gentleEdged, gentleCells * 9 / 10);
}

// The powers' vector and plain arithmetic agree for every code.
TEST(CellSums, PowersOfEveryCode) {
  for (int cell : {15, 16}) {
    Plane p{256, cell, 256, {}};
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < 256; ++x) p.bytes.push_back(static_cast<uint8_t>(y % 2 ? 255 - x : x));
    CellSumScratch scratch;
    std::vector<float> sums(256 / cell), squares(sums), cubes(sums);
    std::vector<uint8_t> edged(sums.size());
    sumCells(p.view(), 0.0f, 0.0f, cell, 256 / cell, 1, &scratch, sums.data(), nullptr,
             {squares.data(), cubes.data(), edged.data()});
    for (int c = 0; c < 256 / cell; ++c) {
      ASSERT_TRUE(edged[c]) << "cell " << c;
      EXPECT_EQ(squares[c], referenceCell(p, 0.0f, 0.0f, cell, 0, c, squareOf)) << "cell " << c;
      EXPECT_EQ(cubes[c], referenceCell(p, 0.0f, 0.0f, cell, 0, c, cubeOf)) << "cell " << c;
    }
  }
  EXPECT_EQ(squareOf(255), 4064);
  EXPECT_EQ(cubeOf(255), 4048);
}

// An even plane of 255s: every cell sum at its largest, where a 16-bit sum
// wraps; a moved cell reads the edge's 255s too.
TEST(CellSums, FullCellsOnEitherSideOfTheSixteenBitLimit) {
  for (int cell : {16, 17}) {
    Plane p{cell * 5, cell * 3, cell * 5, {}};
    p.bytes.assign(static_cast<size_t>(p.stride * p.height), 255);
    CellSumScratch scratch;
    std::vector<float> out(15);
    sumCells(p.view(), -2.5f, 1.25f, cell, 5, 3, &scratch, out.data());
    for (float v : out) EXPECT_EQ(v, 255.0f * static_cast<float>(cell * cell)) << "cell " << cell;
  }
}

// An edged cell's light against its pixels' mean light, on cells an edge
// crosses at every share of the cell, with noise, and on textured ones: the
// light of the mean code is up to 20% off on such cells; the cubic must be
// within 1/400 of full light (twice its largest departure from the
// transfer), in either luma range.
TEST(CellSums, EdgedCellLightIsItsPixelsMeanLight) {
  for (bool fullRange : {true, false}) {
    const float* light = lumaToLinear(fullRange);
    const int lowest = fullRange ? 0 : 16, highest = fullRange ? 255 : 235;
    const LightCubic f = fitLightCubic(light, lowest, highest);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> any(lowest, highest), noise(-3, 3);
    double worst = 0.0;
    for (int trial = 0; trial < 3000; ++trial) {
      const int a = any(random), b = any(random), covered = trial % 226;
      const bool textured = trial % 7 == 0;
      double sum = 0.0, squares = 0.0, cubes = 0.0, exact = 0.0;
      for (int i = 0; i < 225; ++i) {
        const int code = std::clamp(textured ? any(random) : (i < covered ? b : a) + noise(random), lowest, highest);
        sum += code, squares += squareOf(code), cubes += cubeOf(code), exact += light[code];
      }
      exact /= 225.0;
      const double error = std::fabs(edgedCellLight(f, sum, squares, cubes, 225.0) - exact);
      if (error > worst) worst = error;
    }
    EXPECT_LE(worst, 1.0 / 400.0) << (fullRange ? "full range" : "limited range");
    // A cell of one code: that code's light.
    for (int code = lowest; code <= highest; ++code)
      EXPECT_NEAR(edgedCellLight(f, 225.0 * code, 225.0 * squareOf(code), 225.0 * cubeOf(code), 225.0), light[code],
                  1e-6)
          << "code " << code;
  }
}

long halfUp(double v) {
  const long whole = static_cast<long>(v);
  return v - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

TEST(CellSums, StoredLumaCodesMatchTheirDoubleMaths) {
  // Sums of 15 x 15 cells: whole ones, fractional ones, those landing on a
  // half code times 64 exactly, and those past either end of the range.
  std::vector<float> sums;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> any(-500.0f, 60000.0f);
  for (int i = 0; i <= 57375; i += 7) sums.push_back(static_cast<float>(i));
  for (int i = 0; i < 20000; ++i) sums.push_back(any(random));
  for (int code = 0; code < 256 * 64; code += 3) sums.push_back((static_cast<float>(code) + 0.5f) * 225.0f / 64.0f);
  sums.push_back(-0.0f);
  sums.push_back(1e9f);
  for (bool fullRange : {true, false}) {
    const double scale = fullRange ? 1.0 : 255.0 / 219.0, offset = fullRange ? 0.0 : 16.0;
    // An odd count: the last cells past the vectors' groups of four.
    for (size_t n : {sums.size(), sums.size() - 3}) {
      std::vector<uint16_t> codes(n, 0xFFFF);
      storedLumaCodes(sums.data(), n, 225.0, offset, scale, codes.data());
      int wrong = 0;
      for (size_t i = 0; i < n; ++i) {
        const double code = std::clamp((sums[i] / 225.0 - offset) * scale, 0.0, 255.0);
        const auto want = static_cast<uint16_t>(halfUp(code * 64.0));
        if (codes[i] != want && wrong++ < 3) ADD_FAILURE() << "sum " << sums[i] << ": " << codes[i] << ", want " << want;
      }
      EXPECT_EQ(wrong, 0) << (fullRange ? "full range" : "limited range") << ", " << n << " cells";
    }
  }
}

}  // namespace
