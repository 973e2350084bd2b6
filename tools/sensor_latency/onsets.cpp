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

double dominantHz(const std::vector<float>& x, size_t from, float rest, int rate) {
  const size_t to = std::min(x.size(), from + static_cast<size_t>(kFrequencySeconds * rate));
  double level = 0.0, change = 0.0;
  for (size_t i = from + 1; i < to; ++i) {
    const double v = x[i] - rest, d = x[i] - x[i - 1];
    level += v * v;
    change += d * d;
  }
  if (level <= 0.0) return 0.0;
  const double ratio = std::min(2.0, std::sqrt(change / level));
  return rate * std::asin(ratio / 2.0) / kPi;
}

}  // namespace

OnsetAnalysis findOnsets(const std::vector<float>& x, int rate) {
  OnsetAnalysis out;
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
        // Half way between the last sample in the noise and the first out of
        // it lies where the rise crossed the band; the rise's slope from
        // there to the threshold carries it back to the rest level.
        const double p = dev(j - 1 < x.size() ? j - 1 : j), q = dev(j);
        const double tb = static_cast<double>(j) - 1.0 + (q > p ? (band - p) / (q - p) : 1.0);
        const double span = static_cast<double>(cross) - tb;
        const double slope = span > 0.5 ? (dev(cross) - band) / span : std::max(q - p, 1e-9);
        double onset = tb - band / std::max(slope, 1e-9);
        onset = std::max(onset, static_cast<double>(j) - 1.0);
        Onset o;
        o.time = onset / rate;
        o.uncertainty = (1.0 + out.noise / std::max(slope, 1e-9)) / rate;
        o.rest = rest;
        o.threshold = t;
        o.highFrequencyHz = dominantHz(x, j, rest, rate);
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
