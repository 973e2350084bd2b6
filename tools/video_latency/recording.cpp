#include "recording.h"

#include "frame_sampler.h"
#include "frame_stages.h"
#include "video_reader.h"
#include "yuv_planes.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kMaxBlocksPerSide = 32;
constexpr int kMaxLensBlocksPerSide = 40;

}  // namespace

void chooseBlocks(Rect controller, Recording* out) {
  const int side = std::max(controller.w, controller.h);
  out->blockSize = std::max(1, (side + kMaxBlocksPerSide - 1) / kMaxBlocksPerSide);
  out->blockCols = (controller.w + out->blockSize - 1) / out->blockSize;
  out->blockRows = (controller.h + out->blockSize - 1) / out->blockSize;
}

void chooseLensBlocks(Rect lens, Recording* out) {
  const int side = std::max(lens.w, lens.h);
  out->lensBlockSize = std::max(1, (side + kMaxLensBlocksPerSide - 1) / kMaxLensBlocksPerSide);
  out->lensBlockCols = lens.w / out->lensBlockSize;
  out->lensBlockRows = lens.h / out->lensBlockSize;
  out->lensArea = {lens.x, lens.y, out->lensBlockCols * out->lensBlockSize, out->lensBlockRows * out->lensBlockSize};
}

Linear meanLight(const std::vector<uint8_t>& rgb) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    for (size_t c = 0; c < 3; ++c) sum[c] += static_cast<double>(linearFromCode(rgb[i + c]));
  const double n = std::max<double>(1.0, static_cast<double>(rgb.size() / 3));
  return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
}

namespace {

// Blocks up to this many pixels a side are read between pixels with cubic
// weights; larger ones along straight lines.
constexpr int kMaxCubicBlock = 4;

// Keys' cubic weights for the pixels at -1, 0, 1 and 2 of a point t of the way
// from pixel 0 to 1: unlike a straight line between two pixels, they blur a
// sharp edge alike whatever the fraction, so a picture moved by a wandering
// fraction of a pixel does not seem to change.
void cubicWeights(float t, float w[4]) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
  w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
  w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

// Each block's sum of value(x) over its pixels of one row (w pixels, the
// last block cut short), into sums[0..cols). Every block's sum runs left to
// right from zero as a loop over its own pixels would; the blocks are
// stepped side by side so that their additions do not wait on one another.
template <typename Value>
void rowBlockSums(Value value, int w, int blockSize, int cols, float* sums) {
  const int full = std::min(cols, w / blockSize);
  std::fill(sums, sums + cols, 0.0f);
  for (int k = 0; k < blockSize; ++k)
    for (int bx = 0; bx < full; ++bx) sums[bx] += value(bx * blockSize + k);
  for (int bx = full; bx < cols; ++bx)
    for (int x = bx * blockSize; x < std::min(w, (bx + 1) * blockSize); ++x) sums[bx] += value(x);
}

// The light of the n pixels of a row from x0 on, the frame's edge pixel
// repeated beyond it.
void lightOfRow(const uint8_t* row, int x0, int n, int width, const float* toLinear, float* out) {
  if (x0 >= 0 && x0 + n <= width) {
    const uint8_t* from = row + x0;
    for (int x = 0; x < n; ++x) out[x] = toLinear[from[x]];
    return;
  }
  for (int x = 0; x < n; ++x) out[x] = toLinear[row[std::clamp(x0 + x, 0, width - 1)]];
}

}  // namespace

bool averageShiftedBlocks(const GrayView& f, Rect r, const FrameShake& shake, const float* toLinear, int blockSize,
                          int cols, int rows, uint16_t* out, uint16_t* stillOut) {
  const SplitShift sx = splitShift(shake.dx), sy = splitShift(shake.dy);
  float wx[4], wy[4];
  cubicWeights(sx.part, wx);
  cubicWeights(sy.part, wy);
  const bool moved = sx.part != 0.0f || sy.part != 0.0f;
  std::vector<float> sums(static_cast<size_t>(cols) * static_cast<size_t>(rows), 0.0f);
  const Rect whole{r.x + sx.whole, r.y + sy.whole, r.w, r.h};
  const bool direct = !moved && rectInside(whole, f.width, f.height);
  const bool boxed = moved && blockSize > kMaxCubicBlock;
  bool still = false;
  std::vector<float> stillSums;
  if (boxed) {
    // Large blocks: the light between pixels along straight lines, summed
    // per block from the whole-pixel sums and the rows and columns just past
    // each block (what a fraction of a pixel moves in); an edge's blur that
    // varies with the fraction stays within one pixel of a block many wide.
    const size_t w1 = static_cast<size_t>(r.w) + 1;
    std::vector<float> line(w1), rowSums(static_cast<size_t>(cols));
    std::vector<float> across(sums.size(), 0.0f), first(sums.size() * 3, 0.0f), last(sums.size() * 3, 0.0f);
    // Moved by less than a pixel either way, the region where it lies is
    // among these rows and columns: its still blocks are summed from them,
    // as the pixels' light summed as they are.
    still = stillOut != nullptr && sx.whole >= -1 && sx.whole <= 0 && sy.whole >= -1 && sy.whole <= 0 &&
            rectInside(r, f.width, f.height);
    std::vector<float> stillRowSums(still ? static_cast<size_t>(cols) : 0);
    if (still) stillSums.assign(sums.size(), 0.0f);
    for (int y = 0; y <= r.h; ++y) {
      const int sourceRow = std::clamp(r.y + sy.whole + y, 0, f.height - 1);
      const uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(sourceRow) * f.stride;
      lightOfRow(row, r.x + sx.whole, r.w + 1, f.width, toLinear, line.data());
      rowBlockSums([&](int x) { return line[static_cast<size_t>(x)]; }, r.w, blockSize, cols, rowSums.data());
      const int stillY = y + sy.whole;
      if (still && stillY >= 0 && stillY < r.h) {
        const float* stillLine = line.data() - sx.whole;
        if (sx.whole != 0)
          rowBlockSums([&](int x) { return stillLine[x]; }, r.w, blockSize, cols, stillRowSums.data());
        const float* from = sx.whole != 0 ? stillRowSums.data() : rowSums.data();
        float* blockRow = stillSums.data() + static_cast<size_t>(stillY / blockSize) * static_cast<size_t>(cols);
        for (int bx = 0; bx < cols; ++bx) blockRow[bx] += from[bx];
      }
      for (int bx = 0; bx < cols; ++bx) {
        const int x0 = bx * blockSize, x1 = std::min(r.w, x0 + blockSize);
        const float sum = rowSums[static_cast<size_t>(bx)];
        const float a = line[static_cast<size_t>(x0)], b = line[static_cast<size_t>(x1)];
        // Row y holds, for the block row it starts, its first row; for the one it ends, the row past it.
        const int by = y / blockSize;
        if (y < r.h) {
          const size_t i = static_cast<size_t>(by * cols + bx);
          sums[i] += sum;
          across[i] += b - a;
          if (y % blockSize == 0) first[3 * i] = sum, first[3 * i + 1] = a, first[3 * i + 2] = b;
        }
        const int ending = y % blockSize == 0 ? by - 1 : (y == r.h ? by : -1);
        if (ending >= 0 && ending < rows) {
          const size_t i = static_cast<size_t>(ending * cols + bx);
          last[3 * i] = sum, last[3 * i + 1] = a, last[3 * i + 2] = b;
        }
      }
    }
    for (size_t i = 0; i < sums.size(); ++i)
      sums[i] += sx.part * across[i] + sy.part * (last[3 * i] - first[3 * i]) +
                 sx.part * sy.part * ((last[3 * i + 2] - last[3 * i + 1]) - (first[3 * i + 2] - first[3 * i + 1]));
  }
  if (direct) {
    // Whole pixels inside the frame: the pixels' light summed as they are.
    std::vector<float> line(static_cast<size_t>(r.w)), rowSums(static_cast<size_t>(cols));
    for (int y = 0; y < r.h; ++y) {
      const uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(whole.y + y) * f.stride;
      float* blockRow = sums.data() + static_cast<size_t>(y / blockSize) * static_cast<size_t>(cols);
      lightOfRow(row, whole.x, r.w, f.width, toLinear, line.data());
      rowBlockSums([&](int x) { return line[static_cast<size_t>(x)]; }, r.w, blockSize, cols, rowSums.data());
      for (int bx = 0; bx < cols; ++bx) blockRow[bx] += rowSums[static_cast<size_t>(bx)];
    }
  }
  const size_t w = static_cast<size_t>(r.w);
  const bool cubic = !direct && !boxed;
  std::vector<float> line(cubic ? w + 3 : 0);
  // The last four rows moved along x, for the pass along y.
  std::vector<std::vector<float>> along(cubic ? 4 : 0, std::vector<float>(w));
  for (int y = -1; y <= r.h + 1 && cubic; ++y) {
    const int sourceRow = std::clamp(r.y + sy.whole + y, 0, f.height - 1);
    const uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(sourceRow) * f.stride;
    lightOfRow(row, r.x + sx.whole - 1, r.w + 3, f.width, toLinear, line.data());
    std::vector<float>& here = along[static_cast<size_t>((y + 1) % 4)];
    for (size_t x = 0; x < w; ++x)
      here[x] = moved ? wx[0] * line[x] + wx[1] * line[x + 1] + wx[2] * line[x + 2] + wx[3] * line[x + 3] : line[x + 1];
    // Row y - 1 of the region has its four rows along x now.
    const int done = y - 2;
    if (done < 0 || done >= r.h) continue;
    const std::vector<float>* k[4];
    for (int j = 0; j < 4; ++j) k[j] = &along[static_cast<size_t>((done + j) % 4)];
    float* blockRow = sums.data() + static_cast<size_t>(done / blockSize) * static_cast<size_t>(cols);
    for (size_t x = 0; x < w; ++x) {
      const float v = moved ? wy[0] * (*k[0])[x] + wy[1] * (*k[1])[x] + wy[2] * (*k[2])[x] + wy[3] * (*k[3])[x]
                            : (*k[1])[x];
      blockRow[x / static_cast<size_t>(blockSize)] += v;
    }
  }
  auto toCodes = [&](const std::vector<float>& from, float gain, uint16_t* to) {
    for (int by = 0; by < rows; ++by)
      for (int bx = 0; bx < cols; ++bx) {
        const int bw = std::min(r.w, (bx + 1) * blockSize) - bx * blockSize;
        const int bh = std::min(r.h, (by + 1) * blockSize) - by * blockSize;
        const float mean = from[static_cast<size_t>(by * cols + bx)] / static_cast<float>(bw * bh) / gain;
        to[by * cols + bx] = static_cast<uint16_t>(std::clamp(std::lround(mean * (255.0f * kBlockScale)), 0L, 65535L));
      }
  };
  toCodes(sums, shake.gain > 0.0f ? shake.gain : 1.0f, out);
  if (still) toCodes(stillSums, 1.0f, stillOut);
  return still;
}

Rect shiftedRect(Rect r, const FrameShake& shake, int width, int height) {
  r.x = std::clamp(r.x + static_cast<int>(std::lround(shake.dx)), 0, std::max(0, width - r.w));
  r.y = std::clamp(r.y + static_cast<int>(std::lround(shake.dy)), 0, std::max(0, height - r.h));
  return r;
}

bool openRecording(const std::string& path, int threads, VideoReader* reader, Recording* out, std::string* error) {
  if (!reader->open(path, threads, error)) return false;
  *out = Recording{};
  out->path = path;
  out->codec = reader->codecName();
  out->width = reader->width();
  out->height = reader->height();
  out->timeQuantum = reader->timeBaseSeconds();
  return true;
}

namespace {

// A frame's reading of the regions, by a worker.
struct RegionReading {
  Linear lens{};
  std::vector<uint16_t> blocks, stillBlocks, lensBlocks;
};

// What a worker converts with, kept for its next frame.
struct RegionReader {
  FrameSampler sampler;
  std::vector<uint8_t> rgb, gray;
};

}  // namespace

bool recordVideo(const std::string& path, Rect lens, Rect controller, int threads, Recording* out,
                 std::string* error) {
  VideoReader reader;
  if (!openRecording(path, threads, &reader, out, error)) return false;
  out->lens = lens;
  out->controller = controller;
  chooseBlocks(controller, out);
  chooseLensBlocks(lens, out);
  const size_t per = out->blocksPerFrame();
  const size_t lensPer = out->lensBlocksPerFrame();

  std::deque<RegionReading> readings;
  std::mutex readers;
  std::vector<std::unique_ptr<RegionReader>> idle;
  FrameStages stages;
  stages.avoid = {lens, controller};
  stages.prepare = [&](size_t) -> void* { return &readings.emplace_back(); };
  stages.read = [&](const AVFrame* frame, const FrameShake& shake, void* storage) {
    std::unique_ptr<RegionReader> r;
    {
      std::lock_guard<std::mutex> lock(readers);
      if (!idle.empty()) r = std::move(idle.back()), idle.pop_back();
    }
    if (!r) r = std::make_unique<RegionReader>();
    RegionReading* reading = static_cast<RegionReading*>(storage);
    reading->blocks.resize(per);
    reading->stillBlocks.resize(per);
    reading->lensBlocks.resize(lensPer);
    // Planar YUV is read in place; any other format is converted.
    YuvPlanes planes;
    const bool direct = yuvPlanesOf(frame, &planes) && rectInside(lens, planes.width, planes.height) &&
                        rectInside(controller, planes.width, planes.height);
    GrayView view;
    const float* toLinear = lumaToLinear(true);
    bool ok = true;
    if (direct) {
      view = {planes.y, planes.yStride, planes.width, planes.height};
      toLinear = lumaToLinear(planes.fullRange);
    } else {
      ok = r->sampler.crop(frame, {0, 0, frame->width, frame->height}, PixelKind::Gray, &r->gray);
      view = {r->gray.data(), frame->width, frame->width, frame->height};
    }
    // The regions followed with the camera's shake.
    const Rect movedLens = shiftedRect(lens, shake, view.width, view.height);
    if (ok && direct) {
      reading->lens = meanLightOf(planes, movedLens);
    } else if (ok) {
      ok = r->sampler.crop(frame, movedLens, PixelKind::Rgb, &r->rgb);
      if (ok) reading->lens = meanLight(r->rgb);
    }
    if (ok) {
      for (float& c : reading->lens) c /= shake.gain;
      if (!averageShiftedBlocks(view, controller, shake, toLinear, out->blockSize, out->blockCols, out->blockRows,
                                reading->blocks.data(), reading->stillBlocks.data()))
        averageShiftedBlocks(view, controller, FrameShake{}, toLinear, out->blockSize, out->blockCols,
                             out->blockRows, reading->stillBlocks.data());
      // The marker's blocks move with the lens, by whole pixels.
      FrameShake lensShake;
      lensShake.gain = shake.gain;
      averageShiftedBlocks(view, shiftedRect(out->lensArea, shake, view.width, view.height), lensShake, toLinear,
                           out->lensBlockSize, out->lensBlockCols, out->lensBlockRows, reading->lensBlocks.data());
    }
    std::lock_guard<std::mutex> lock(readers);
    idle.push_back(std::move(r));
    return ok;
  };
  if (!decodeInStages(&reader, path, stages, out, error)) return false;
  out->blocks.reserve(readings.size() * per);
  out->stillBlocks.reserve(readings.size() * per);
  out->lensBlocks.reserve(readings.size() * lensPer);
  for (const RegionReading& r : readings) {
    out->lensBlocks.insert(out->lensBlocks.end(), r.lensBlocks.begin(), r.lensBlocks.end());
    out->lensLight.push_back(r.lens);
    out->blocks.insert(out->blocks.end(), r.blocks.begin(), r.blocks.end());
    out->stillBlocks.insert(out->stillBlocks.end(), r.stillBlocks.begin(), r.stillBlocks.end());
  }
  return true;
}
