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

void averageShiftedBlocks(const GrayView& f, Rect r, const FrameShake& shake, const float* toLinear, int blockSize,
                          int cols, int rows, uint16_t* out) {
  const SplitShift sx = splitShift(shake.dx), sy = splitShift(shake.dy);
  const float fx = sx.part, fy = sy.part;
  std::vector<float> sums(static_cast<size_t>(cols) * static_cast<size_t>(rows), 0.0f);
  std::vector<float> line(static_cast<size_t>(r.w) + 1), above(static_cast<size_t>(r.w)), here(static_cast<size_t>(r.w));
  // Each row of the moved region between pixels along x, then between rows.
  for (int y = 0; y <= r.h; ++y) {
    const int sourceRow = std::clamp(r.y + sy.whole + y, 0, f.height - 1);
    const uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(sourceRow) * f.stride;
    for (int x = 0; x <= r.w; ++x) line[static_cast<size_t>(x)] = toLinear[row[std::clamp(r.x + sx.whole + x, 0, f.width - 1)]];
    for (int x = 0; x < r.w; ++x)
      here[static_cast<size_t>(x)] = line[static_cast<size_t>(x)] + fx * (line[static_cast<size_t>(x) + 1] - line[static_cast<size_t>(x)]);
    if (y > 0) {
      float* blockRow = sums.data() + static_cast<size_t>((y - 1) / blockSize) * static_cast<size_t>(cols);
      for (int x = 0; x < r.w; ++x)
        blockRow[x / blockSize] += above[static_cast<size_t>(x)] + fy * (here[static_cast<size_t>(x)] - above[static_cast<size_t>(x)]);
    }
    std::swap(above, here);
  }
  const float gain = shake.gain > 0.0f ? shake.gain : 1.0f;
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < cols; ++bx) {
      const int w = std::min(r.w, (bx + 1) * blockSize) - bx * blockSize;
      const int h = std::min(r.h, (by + 1) * blockSize) - by * blockSize;
      const float mean = sums[static_cast<size_t>(by * cols + bx)] / static_cast<float>(w * h) / gain;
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
