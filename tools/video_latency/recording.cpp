#include "recording.h"

#include "frame_sampler.h"
#include "video_reader.h"
#include "yuv_planes.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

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

void averageBlocks(const uint8_t* pixels, int stride, int w, int h, const float* toLinear, int blockSize, int cols,
                   int rows, uint16_t* out) {
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < cols; ++bx) {
      const int x0 = bx * blockSize, x1 = std::min(w, x0 + blockSize);
      const int y0 = by * blockSize, y1 = std::min(h, y0 + blockSize);
      float sum = 0.0f;
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = x0; x < x1; ++x) sum += toLinear[row[x]];
      }
      const float count = static_cast<float>((x1 - x0) * (y1 - y0));
      out[by * cols + bx] = static_cast<uint16_t>(std::lround(sum / count * (255.0f * kBlockScale)));
    }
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
  chooseLensBlocks(lens, out);

  FrameSampler sampler;
  std::vector<uint8_t> rgb, gray, lensGray;
  VideoFrame frame;
  YuvPlanes planes;
  while (reader.next(&frame)) {
    const size_t at = out->blocks.size();
    out->blocks.resize(at + out->blocksPerFrame());
    const size_t lensAt = out->lensBlocks.size();
    out->lensBlocks.resize(lensAt + out->lensBlocksPerFrame());
    const Rect area = out->lensArea;
    // Planar YUV is read in place; any other format is converted.
    const bool direct = yuvPlanesOf(frame.frame, &planes) && rectInside(lens, planes.width, planes.height) &&
                        rectInside(controller, planes.width, planes.height);
    if (direct) {
      out->lensLight.push_back(meanLightOf(planes, lens));
      averageBlocks(planes.y + static_cast<std::ptrdiff_t>(controller.y) * planes.yStride + controller.x, planes.yStride,
                    controller.w, controller.h, lumaToLinear(planes.fullRange), out->blockSize, out->blockCols,
                    out->blockRows, out->blocks.data() + at);
      averageBlocks(planes.y + static_cast<std::ptrdiff_t>(area.y) * planes.yStride + area.x, planes.yStride, area.w,
                    area.h, lumaToLinear(planes.fullRange), out->lensBlockSize, out->lensBlockCols,
                    out->lensBlockRows, out->lensBlocks.data() + lensAt);
    } else {
      if (!sampler.crop(frame.frame, lens, PixelKind::Rgb, &rgb) ||
          !sampler.crop(frame.frame, controller, PixelKind::Gray, &gray) ||
          !sampler.crop(frame.frame, area, PixelKind::Gray, &lensGray)) {
        *error = path + ": cannot convert the pixels of frame " + std::to_string(frame.index + 1) +
                 " (its size changed, or its pixel format is not supported)";
        return false;
      }
      out->lensLight.push_back(meanLight(rgb));
      averageBlocks(gray.data(), controller.w, controller.w, controller.h, lumaToLinear(true), out->blockSize,
                    out->blockCols, out->blockRows, out->blocks.data() + at);
      averageBlocks(lensGray.data(), area.w, area.w, area.h, lumaToLinear(true), out->lensBlockSize,
                    out->lensBlockCols, out->lensBlockRows, out->lensBlocks.data() + lensAt);
    }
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
