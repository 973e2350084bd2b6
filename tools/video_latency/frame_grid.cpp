#include "frame_grid.h"

#include "cell_sums.h"
#include "frame_sampler.h"
#include "frame_stages.h"
#include "video_reader.h"
#include "work_threads.h"
#include "yuv_planes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <mutex>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kLumaColumns = 128;
constexpr int kLumaScale = 64;  // stored mean luma code times this
// An edged cell stores its light instead, in 1/32767 of full light, marked
// by the top bit (mean codes stay below it).
constexpr uint16_t kEdgedMark = 0x8000;
constexpr double kEdgedScale = 32767.0;

// std::lround of a value from 0 up, halves away from zero alike, without
// the library call: a frame has some 25,000 cells to round, and the call
// cost a sixth of summing them.
long roundedUp(double v) {
  const long whole = static_cast<long>(v);
  return v - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// fn(first, end) over [0, n) in a few even chunks on threads of their own:
// the grid's statistics and its reading after the decode, which the user
// waits for as for the decode itself.
template <typename Fn>
void inChunks(size_t n, const Fn& fn) {
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(usableCores()), 1, 8);
  const size_t chunk = (n + threads - 1) / threads;
  if (chunk == 0) return fn(0, 0);
  runEach((n + chunk - 1) / chunk, static_cast<int>(threads),
          [&](size_t k) { fn(k * chunk, std::min(n, (k + 1) * chunk)); });
}

void chooseCells(int width, int height, FrameGrid* g) {
  g->lumaCell = std::max(1, (width + kLumaColumns - 1) / kLumaColumns);
  g->colourCell = 2 * g->lumaCell;
  g->colourCols = width / g->colourCell;
  g->colourRows = height / g->colourCell;
  g->lumaCols = 2 * g->colourCols;
  g->lumaRows = 2 * g->colourRows;
}

// Linear light of a stored luma value (code times kLumaScale).
struct StoredLumaTable {
  std::vector<float> light;
  StoredLumaTable() : light(256 * kLumaScale + 1) {
    for (size_t i = 0; i < light.size(); ++i) {
      const double c = static_cast<double>(i) / kLumaScale / 255.0;
      light[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
  }
};

const StoredLumaTable kStoredLuma;

// A luma cell's linear light, from its stored value.
float cellLight(uint16_t stored) {
  return stored & kEdgedMark ? static_cast<float>((stored & ~kEdgedMark) / kEdgedScale) : kStoredLuma.light[stored];
}

// Each luma range's light as the cubic in code an edged cell is summed for:
// within 0.25% of full light of the transfer, and the cell's light the sum
// of its pixels' light, wherever an edge lies inside it.
const LightCubic& lightCubic(bool fullRange) {
  static const LightCubic full = fitLightCubic(lumaToLinear(true), 0, 255),
                          limited = fitLightCubic(lumaToLinear(false), 16, 235);
  return fullRange ? full : limited;
}

struct GridFiller {
  FrameSampler sampler;
  std::vector<uint8_t> gray, rgb, channel;
  CellSumScratch scratch;
  std::vector<float> lumaSums, stillSums, uSums, vSums, colourSums[3];
  std::vector<float> squares, cubes, stillSquares, stillCubes;
  std::vector<uint8_t> edged, stillEdged;

  // The luma cells' sums, their powers where they are edged, moved by the
  // shake and still.
  void sumLuma(const BytePlane& plane, const FrameShake& shake, const FrameGrid* g) {
    const size_t cells = g->lumaCells();
    for (std::vector<float>* v : {&lumaSums, &stillSums, &squares, &cubes, &stillSquares, &stillCubes})
      v->resize(cells);
    edged.resize(cells);
    stillEdged.resize(cells);
    sumCells(plane, shake.dx, shake.dy, g->lumaCell, g->lumaCols, g->lumaRows, &scratch, lumaSums.data(),
             stillSums.data(), {squares.data(), cubes.data(), edged.data()},
             {stillSquares.data(), stillCubes.data(), stillEdged.data()});
  }

  // The edged cells' light over their stored mean codes.
  void storeEdged(const FrameGrid* g, bool fullRange, const FrameGrid::Cells& out) {
    const LightCubic& f = lightCubic(fullRange);
    const double count = static_cast<double>(g->lumaCell) * g->lumaCell;
    auto stored = [&](double light) {
      return static_cast<uint16_t>(kEdgedMark | roundedUp(std::clamp(light, 0.0, 1.0) * kEdgedScale));
    };
    for (size_t i = 0; i < g->lumaCells(); ++i) {
      if (edged[i]) out.luma[i] = stored(edgedCellLight(f, lumaSums[i], squares[i], cubes[i], count));
      if (stillEdged[i])
        out.stillLuma[i] = stored(edgedCellLight(f, stillSums[i], stillSquares[i], stillCubes[i], count));
    }
  }

  // The frame's cells where the shake moved the first frame's picture.
  bool add(const AVFrame* frame, int width, int height, const FrameShake& shake, const FrameGrid* g,
           const FrameGrid::Cells& out) {
    const size_t lumaCells = g->lumaCells(), colourCells = g->colourCells();
    lumaSums.resize(lumaCells);
    const double lumaCount = static_cast<double>(g->lumaCell) * g->lumaCell;
    YuvPlanes p;
    if (!yuvPlanesOf(frame, &p) || p.width != width || p.height != height) return convert(frame, shake, g, out);
    const int chromaCell = g->colourCell >> p.chromaShiftX;
    const int chromaRows = g->colourCell >> p.chromaShiftY;
    if (chromaCell != chromaRows || chromaCell <= 0) return convert(frame, shake, g, out);
    // In place: luma cells from the Y plane, colour from their means and the chroma planes.
    sumLuma({p.y, p.yStride, p.width, p.height}, shake, g);
    uSums.resize(colourCells);
    vSums.resize(colourCells);
    const int chromaWidth = (p.width + (1 << p.chromaShiftX) - 1) >> p.chromaShiftX;
    const int chromaHeight = (p.height + (1 << p.chromaShiftY) - 1) >> p.chromaShiftY;
    // Colour only finds and reads the lens, evenly lit inside: whole pixels do.
    const float cdx = std::round(shake.dx / static_cast<float>(1 << p.chromaShiftX));
    const float cdy = std::round(shake.dy / static_cast<float>(1 << p.chromaShiftY));
    sumCells({p.u, p.uStride, chromaWidth, chromaHeight}, cdx, cdy, chromaCell, g->colourCols, g->colourRows,
             &scratch, uSums.data());
    sumCells({p.v, p.vStride, chromaWidth, chromaHeight}, cdx, cdy, chromaCell, g->colourCols, g->colourRows,
             &scratch, vSums.data());
    const double chromaCount = static_cast<double>(chromaCell) * chromaCell;
    const double yCount = 4.0 * lumaCount;
    for (int r = 0; r < g->colourRows; ++r) {
      const float* top = &lumaSums[static_cast<size_t>(2 * r * g->lumaCols)];
      const float* bottom = top + g->lumaCols;
      for (int c = 0; c < g->colourCols; ++c) {
        const size_t i = static_cast<size_t>(r * g->colourCols + c);
        double y = 0.0;
        for (const float* row : {top, bottom})
          for (int dc = 0; dc < 2; ++dc) y += row[2 * c + dc];
        double rgbCodes[3];
        rgbCodesOf(p, y / yCount, uSums[i] / chromaCount, vSums[i] / chromaCount, rgbCodes);
        for (size_t k = 0; k < 3; ++k)
          out.colour[3 * i + k] = static_cast<uint8_t>(roundedUp(std::clamp(rgbCodes[k], 0.0, 255.0)));
      }
    }
    const double lumaScale = p.fullRange ? 1.0 : 255.0 / 219.0, lumaOffset = p.fullRange ? 0.0 : 16.0;
    storedLumaCodes(lumaSums.data(), lumaCells, lumaCount, lumaOffset, lumaScale, out.luma);
    storedLumaCodes(stillSums.data(), lumaCells, lumaCount, lumaOffset, lumaScale, out.stillLuma);
    storeEdged(g, p.fullRange, out);
    return true;
  }

  // Any other pixel format: the whole frame converted at full resolution, then summed.
  bool convert(const AVFrame* frame, const FrameShake& shake, const FrameGrid* g, const FrameGrid::Cells& out) {
    const Rect whole{0, 0, frame->width, frame->height};
    if (!sampler.crop(frame, whole, PixelKind::Gray, &gray) || !sampler.crop(frame, whole, PixelKind::Rgb, &rgb))
      return false;
    const size_t lumaCells = g->lumaCells(), colourCells = g->colourCells();
    const double lumaCount = static_cast<double>(g->lumaCell) * g->lumaCell;
    sumLuma({gray.data(), whole.w, whole.w, whole.h}, shake, g);
    storedLumaCodes(lumaSums.data(), lumaCells, lumaCount, 0.0, 1.0, out.luma);
    storedLumaCodes(stillSums.data(), lumaCells, lumaCount, 0.0, 1.0, out.stillLuma);
    storeEdged(g, true, out);
    const double colourCount = static_cast<double>(g->colourCell) * g->colourCell;
    const size_t pixels = static_cast<size_t>(whole.w) * static_cast<size_t>(whole.h);
    channel.resize(pixels);
    for (size_t k = 0; k < 3; ++k) {
      for (size_t i = 0; i < pixels; ++i) channel[i] = rgb[3 * i + k];
      colourSums[k].resize(colourCells);
      sumCells({channel.data(), whole.w, whole.w, whole.h}, shake.dx, shake.dy, g->colourCell, g->colourCols,
               g->colourRows, &scratch, colourSums[k].data());
      for (size_t i = 0; i < colourCells; ++i)
        out.colour[3 * i + k] = static_cast<uint8_t>(roundedUp(std::clamp(colourSums[k][i] / colourCount, 0.0, 255.0)));
    }
    return true;
  }
};

}  // namespace

FrameGrid::Cells FrameGrid::cellsOf(size_t frame) const {
  unsigned char* block = blocks_[frame / kFramesPerBlock].get() + (frame % kFramesPerBlock) * frameBytes_;
  const size_t lumaBytes = lumaCells() * sizeof(uint16_t);
  return {reinterpret_cast<uint16_t*>(block), reinterpret_cast<uint16_t*>(block + lumaBytes), block + 2 * lumaBytes};
}

void FrameGrid::reserveFrame(size_t frame) {
  if (frameBytes_ == 0) frameBytes_ = 2 * lumaCells() * sizeof(uint16_t) + ((3 * colourCells() + 1) & ~size_t{1});
  // Not cleared: every byte is written by the frame's reading.
  while (blocks_.size() <= frame / kFramesPerBlock)
    blocks_.emplace_back(new unsigned char[kFramesPerBlock * frameBytes_]);
}

bool recordGrid(const std::string& path, int threads, FrameGrid* grid, Recording* out, std::string* error) {
  VideoReader reader;
  if (!openRecording(path, threads, &reader, out, error)) return false;
  *grid = FrameGrid{};
  chooseCells(out->width, out->height, grid);
  // The regions are not known yet, so the shake's patches may fall on them
  // (the median of all decides).
  std::mutex fillers;
  std::vector<std::unique_ptr<GridFiller>> idle;
  FrameStages stages;
  // The cells' places, found on this thread as the blocks' list grows; a
  // deque, so that each frame's entry stays where its worker reads it.
  std::deque<FrameGrid::Cells> places;
  stages.prepare = [&](size_t index) -> void* {
    grid->reserveFrame(index);
    return &places.emplace_back(grid->cellsOf(index));
  };
  stages.read = [&](const AVFrame* frame, const FrameShake& shake, void* storage) {
    // Each worker its own filler, kept for the next frame.
    std::unique_ptr<GridFiller> filler;
    {
      std::lock_guard<std::mutex> lock(fillers);
      if (!idle.empty()) filler = std::move(idle.back()), idle.pop_back();
    }
    if (!filler) filler = std::make_unique<GridFiller>();
    const bool ok =
        filler->add(frame, out->width, out->height, shake, grid, *static_cast<const FrameGrid::Cells*>(storage));
    std::lock_guard<std::mutex> lock(fillers);
    idle.push_back(std::move(filler));
    return ok;
  };
  if (!decodeInStages(&reader, path, stages, out, error)) return false;
  grid->frames = out->time.size();
  return true;
}

GridStats statsOf(const FrameGrid& grid) {
  GridStats g;
  g.cols = grid.colourCols;
  g.rows = grid.colourRows;
  g.width = g.cols * grid.colourCell;
  g.height = g.rows * grid.colourCell;
  const size_t cells = static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows);
  g.redPeak.assign(cells, 0.0f);
  g.greenPeak.assign(cells, 0.0f);
  g.motion.assign(cells, 0.0f);
  float linear[256];
  for (int c = 0; c < 256; ++c) linear[c] = linearFromCode(static_cast<uint8_t>(c));
  // Each chunk of cells through all the frames, in order.
  inChunks(cells, [&](size_t first, size_t end) {
    std::vector<float> lastLuma(end - first, 0.0f);
    for (size_t f = 0; f < grid.frames; ++f) {
      const uint8_t* rgb = grid.colourOf(f);
      for (size_t i = first; i < end; ++i) {
        const uint8_t* p = &rgb[i * 3];
        const float r = linear[p[0]], gr = linear[p[1]], b = linear[p[2]];
        g.redPeak[i] = std::max(g.redPeak[i], r - std::max(gr, b));
        g.greenPeak[i] = std::max(g.greenPeak[i], gr - std::max(r, b));
        const float luma = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        float& last = lastLuma[i - first];
        if (f > 0) g.motion[i] += (luma - last) * (luma - last);
        last = luma;
      }
    }
  });
  return g;
}

void measureFromGrid(const FrameGrid& grid, Rect lens, Rect controller, Recording* out) {
  // The controller region out to whole luma cells.
  const int cell = grid.lumaCell;
  const int c0 = controller.x / cell, r0 = controller.y / cell;
  const int c1 = std::min(grid.lumaCols, (controller.x + controller.w + cell - 1) / cell);
  const int r1 = std::min(grid.lumaRows, (controller.y + controller.h + cell - 1) / cell);
  out->lens = lens;
  out->controller = {c0 * cell, r0 * cell, (c1 - c0) * cell, (r1 - r0) * cell};
  out->blockSize = cell;
  out->blockCols = c1 - c0;
  out->blockRows = r1 - r0;
  // The lens: colour cells wholly inside it (at least the one at its centre).
  std::vector<size_t> lensCells;
  const int cc = grid.colourCell;
  for (int r = 0; r < grid.colourRows; ++r)
    for (int c = 0; c < grid.colourCols; ++c)
      if (c * cc >= lens.x && r * cc >= lens.y && (c + 1) * cc <= lens.x + lens.w && (r + 1) * cc <= lens.y + lens.h)
        lensCells.push_back(static_cast<size_t>(r * grid.colourCols + c));
  if (lensCells.empty()) {
    const int c = std::min(grid.colourCols - 1, (lens.x + lens.w / 2) / cc);
    const int r = std::min(grid.colourRows - 1, (lens.y + lens.h / 2) / cc);
    lensCells.push_back(static_cast<size_t>(r * grid.colourCols + c));
  }
  // The lens as blocks too: the luma cells wholly inside it.
  const int l0 = (lens.x + cell - 1) / cell, t0 = (lens.y + cell - 1) / cell;
  const int l1 = std::max(l0, std::min(grid.lumaCols, (lens.x + lens.w) / cell));
  const int t1 = std::max(t0, std::min(grid.lumaRows, (lens.y + lens.h) / cell));
  out->lensArea = {l0 * cell, t0 * cell, (l1 - l0) * cell, (t1 - t0) * cell};
  out->lensBlockSize = cell;
  out->lensBlockCols = l1 - l0;
  out->lensBlockRows = t1 - t0;
  const size_t lensPer = out->lensBlocksPerFrame();
  out->lensBlocks.assign(grid.frames * lensPer, 0);
  const size_t per = out->blocksPerFrame();
  out->lensLight.assign(grid.frames, Linear{});
  out->blocks.assign(grid.frames * per, 0);
  out->stillBlocks.assign(grid.frames * per, 0);
  float linear[256];
  for (int c = 0; c < 256; ++c) linear[c] = linearFromCode(static_cast<uint8_t>(c));
  inChunks(grid.frames, [&](size_t first, size_t end) {
    for (size_t f = first; f < end; ++f) {
      const uint8_t* rgb = grid.colourOf(f);
      double sum[3] = {0, 0, 0};
      for (size_t i : lensCells)
        for (size_t k = 0; k < 3; ++k) sum[k] += linear[rgb[3 * i + k]];
      // Divided by the exposure's gain, as the shake tracker saw it.
      const double n = static_cast<double>(lensCells.size()) * (f < out->shake.size() ? out->shake[f].gain : 1.0f);
      out->lensLight[f] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                           static_cast<float>(sum[2] / n)};
      const float gain = f < out->shake.size() ? out->shake[f].gain : 1.0f;
      const uint16_t* luma = grid.lumaOf(f);
      const uint16_t* still = grid.stillLumaOf(f);
      uint16_t* blocks = out->blocks.data() + f * per;
      uint16_t* stillBlocks = out->stillBlocks.data() + f * per;
      for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
          const size_t i = static_cast<size_t>(r * grid.lumaCols + c);
          const float light = cellLight(luma[i]) / gain;
          *blocks++ = static_cast<uint16_t>(roundedUp(std::clamp(light * (255.0f * kBlockScale), 0.0f, 65535.0f)));
          *stillBlocks++ = static_cast<uint16_t>(roundedUp(cellLight(still[i]) * (255.0f * kBlockScale)));
        }
      uint16_t* lensBlocks = out->lensBlocks.data() + f * lensPer;
      for (int r = t0; r < t1; ++r)
        for (int c = l0; c < l1; ++c)
          *lensBlocks++ = static_cast<uint16_t>(
              roundedUp(cellLight(luma[static_cast<size_t>(r * grid.lumaCols + c)]) * (255.0f * kBlockScale)));
    }
  });
}
