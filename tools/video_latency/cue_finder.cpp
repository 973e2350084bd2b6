#include "cue_finder.h"

#include "summary.h"

#include <algorithm>
#include <cmath>

namespace {

// The envelope's block length.
constexpr double kBlock = 0.002;
// A burst passes the noise by this many of its spreads and this many times its level ...
constexpr double kSpreads = 12.0;
constexpr double kTimesNoise = 6.0;
// ... and any level at all (a digitally silent track).
constexpr double kMinLevel = 1e-3;
// It holds at least this long (a click does not), and a new one comes only
// after this much quiet below the threshold (the cue's own decay).
constexpr double kMinBurst = 0.01;
constexpr double kQuietBefore = 0.3;
constexpr double kMadToSigma = 1.4826;

}  // namespace

CueSearch findCues(const SoundTrack& sound) {
  CueSearch c;
  const size_t block = std::max<size_t>(1, static_cast<size_t>(kBlock * sound.rate));
  std::vector<float> level;
  for (size_t at = 0; at + block <= sound.samples.size(); at += block) {
    double sum = 0.0;
    for (size_t i = at; i < at + block; ++i) sum += static_cast<double>(sound.samples[i]) * sound.samples[i];
    level.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(block))));
  }
  if (level.empty()) return c;
  const float median = middleValue(level);
  std::vector<float> deviation;
  for (float v : level) deviation.push_back(std::fabs(v - median));
  const double spread = kMadToSigma * middleValue(deviation);
  c.noise = median;
  c.threshold = std::max({median + kSpreads * spread, kTimesNoise * median, kMinLevel});
  const double blockTime = static_cast<double>(block) / sound.rate;
  const size_t hold = std::max<size_t>(1, static_cast<size_t>(std::ceil(kMinBurst / blockTime)));
  const size_t quiet = static_cast<size_t>(kQuietBefore / blockTime);
  size_t below = quiet;  // blocks below the threshold so far; the track's start counts as quiet
  for (size_t k = 0; k < level.size(); ++k) {
    if (level[k] <= c.threshold) {
      ++below;
      continue;
    }
    size_t run = 0;
    while (k + run < level.size() && level[k + run] > c.threshold) ++run;
    if (below >= quiet && run >= hold) {
      // The first sample of the block that passes a threshold of its own,
      // for the onset within the block.
      size_t first = k * block;
      const double peak = c.threshold * std::sqrt(2.0);
      while (first < (k + 1) * block && std::fabs(sound.samples[first]) < peak) ++first;
      if (first == (k + 1) * block) first = k * block;
      c.onsets.push_back(sound.start + static_cast<double>(first) / sound.rate);
    }
    below = 0;
    k += run - 1;
  }
  return c;
}
