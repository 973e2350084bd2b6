/*
 * Fills the converter's filter table with a windowed sinc and prepares its stepping and history.
 * buildFilter relies on init having set quality, chunkLength and the reduced rates. It calls sinc
 * for each table entry, and sinc scales the distance from the centre to the 0 to 1 range that
 * windowValue interpolates.
 */
#include "audio/tq_resampler_filter.h"

#include "app/console_out.h"
#include "audio/tq_resampler.h"
#include "core/arena_buffers.h"
#include "core/trig.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSincZero = 1e-6;
constexpr uint32_t kTableGuard = 4;  // entries before x = -N/2 and after x = +N/2, for the cubic lanes

}  // namespace

double windowValue(float x, const WindowTable& window) {
  const float y = x * static_cast<float>(window.oversampling);
  const int32_t ind = static_cast<int32_t>(y);
  const float frac = y - static_cast<float>(ind);
  const float frac2 = frac * frac;
  const float frac3 = frac * frac * frac;
  const double f = frac, f2 = frac2, f3 = frac3;
  const double w3 = -0.1666666667 * f + 0.1666666667 * f3;
  const double w2 = f + 0.5 * f2 - 0.5 * f3;
  const double w0 = -0.3333333333 * f + 0.5 * f2 - 0.1666666667 * f3;
  const double w1 = ((1.0 - w3) - w2) - w0;
  const double* t = window.values;
  // The table is shifted by one entry: f = 0 gives t[ind + 1], and f near 1 approaches t[ind + 2].
  // At x = 1 this reads up to t[oversampling + 3].
  return ((w0 * t[ind] + w1 * t[ind + 1]) + w2 * t[ind + 2]) + w3 * t[ind + 3];
}

float sinc(float cutoff, float x, uint32_t n, const WindowTable& window) {
  // The limit at the centre, where the formula below would divide zero by zero.
  if (std::fabs(static_cast<double>(x)) < kSincZero) return cutoff;
  // This cut also keeps windowX within 0 to 1, the range windowValue needs.
  if (std::fabs(x) > 0.5f * static_cast<float>(n)) return 0.0f;
  const float xx = x * cutoff;
  const double angle = static_cast<double>(xx) * kPi;
  const float windowX = std::fabs((x + x) / static_cast<float>(n));
  return static_cast<float>(static_cast<double>(cutoff) * sinApprox(angle) / angle * windowValue(windowX, window));
}

void tqResampler::buildFilter() {
  const QualityRow& row = kQualityRows[quality];
  wholeStep = static_cast<int32_t>(reducedIn / reducedOut);
  fractionStep = static_cast<int32_t>(reducedIn % reducedOut);
  tablePhases = row.oversampling;
  filterLength = row.baseLength;
  cutoff = row.upBandwidth;

  const uint32_t taps = filterLength * tablePhases;
  const uint32_t tableLength = taps + 2 * kTableGuard;
  if (filterTableLength < tableLength) {
    filterTable = static_cast<float*>(LongBuffer::create(tableLength * 4).data());
    filterTableLength = tableLength;
  }
  consoleMessage("\n");
  const float half = static_cast<float>(filterLength / 2);
  for (int32_t i = -static_cast<int32_t>(kTableGuard); i <= static_cast<int32_t>(taps + kTableGuard - 1); ++i) {
    // i = 0 lies at x = -N/2, so the guard entries before it fall outside the filter and become 0.
    const float x = static_cast<float>(i) / static_cast<float>(tablePhases) - half;
    filterTable[i + static_cast<int32_t>(kTableGuard)] = sinc(cutoff, x, filterLength, *row.window);
  }

  // Room for the filterLength - 1 samples carried over plus one new chunk.
  const uint32_t memory = filterLength - 1 + chunkLength;
  if (historyLength < memory) {
    LongBuffer buffer = LongBuffer::create(memory * 16);
    // Zeros act as silence before the first input sample.
    buffer.clear();
    history = static_cast<float*>(buffer.data());
    historyLength = memory;
  }
}
