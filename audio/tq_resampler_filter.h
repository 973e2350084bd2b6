#pragma once
// The converter's filter: the windowed sinc its table is filled with.
#include "audio/tq_resampler_tables.h"

#include <cstdint>

// The windowed sinc at x (in input samples) for a filter of n taps.
float sinc(float cutoff, float x, uint32_t n, const WindowTable& window);
// The window at |x| in [0, 1], cubic-interpolated in its table.
double windowValue(float x, const WindowTable& window);
