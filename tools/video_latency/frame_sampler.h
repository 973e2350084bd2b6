#pragma once
// Converts a rectangle of a decoded frame, or the whole frame scaled down,
// into packed 8-bit pixels with libswscale, taking the frame's colour matrix
// and range into account.
#include "rect.h"

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

enum class PixelKind { Rgb, Gray };  // 3 bytes or 1 byte a pixel, rows packed

class FrameSampler {
 public:
  FrameSampler();
  FrameSampler(const FrameSampler&) = delete;
  FrameSampler& operator=(const FrameSampler&) = delete;
  ~FrameSampler();

  // The pixels of r (inside the frame) at full resolution.
  bool crop(const AVFrame* frame, Rect r, PixelKind kind, std::vector<uint8_t>* out);
  // The whole frame scaled to width x height by area averaging.
  bool scaled(const AVFrame* frame, int width, int height, PixelKind kind, std::vector<uint8_t>* out);

 private:
  struct Cached {
    int srcFormat, srcW, srcH, dstW, dstH, colourspace, range;
    PixelKind kind;
    SwsContext* context;
  };
  bool convert(const AVFrame* source, int dstW, int dstH, PixelKind kind, std::vector<uint8_t>* out);
  SwsContext* contextFor(const AVFrame* source, int dstW, int dstH, PixelKind kind);

  AVFrame* cropped_;
  std::vector<Cached> cache_;
  std::vector<uint8_t> padded_;
};
