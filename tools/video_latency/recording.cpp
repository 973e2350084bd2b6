#include "recording.h"

#include "frame_sampler.h"
#include "video_reader.h"
#include "yuv_planes.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kMaxBlocksPerSide = 32;

}  // namespace

void chooseBlocks(Rect controller, Recording* out) {
  const int side = std::max(controller.w, controller.h);
  out->blockSize = std::max(1, (side + kMaxBlocksPerSide - 1) / kMaxBlocksPerSide);
  out->blockCols = (controller.w + out->blockSize - 1) / out->blockSize;
  out->blockRows = (controller.h + out->blockSize - 1) / out->blockSize;
}

Linear meanLight(const std::vector<uint8_t>& rgb) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    for (size_t c = 0; c < 3; ++c) sum[c] += static_cast<double>(linearFromCode(rgb[i + c]));
  const double n = std::max<double>(1.0, static_cast<double>(rgb.size() / 3));
  return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
}

namespace {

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

}  // namespace

void averageShiftedBlocks(const GrayView& f, Rect r, const FrameShake& shake, const float* toLinear, int blockSize,
                          int cols, int rows, uint16_t* out) {
  const SplitShift sx = splitShift(shake.dx), sy = splitShift(shake.dy);
  float wx[4], wy[4];
  cubicWeights(sx.part, wx);
  cubicWeights(sy.part, wy);
  const bool moved = sx.part != 0.0f || sy.part != 0.0f;
  std::vector<float> sums(static_cast<size_t>(cols) * static_cast<size_t>(rows), 0.0f);
  const size_t w = static_cast<size_t>(r.w);
  std::vector<float> line(w + 3);
  // The last four rows moved along x, for the pass along y.
  std::vector<std::vector<float>> along(4, std::vector<float>(w));
  for (int y = -1; y <= r.h + 1; ++y) {
    const int sourceRow = std::clamp(r.y + sy.whole + y, 0, f.height - 1);
    const uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(sourceRow) * f.stride;
    for (int x = -1; x <= r.w + 1; ++x)
      line[static_cast<size_t>(x + 1)] = toLinear[row[std::clamp(r.x + sx.whole + x, 0, f.width - 1)]];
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
  const float gain = shake.gain > 0.0f ? shake.gain : 1.0f;
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < cols; ++bx) {
      const int bw = std::min(r.w, (bx + 1) * blockSize) - bx * blockSize;
      const int bh = std::min(r.h, (by + 1) * blockSize) - by * blockSize;
      const float mean = sums[static_cast<size_t>(by * cols + bx)] / static_cast<float>(bw * bh) / gain;
      out[by * cols + bx] = static_cast<uint16_t>(std::clamp(std::lround(mean * (255.0f * kBlockScale)), 0L, 65535L));
    }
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
  return true;
}

bool recordVideo(const std::string& path, Rect lens, Rect controller, int threads, Recording* out,
                 std::string* error) {
  VideoReader reader;
  if (!openRecording(path, threads, &reader, out, error)) return false;
  out->lens = lens;
  out->controller = controller;
  chooseBlocks(controller, out);

  FrameSampler sampler;
  std::vector<uint8_t> rgb, gray;
  VideoFrame frame;
  YuvPlanes planes;
  ShakeTracker tracker;
  while (reader.next(&frame)) {
    const size_t at = out->blocks.size();
    out->blocks.resize(at + out->blocksPerFrame());
    out->stillBlocks.resize(at + out->blocksPerFrame());
    // Planar YUV is read in place; any other format is converted.
    const bool direct = yuvPlanesOf(frame.frame, &planes) && rectInside(lens, planes.width, planes.height) &&
                        rectInside(controller, planes.width, planes.height);
    GrayView view;
    const float* toLinear = lumaToLinear(true);
    if (direct) {
      view = {planes.y, planes.yStride, planes.width, planes.height};
      toLinear = lumaToLinear(planes.fullRange);
    } else {
      const Rect whole{0, 0, frame.frame->width, frame.frame->height};
      if (!sampler.crop(frame.frame, whole, PixelKind::Gray, &gray)) {
        *error = path + ": cannot convert the pixels of frame " + std::to_string(frame.index + 1) +
                 " (its size changed, or its pixel format is not supported)";
        return false;
      }
      view = {gray.data(), whole.w, whole.w, whole.h};
    }
    // The camera's shake from the background, the regions followed with it.
    if (out->time.empty()) {
      tracker.start(view, {lens, controller}, toLinear);
      out->shakePatches = tracker.patchCount();
    }
    const FrameShake shake = tracker.next(view);
    out->shake.push_back(shake);
    const Rect movedLens = shiftedRect(lens, shake, view.width, view.height);
    Linear light;
    if (direct) {
      light = meanLightOf(planes, movedLens);
    } else {
      if (!sampler.crop(frame.frame, movedLens, PixelKind::Rgb, &rgb)) {
        *error = path + ": cannot convert the pixels of frame " + std::to_string(frame.index + 1) +
                 " (its size changed, or its pixel format is not supported)";
        return false;
      }
      light = meanLight(rgb);
    }
    for (float& c : light) c /= shake.gain;
    out->lensLight.push_back(light);
    averageShiftedBlocks(view, controller, shake, toLinear, out->blockSize, out->blockCols, out->blockRows,
                         out->blocks.data() + at);
    averageShiftedBlocks(view, controller, FrameShake{}, toLinear, out->blockSize, out->blockCols, out->blockRows,
                         out->stillBlocks.data() + at);
    out->time.push_back(frame.time);
  }
  if (!reader.error().empty()) {
    *error = reader.error();
    return false;
  }
  out->skippedFrames = reader.skippedFrames();
  out->start = reader.firstStampSeconds();
  return true;
}
