#include "display_flashes.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

// Display refreshes looked for, and at most this part of the camera's rate
// (every frame keeps the phase of the camera's own rate).
constexpr double kMinHz = 40.0;
constexpr double kMaxHz = 250.0;
constexpr double kMaxCameraShare = 0.9;
// Frequency steps: this part of a cycle over the frames searched.
constexpr double kStepCycles = 0.05;
// Lit frames keep a flashing display's phase at least this well (1: all in
// one instant; a display lit all the time gives about 0).
constexpr double kMinCoherence = 0.5;
// A peak this close to the highest is a candidate refresh (an alias or a harmonic).
constexpr double kCandidateShare = 0.75;
// Used frames this dark, at least, before the display is taken to flash.
constexpr double kMinDarkShare = 0.05;
constexpr size_t kMinLitFrames = 24;
// The shortest stretch the first search runs over, seconds.
constexpr double kMinStretch = 0.15;
// Flash starts tried a refresh, and flash lengths.
constexpr int kStarts = 300;
constexpr int kLengths = 100;
// An exposure lit by a flash for less than this part of the most a flash can
// light it is dark to the lens colours; more than kLitAbove, lit.
constexpr double kDarkBelow = 0.05;
constexpr double kLitAbove = 0.3;
// A lit frame's light, as a part of the brightest of its colour nearby, is
// the flashes' within this (sensor noise, a codec, the crosstalk of colours).
constexpr double kShareTolerance = 0.12;
// Frames whose light the fit may fail to explain.
constexpr int kMaxMismatches = 1;
// Flashes back from the one seen that may all have fallen between exposures.
constexpr int kMaxMissed = 4;

// The lit frames' phases span the refresh part they are caught in; this
// share of them at each end is left out (a noisy frame taken as lit).
constexpr double kPhaseTrim = 0.01;

double coherence(const std::vector<double>& times, double hz) {
  std::complex<double> sum = 0.0;
  for (double t : times) sum += std::polar(1.0, 2.0 * M_PI * hz * t);
  return times.empty() ? 0.0 : std::abs(sum) / static_cast<double>(times.size());
}

struct Peak {
  double hz;
  double value;
};

// The highest coherence between lo and hi, in steps.
Peak bestBetween(const std::vector<double>& times, double lo, double hi, double step) {
  Peak best{lo, -1.0};
  for (double f = lo; f <= hi; f += step) {
    const double c = coherence(times, f);
    if (c > best.value) best = {f, c};
  }
  return best;
}

// The light a flash from s lasting p gives an exposure from t lasting e, in seconds lit.
double overlap(double t, double e, double s, double p) { return std::max(0.0, std::min(t + e, s + p) - std::max(t, s)); }

// Every flash s + nT's light in the exposure from t.
double overlapAll(double t, double e, double s, double p, double period) {
  double sum = 0.0;
  const double nFirst = std::floor((t - s - p) / period), nLast = std::floor((t + e - s) / period);
  for (double n = nFirst; n <= nLast; n += 1.0) sum += overlap(t, e, s + n * period, p);
  return sum;
}

}  // namespace

double flashPeriodOf(const std::vector<double>& time, const std::vector<LensColour>& colours,
                     const std::vector<bool>& use, double hintHz) {
  std::vector<double> lit;
  size_t used = 0, dark = 0;
  for (size_t i = 0; i < time.size(); ++i) {
    if (!use[i]) continue;
    ++used;
    if (colours[i] == LensColour::Dark)
      ++dark;
    else
      lit.push_back(time[i]);
  }
  if (lit.size() < kMinLitFrames || static_cast<double>(dark) < kMinDarkShare * static_cast<double>(used)) return 0.0;
  // A first search over the longest stretch of used frames (a wrong refresh
  // loses its phase over long gaps only slowly) ...
  size_t bestFirst = 0, bestLast = 0;
  for (size_t i = 0; i < time.size();) {
    if (!use[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < time.size() && use[j + 1]) ++j;
    if (time[j] - time[i] > time[bestLast] - time[bestFirst]) bestFirst = i, bestLast = j;
    i = j + 1;
  }
  std::vector<double> stretch;
  for (size_t i = bestFirst; i <= bestLast; ++i)
    if (colours[i] != LensColour::Dark) stretch.push_back(time[i]);
  const double span = std::max(kMinStretch, time[bestLast] - time[bestFirst]);
  const double step = kStepCycles / span;
  const double cameraHz = static_cast<double>(time.size() - 1) / (time.back() - time.front());
  const double maxHz = std::min(kMaxHz, kMaxCameraShare * cameraHz);
  std::vector<double> values;
  for (double f = kMinHz; f <= maxHz; f += step) values.push_back(coherence(stretch, f));
  if (values.size() < 3) return 0.0;
  const double highest = *std::max_element(values.begin(), values.end());
  // ... whose peaks are refined over every lit frame.
  const double fineStep = kStepCycles / std::max(span, lit.back() - lit.front());
  std::vector<Peak> peaks;
  for (size_t i = 1; i + 1 < values.size(); ++i) {
    if (values[i] < kCandidateShare * highest || values[i] < values[i - 1] || values[i] < values[i + 1]) continue;
    const double f = kMinHz + static_cast<double>(i) * step;
    const Peak p = bestBetween(lit, f - 2.0 * step, f + 2.0 * step, fineStep);
    if (p.value >= kMinCoherence) peaks.push_back(p);
  }
  if (peaks.empty()) return 0.0;
  double strongest = 0.0;
  for (const Peak& p : peaks) strongest = std::max(strongest, p.value);
  // A harmonic of another peak is not a refresh; of the rest (aliases of one
  // another) the one nearest the hint.
  double chosen = 0.0;
  for (const Peak& p : peaks) {
    if (p.value < kCandidateShare * strongest) continue;
    bool harmonic = false;
    for (const Peak& q : peaks)
      for (int n = 2; n <= 3; ++n) harmonic = harmonic || std::fabs(p.hz / n - q.hz) < 2.0 * step;
    if (harmonic) continue;
    if (chosen == 0.0 || std::fabs(p.hz - hintHz) < std::fabs(chosen - hintHz)) chosen = p.hz;
  }
  return chosen > 0.0 ? 1.0 / chosen : 0.0;
}

double longestFlashGap(const std::vector<double>& time, const std::vector<bool>& lit, double period) {
  // Each frame's phase in the refresh, around the lit frames' mean phase.
  std::complex<double> sum = 0.0;
  for (size_t i = 0; i < time.size(); ++i)
    if (lit[i]) sum += std::polar(1.0, 2.0 * M_PI * time[i] / period);
  if (std::abs(sum) <= 0.0) return 0.0;
  const double centre = std::arg(sum) / (2.0 * M_PI);
  std::vector<double> phase(time.size());
  std::vector<double> litPhases;
  for (size_t i = 0; i < time.size(); ++i) {
    const double p = time[i] / period - centre;
    phase[i] = p - std::round(p);  // -0.5 to 0.5 refreshes
    if (lit[i]) litPhases.push_back(phase[i]);
  }
  if (litPhases.size() < kMinLitFrames) return 0.0;
  std::sort(litPhases.begin(), litPhases.end());
  const size_t trim = static_cast<size_t>(kPhaseTrim * static_cast<double>(litPhases.size()));
  const double lo = litPhases[trim], hi = litPhases[litPhases.size() - 1 - trim];
  // Frames caught in that part of the refresh, trimmed: the longest time between two of them.
  double longest = 0.0, last = -1.0;
  bool any = false;
  for (size_t i = 0; i < time.size(); ++i) {
    if (phase[i] < lo || phase[i] > hi) continue;
    if (any) longest = std::max(longest, time[i] - last);
    last = time[i];
    any = true;
  }
  return longest;
}

FlashFit fitFlashes(const std::vector<double>& time, const std::vector<LensColour>& colours,
                    const std::vector<float>& brightness, size_t first,
                    size_t last, size_t photonFrame, double period, double exposure) {
  FlashFit fit;
  const double e = std::max(exposure, 1e-5);
  const double tk = time[photonFrame];
  const double sStep = period / kStarts;
  struct Candidate {
    double start;
    double length;
    int mismatches;
  };
  std::vector<Candidate> all;
  // Each lit frame's light against the brightest of its colour in the
  // window, which the flashes' light must match in the same way.
  std::vector<double> lightShare(last + 1 - first, 0.0);
  for (size_t f = first; f <= last; ++f) {
    if (colours[f] == LensColour::Dark) continue;
    float brightest = 0.0f;
    for (size_t g = first; g <= last; ++g)
      if (colours[g] == colours[f]) brightest = std::max(brightest, brightness[g]);
    lightShare[f - first] = brightest > 0.0f ? brightness[f] / brightest : 0.0;
  }
  std::vector<double> lit(last + 1 - first);
  int best = kMaxMismatches + 1;
  for (int j = 1; j < kLengths; ++j) {
    const double p = period * j / kLengths;
    const double most = std::min(e, p);
    for (int i = 0; i < kStarts; ++i) {
      const double s = tk - period + e + sStep * i;  // one refresh of starts, the last just before tk + e
      int mismatches = 0;
      double brightestOf[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // by colour
      for (size_t f = first; f <= last && mismatches <= best; ++f) {
        lit[f - first] = overlapAll(time[f], e, s, p, period) / most;
        const size_t colour = static_cast<size_t>(colours[f]);
        if (colours[f] == LensColour::Dark && lit[f - first] > kLitAbove) ++mismatches;
        brightestOf[colour] = std::max(brightestOf[colour], lit[f - first]);
      }
      for (size_t f = first; f <= last && mismatches <= best; ++f) {
        if (colours[f] == LensColour::Dark) continue;
        const double brightest = brightestOf[static_cast<size_t>(colours[f])];
        const double share = brightest > 0.0 ? lit[f - first] / brightest : 0.0;
        if (std::fabs(share - lightShare[f - first]) > kShareTolerance) ++mismatches;
      }
      if (mismatches > best) continue;
      best = mismatches;
      all.push_back({s, p, mismatches});
    }
  }
  if (best > kMaxMismatches) return fit;
  bool any = false;
  for (const Candidate& c : all) {
    if (c.mismatches != best) continue;
    const double most = std::min(e, c.length);
    // The flash that lit the photon frame: the last one starting before its exposure ends.
    const double seen = c.start + std::floor((tk + e - c.start) / period) * period;
    if (overlap(tk, e, seen, c.length) < kDarkBelow * most) continue;
    // Back over flashes no lit frame saw: any of them may have been the first green.
    int missed = 0;
    for (int q = 1; q <= kMaxMissed; ++q) {
      const double f = seen - q * period;
      if (f + c.length < time[first]) break;
      bool seenBy = false;
      for (size_t k = first; k <= last && !seenBy; ++k)
        seenBy = colours[k] != LensColour::Dark && overlap(time[k], e, f, c.length) >= kDarkBelow * most;
      if (seenBy) break;
      missed = q;
    }
    const Interval onset{seen - missed * period, seen};
    fit.onset = any ? unite(fit.onset, onset) : onset;
    fit.persistenceLo = any ? std::min(fit.persistenceLo, c.length) : c.length;
    fit.persistenceHi = any ? std::max(fit.persistenceHi, c.length) : c.length;
    fit.missable = fit.missable || missed > 0;
    any = true;
  }
  if (!any) return fit;
  // The grids' own steps.
  fit.onset.lo -= sStep;
  fit.onset.hi += sStep;
  fit.persistenceLo = std::max(0.0, fit.persistenceLo - period / kLengths);
  fit.persistenceHi += period / kLengths;
  fit.fitted = true;
  return fit;
}
