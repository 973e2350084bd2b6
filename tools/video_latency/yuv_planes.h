#pragma once
// Direct access to the planes of a decoded frame in 8-bit planar YUV (what
// cameras and most codecs give), so that region means and sums need no
// conversion of the whole picture: luma as linear light, and a mean
// Y'CbCr turned into linear RGB with the frame's own matrix and range.
#include "colour.h"
#include "rect.h"

#include <cstdint>

struct AVFrame;

struct YuvPlanes {
  int width = 0, height = 0;  // of the frame
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int yStride = 0, uStride = 0, vStride = 0;
  int chromaShiftX = 0, chromaShiftY = 0;  // log2 of the chroma subsampling
  bool fullRange = false;
  double kr = 0.299, kb = 0.114;  // the luma coefficients of the matrix
};

// False for any other pixel format (then the caller converts).
bool yuvPlanesOf(const AVFrame* frame, YuvPlanes* out);

// Linear light of a luma code, full or limited range.
const float* lumaToLinear(bool fullRange);  // 256 entries

// R'G'B' codes (0 to 255, unclamped) of a Y'CbCr code triple.
void rgbCodesOf(const YuvPlanes& p, double y, double cb, double cr, double rgb[3]);

// The mean linear RGB of the rectangle r (inside the frame).
Linear meanLightOf(const YuvPlanes& p, Rect r);
