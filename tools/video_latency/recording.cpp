#include "recording.h"

#include "frame_sampler.h"
#include "video_reader.h"
#include "yuv_planes.h"

#include <algorithm>
#include <cstddef>
#include <cmath>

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
  out->timeQuantum = reader->timeBaseSeconds();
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
  while (reader.next(&frame)) {
    const size_t at = out->blocks.size();
    out->blocks.resize(at + out->blocksPerFrame());
    // Planar YUV is read in place; any other format is converted.
    const bool direct = yuvPlanesOf(frame.frame, &planes) && rectInside(lens, planes.width, planes.height) &&
                        rectInside(controller, planes.width, planes.height);
    if (direct) {
      out->lensLight.push_back(meanLightOf(planes, lens));
      averageBlocks(planes.y + static_cast<std::ptrdiff_t>(controller.y) * planes.yStride + controller.x, planes.yStride,
                    controller.w, controller.h, lumaToLinear(planes.fullRange), out->blockSize, out->blockCols,
                    out->blockRows, out->blocks.data() + at);
    } else {
      if (!sampler.crop(frame.frame, lens, PixelKind::Rgb, &rgb) ||
          !sampler.crop(frame.frame, controller, PixelKind::Gray, &gray)) {
        *error = path + ": cannot convert the pixels of frame " + std::to_string(frame.index + 1) +
                 " (its size changed, or its pixel format is not supported)";
        return false;
      }
      out->lensLight.push_back(meanLight(rgb));
      averageBlocks(gray.data(), controller.w, controller.w, controller.h, lumaToLinear(true), out->blockSize,
                    out->blockCols, out->blockRows, out->blocks.data() + at);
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
