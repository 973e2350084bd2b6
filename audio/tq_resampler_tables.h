#pragma once
// The converter's tables: the Kaiser windows its filters are built from and
// the row of settings for each quality level.
#include <cstdint>

struct WindowTable {
  const double* values;   // Kaiser window over |x| from 0 to 1; entry 0 mirrors entry 2
  uint32_t oversampling;  // entries per unit of x
  uint32_t count;
};

struct QualityRow {
  uint32_t baseLength;    // filter taps
  uint32_t oversampling;  // table phases per input sample
  float downBandwidth;
  float upBandwidth;
  const WindowTable* window;
};

constexpr int32_t kResamplerQualities = 11;

extern const QualityRow kQualityRows[kResamplerQualities];
extern const WindowTable kKaiser6;
extern const WindowTable kKaiser8;
extern const WindowTable kKaiser10;
extern const WindowTable kKaiser12;
