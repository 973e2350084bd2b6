#include "onsets.h"

#include "robust.h"

#include <algorithm>
#include <cmath>

namespace {

// A block spans a whole cycle of 50 Hz mains hum, so hum counts as noise.
constexpr double kBlockSeconds = 0.02;
constexpr double kQuietQuantile = 0.5;  // most of a recording is at rest
constexpr float kThresholdFloor = 1e-4f;
constexpr float kBandSpreads = 3.0f;  // where a rise has left the noise
constexpr int kLevelBlocks = 2;       // blocks whose medians give the rest level
constexpr double kFrequencySeconds = 0.05;
constexpr double kPi = 3.14159265358979323846;

struct Block {
  float median;
  float spread;
  float low, high;
};

// From the power of the signal and of its sample-to-sample change; white
// noise of the given spread adds its own share to both (twice as much to the
// change), which is taken out, or noise alone would make a slow movement
// sound like a tone.
double dominantHz(const std::vector<float>& x, size_t from, float rest, float noise, int rate) {
  const size_t to = std::min(x.size(), from + static_cast<size_t>(kFrequencySeconds * rate));
  double level = 0.0, change = 0.0;
  for (size_t i = from + 1; i < to; ++i) {
    const double v = x[i] - rest, d = x[i] - x[i - 1];
    level += v * v;
    change += d * d;
  }
  const double noisePower = static_cast<double>(noise) * noise * static_cast<double>(to > from + 1 ? to - from - 1 : 0);
  level -= noisePower;
  change = std::max(0.0, change - 2.0 * noisePower);
  if (level <= 0.0) return 0.0;
  const double ratio = std::min(2.0, std::sqrt(change / level));
  return rate * std::asin(ratio / 2.0) / kPi;
}

// Each sample less the one a mains period earlier: hum and its harmonics
// cancel, drift nearly so, while for a whole period after an onset the
// difference is the departure itself.
std::vector<float> withoutHum(const std::vector<float>& x, size_t period) {
  std::vector<float> y(x.size(), 0.0f);
  for (size_t i = period; i < x.size(); ++i) y[i] = x[i] - x[i - period];
  return y;
}

float restSpread(const std::vector<float>& x, size_t blockLen) {
  std::vector<float> spreads, tmp;
  for (size_t k = 0; (k + 1) * blockLen <= x.size(); k += 7) {
    tmp.assign(x.begin() + static_cast<std::ptrdiff_t>(k * blockLen),
               x.begin() + static_cast<std::ptrdiff_t>((k + 1) * blockLen));
    spreads.push_back(spreadOf(tmp, medianOf(tmp)));
  }
  return quantileOf(spreads, kQuietQuantile);
}

}  // namespace

OnsetAnalysis findOnsets(const std::vector<float>& raw, int rate) {
  OnsetAnalysis out;
  // Hum of 50 or 60 Hz, when taking it out makes the rest quieter.
  const size_t probe = static_cast<size_t>(kBlockSeconds * rate);
  std::vector<float> cleaned;
  float quietest = restSpread(raw, probe);
  for (double mains : {50.0, 60.0}) {
    std::vector<float> y = withoutHum(raw, static_cast<size_t>(std::lround(rate / mains)));
    const float spread = restSpread(y, probe);
    if (spread < 0.5f * quietest) {
      quietest = spread;
      cleaned = std::move(y);
      out.humHz = mains;
    }
  }
  const std::vector<float>& x = cleaned.empty() ? raw : cleaned;
  const size_t blockLen = std::max<size_t>(8, static_cast<size_t>(kBlockSeconds * rate));
  const size_t blocks = x.size() / blockLen;
  if (blocks < 4) return out;
  std::vector<Block> b(blocks);
  std::vector<float> spreads(blocks);
  std::vector<float> tmp(blockLen);
  for (size_t k = 0; k < blocks; ++k) {
    const auto first = x.begin() + static_cast<std::ptrdiff_t>(k * blockLen);
    tmp.assign(first, first + static_cast<std::ptrdiff_t>(blockLen));
    const auto [lo, hi] = std::minmax_element(tmp.begin(), tmp.end());
    b[k].low = *lo;
    b[k].high = *hi;
    b[k].median = medianOf(tmp);
    b[k].spread = spreadOf(tmp, b[k].median);
    spreads[k] = b[k].spread;
  }
  out.noise = quantileOf(spreads, kQuietQuantile);
  const float t = std::max(kOnsetSpreads * out.noise, kThresholdFloor);
  const float band = std::max(kBandSpreads * out.noise, t / 4.0f);
  out.threshold = t;
  const size_t restBlocks = static_cast<size_t>(std::ceil(kRestSeconds / kBlockSeconds));
  auto quiet = [&](size_t k) {
    return b[k].high - b[k].median <= t && b[k].median - b[k].low <= t &&
           (k == 0 || std::fabs(b[k].median - b[k - 1].median) <= t / 2.0f);
  };
  size_t quietRun = 0;
  size_t activeBlocks = 0;
  std::vector<float> levels;
  for (size_t k = 0; k < blocks; ++k) {
    if (quietRun >= restBlocks) {
      // At rest: every sample of this block is held against the rest level.
      levels.clear();
      for (size_t j = k - kLevelBlocks; j < k; ++j) levels.push_back(b[j].median);
      const float rest = medianOf(levels);
      const size_t first = k * blockLen, last = first + blockLen;
      size_t cross = last;
      for (size_t i = first; i < last; ++i)
        if (std::fabs(x[i] - rest) > t) {
          cross = i;
          break;
        }
      if (cross < last) {
        const float sign = x[cross] > rest ? 1.0f : -1.0f;
        auto dev = [&](size_t i) { return sign * (x[i] - rest); };
        size_t j = cross;
        while (j > 0 && dev(j - 1) > band) --j;
        // The rise from where it left the noise to the threshold, fitted by
        // a line and carried back to the rest level.
        const size_t riseEnd = std::max(cross, j + 1);
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = j > 0 ? j - 1 : j; i <= riseEnd && i < x.size(); ++i) {
          const double xi = static_cast<double>(i), yi = dev(i);
          n += 1;
          sx += xi;
          sy += yi;
          sxx += xi * xi;
          sxy += xi * yi;
        }
        const double sxxc = sxx - sx * sx / n;
        const double slope = sxxc > 0 ? (sxy - sx * sy / n) / sxxc : 0.0;
        const double mean = sx / n;
        double onset = static_cast<double>(j);
        double spread = 1.0;
        if (slope > 1e-9) {
          onset = mean - (sy / n) / slope;
          spread = out.noise / slope * std::sqrt(1.0 / n + (mean - onset) * (mean - onset) / sxxc);
        }
        // No further back than the rise took from the band to the threshold.
        onset = std::clamp(onset, static_cast<double>(j) - 1.0 - static_cast<double>(riseEnd - j),
                           static_cast<double>(j));
        Onset o;
        o.time = onset / rate;
        o.uncertainty = (1.0 + 3.0 * spread) / rate;
        o.rest = rest;
        o.threshold = t;
        o.highFrequencyHz = dominantHz(x, j, rest, out.noise, rate);
        out.onsets.push_back(o);
        quietRun = 0;
        ++activeBlocks;
        continue;
      }
    }
    if (quiet(k)) {
      ++quietRun;
    } else {
      quietRun = 0;
      ++activeBlocks;
    }
  }
  out.activeShare = static_cast<double>(activeBlocks) / static_cast<double>(blocks);
  std::vector<double> hz;
  for (const Onset& o : out.onsets) hz.push_back(o.highFrequencyHz);
  out.typicalHz = medianOf(hz);
  return out;
}
