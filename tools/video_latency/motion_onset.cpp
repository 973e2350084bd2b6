#include "motion_onset.h"

#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The motion that set off the green starts at most this long before it;
// what lies before is taken as rest.
constexpr double kRestGuard = 0.25;
// The rest picture comes from at most this much of the still time.
constexpr double kRestSpan = 1.0;
constexpr size_t kMinRestFrames = 8;
// The departure is followed this long after the green, for the threshold and the plot.
constexpr double kAfterGreen = 0.1;
// MAD to standard deviation of a normal distribution.
constexpr double kMadToSigma = 1.4826;
// The stretch of motion is found with a threshold at least this part of the
// way up to the largest departure, so that a compressed video whose rest is
// nearly free of noise does not take a coding step for the motion; its
// start is then followed down to the rest's spread.
constexpr float kExcursionFloor = 0.05f;
// The rest's spread is taken as at least this many luma code values.
constexpr float kMinDeparture = 0.05f;
// The early rise ends at the frame whose departure reaches this part of the
// way up to the largest: there the picture still changes in proportion to
// the distance moved. It holds at least this many frames above the rest
// (a brisk push's first frames alone do not tell its shape), as long as
// they stay below the larger share.
constexpr float kReferenceShare = 0.3f;
constexpr float kMaxReferenceShare = 0.6f;
constexpr size_t kMinRiseFrames = 6;
// The fit reaches this far back before the rise's first frame.
constexpr double kFitBack = 0.1;
constexpr double kApproachSpan = 0.1;
// The displacement's noise is taken as at least this part of the reference
// frame's (a static stretch of a lossy video has none at all).
constexpr float kMinDisplacementNoise = 1e-3f;

// A block's change at the reference frame counts not at all below this many
// of its noise, and with its sign alone above the second: the noise is the
// block's spread at rest, at least the blocks' median one and this many
// luma codes (a lossy codec's still blocks have no spread at all).
constexpr double kEdgeNoiseFrom = 2.0;
constexpr double kEdgeNoiseTo = 4.0;
constexpr double kEdgeNoiseFloor = 0.05;

// A wander is taken from the rest's displacement where its correlation from
// one frame to the next stands this many of its own standard errors above
// none (white noise shows about one); its decay is read up to this lag.
constexpr double kWanderSignificance = 3.0;
constexpr size_t kWanderLags = 8;

struct Wander {
  double variance = 0.0;
  double correlation = 0.0;
};

// The correlated part of the rest's displacement about its median: its
// autocovariance c(k) = A r^k for k >= 1, fitted over the first lags (the
// white noise is all in c(0)).
Wander wanderOf(const std::vector<float>& rest) {
  Wander w;
  const size_t n = rest.size();
  if (n < 4 * kWanderLags) return w;
  const float level = middleValue(rest);
  auto covariance = [&](size_t lag) {
    double s = 0.0;
    for (size_t i = lag; i < n; ++i) s += (rest[i] - level) * (rest[i - lag] - level);
    return s / static_cast<double>(n);
  };
  const double c0 = covariance(0);
  if (c0 <= 0.0) return w;
  const double c1 = covariance(1);
  if (c1 / c0 < kWanderSignificance / std::sqrt(static_cast<double>(n))) return w;
  // The decay per frame from the slope of log c(k) over the lags still positive.
  double sk = 0.0, sl = 0.0, skk = 0.0, skl = 0.0;
  size_t m = 0;
  for (size_t k = 1; k <= kWanderLags; ++k) {
    const double c = covariance(k);
    if (c <= 0.0) break;
    const double l = std::log(c);
    sk += static_cast<double>(k), sl += l, skk += static_cast<double>(k * k), skl += static_cast<double>(k) * l;
    ++m;
  }
  double r = 0.0;
  if (m >= 2) r = std::exp((static_cast<double>(m) * skl - sk * sl) / (static_cast<double>(m) * skk - sk * sk));
  else r = c1 / c0;
  w.correlation = std::clamp(r, 0.0, 0.999);
  w.variance = std::min(c0, c1 / std::max(w.correlation, 1e-3));
  return w;
}

// How much each block's change counts towards the displacement. A moving
// edge changes the blocks it sweeps one after the other, each until the
// edge has crossed it, so a frame's change projected on the reference
// frame's change reads a short move low: the block the edge starts in
// holds only part of the reference's change. Summed with the sign of the
// reference's change, the blocks an edge swept give the light it swept,
// which grows in proportion to the distance from the first part of a
// pixel on. Blocks that changed by no more than their noise count little
// or not at all, so that they add no noise of their own.
std::vector<double> edgeWeights(const Recording& rec, size_t restFirst, size_t restLast,
                                const std::vector<double>& rest, size_t reference) {
  const size_t blocks = rec.blocksPerFrame();
  std::vector<float> spread(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    double squares = 0.0;
    for (size_t f = restFirst; f <= restLast; ++f) {
      const double d = rec.blocksOf(f)[b] - rest[b];
      squares += d * d;
    }
    spread[b] = static_cast<float>(std::sqrt(squares / static_cast<double>(restLast + 1 - restFirst)));
  }
  const double floor = std::max<double>(kEdgeNoiseFloor * kBlockScale, middleValue(spread));
  std::vector<double> w(blocks);
  const uint16_t* ref = rec.blocksOf(reference);
  for (size_t b = 0; b < blocks; ++b) {
    const double change = ref[b] - rest[b];
    const double noise = std::max(floor, static_cast<double>(spread[b]));
    const double share =
        std::clamp((std::fabs(change) / noise - kEdgeNoiseFrom) / (kEdgeNoiseTo - kEdgeNoiseFrom), 0.0, 1.0);
    w[b] = change > 0.0 ? share : -share;
  }
  return w;
}

std::string seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", t);
  return text;
}

}  // namespace

OnsetRule findOnset(const std::vector<double>& t, const std::vector<float>& d, size_t restCount, size_t photon,
                    double madMultiple) {
  OnsetRule r;
  const std::vector<float> rest(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(restCount));
  r.baseline = middleValue(rest);
  std::vector<float> deviation;
  for (float v : rest) deviation.push_back(std::fabs(v - r.baseline));
  const float spread = std::max(static_cast<float>(madMultiple * kMadToSigma) * middleValue(deviation), kMinDeparture);
  float peak = r.baseline;
  for (size_t k = restCount; k < d.size(); ++k) peak = std::max(peak, d[k]);
  r.threshold = r.baseline + std::max(spread, kExcursionFloor * (peak - r.baseline));

  // The motion under way at the change to green, or the first one after it
  // (a departure seen only then means the camera saw the motion late) ...
  size_t k = photon;
  while (k < d.size() && d[k] <= r.threshold) ++k;
  if (k >= d.size()) {
    r.problem = "the controller region did not depart from its rest, even " + seconds(t.back() - t[photon]) +
                " after the lens turned green";
    return r;
  }
  // ... back to the last frame at rest before it; earlier flickers that
  // returned to rest do not count.
  while (k > 0 && d[k - 1] > r.threshold) --k;
  // Below the threshold the rise goes on down to the rest's own spread, as
  // long as it keeps falling: a level step of a coding change stops it.
  size_t low = k;
  while (low > 0 && d[low - 1] > r.baseline + spread && d[low - 1] < d[low] - spread) --low;
  if (low < restCount || low == 0) {
    r.problem = "the controller region was not at rest before the motion";
    return r;
  }
  // Where that stopped on a raised level (a step), the rise starts from it.
  const float level = d[low - 1] > r.baseline + spread ? d[low - 1] : r.baseline;
  // The picture departs in proportion to how far the controller has moved,
  // so the rise, taken back along its first two frames above the threshold
  // to the level it started from, meets it where the motion began. The foot
  // of the rise is not used: motion blur and a codec's prediction from later
  // frames bend it. A rise that does not grow gives its foot instead. Never
  // before the last frame at rest.
  double onset = t[low];
  if (k + 1 < d.size() && d[k + 1] > d[k])
    onset = t[k] - static_cast<double>(d[k] - level) * (t[k + 1] - t[k]) / static_cast<double>(d[k + 1] - d[k]);
  r.time = std::clamp(onset, t[low - 1], t[k]);
  r.found = true;
  r.frame = low;
  while (r.frame < k && t[r.frame] < r.time) ++r.frame;
  return r;
}

MotionOnset findMotionOnset(const Recording& rec, size_t stillFirst, size_t photonFrame, double photonTime,
                            double madMultiple) {
  MotionOnset m;
  const std::vector<double>& time = rec.time;
  size_t restLast = photonFrame;
  while (restLast > stillFirst && time[restLast] > photonTime - kRestGuard) --restLast;
  size_t restFirst = stillFirst;
  while (restFirst < restLast && time[restFirst] < time[restLast] - kRestSpan) ++restFirst;
  m.restFirst = restFirst;
  m.restLast = restLast;
  if (time[restLast] > photonTime - kRestGuard || restLast + 1 - restFirst < kMinRestFrames) {
    m.problem = "the controller was not seen at rest before the motion: the headset was blue or red for less than " +
                seconds(kRestGuard) + " before " + seconds(photonTime);
    return m;
  }

  // The rest picture, and every frame's mean distance from it in luma codes.
  const size_t blocks = rec.blocksPerFrame();
  std::vector<double> rest(blocks, 0.0);
  for (size_t f = restFirst; f <= restLast; ++f)
    for (size_t b = 0; b < blocks; ++b) rest[b] += rec.blocksOf(f)[b];
  const double restFrames = static_cast<double>(restLast + 1 - restFirst);
  for (double& v : rest) v /= restFrames;

  size_t windowLast = photonFrame;
  while (windowLast + 1 < rec.frames() && time[windowLast + 1] <= photonTime + kAfterGreen) ++windowLast;
  m.windowFirst = restFirst;
  std::vector<double> t;
  for (size_t f = restFirst; f <= windowLast; ++f) {
    double sum = 0.0;
    const uint16_t* b = rec.blocksOf(f);
    for (size_t i = 0; i < blocks; ++i) sum += std::fabs(b[i] - rest[i]);
    m.departure.push_back(static_cast<float>(sum / static_cast<double>(blocks) / kBlockScale));
    t.push_back(time[f]);
  }

  const size_t restCount = restLast + 1 - restFirst;
  const OnsetRule r = findOnset(t, m.departure, restCount, photonFrame - restFirst, madMultiple);
  m.baseline = r.baseline;
  m.threshold = r.threshold;
  if (!r.found) {
    m.problem = r.problem;
    return m;
  }
  {
    std::vector<float> rest0(m.departure.begin(), m.departure.begin() + static_cast<std::ptrdiff_t>(restCount));
    std::vector<float> deviation;
    for (float v : rest0) deviation.push_back(std::fabs(v - r.baseline));
    m.restSpread = static_cast<float>(kMadToSigma) * middleValue(deviation);
  }

  // The reference frame of the rise, and the picture change it shows: the
  // direction every frame's change is measured along.
  const size_t n = m.departure.size();
  float peak = r.baseline;
  for (size_t k = r.frame; k < n; ++k) peak = std::max(peak, m.departure[k]);
  size_t reference = r.frame;
  while (reference + 1 < n && m.departure[reference] - r.baseline < kReferenceShare * (peak - r.baseline)) ++reference;
  while (reference + 1 < n && reference + 1 < r.frame + kMinRiseFrames &&
         m.departure[reference + 1] - r.baseline < kMaxReferenceShare * (peak - r.baseline))
    ++reference;
  reference = std::min(n - 1, std::max(reference, r.frame + 2));
  const std::vector<double> direction = edgeWeights(rec, restFirst, restLast, rest, restFirst + reference);
  double norm = 0.0;
  const uint16_t* ref = rec.blocksOf(restFirst + reference);
  for (size_t b = 0; b < blocks; ++b) norm += (ref[b] - rest[b]) * direction[b];
  if (norm <= 0.0) {
    m.problem = "the controller region did not change in its rise";
    return m;
  }
  for (size_t f = 0; f < n; ++f) {
    const uint16_t* b = rec.blocksOf(restFirst + f);
    double dot = 0.0;
    for (size_t i = 0; i < blocks; ++i) dot += (b[i] - rest[i]) * direction[i];
    m.displacement.push_back(static_cast<float>(dot / norm));
  }
  m.fitLast = reference;
  m.fitFirst = r.frame;
  while (m.fitFirst > 0 && t[m.fitFirst - 1] >= t[r.frame] - kFitBack) --m.fitFirst;
  // The level and noise of the displacement just before the rise: what the
  // fit's rest frames show (a lossy codec's static frames may be quieter
  // than the sensor noise earlier in the rest).
  std::vector<float> restPart(m.displacement.begin() + static_cast<std::ptrdiff_t>(m.fitFirst),
                              m.displacement.begin() + static_cast<std::ptrdiff_t>(r.frame));
  if (restPart.empty()) restPart.assign(m.displacement.begin(), m.displacement.begin() + static_cast<std::ptrdiff_t>(restCount));
  const float restLevel = middleValue(restPart);
  std::vector<float> deviation;
  for (float v : restPart) deviation.push_back(std::fabs(v - restLevel));
  m.displacementNoise = std::max(kMinDisplacementNoise, static_cast<float>(kMadToSigma) * middleValue(deviation));
  for (float& v : m.displacement) v -= restLevel;
  // The wander from the rest before the fit's frames.
  const Wander wander = wanderOf({m.displacement.begin(), m.displacement.begin() + static_cast<std::ptrdiff_t>(m.fitFirst)});
  m.displacementWander = static_cast<float>(wander.variance);

  // A slow change before the fit's frames: the mean there against the rest's start.
  double before = 0.0, start = 0.0;
  size_t nb = 0, ns = 0;
  for (size_t f = 0; f < m.fitFirst; ++f) {
    if (t[f] >= t[m.fitFirst] - kApproachSpan) before += m.displacement[f], ++nb;
    if (t[f] < t[0] + kApproachSpan) start += m.displacement[f], ++ns;
  }
  if (nb > 0 && ns > 0) m.approach = static_cast<float>(before / static_cast<double>(nb) - start / static_cast<double>(ns));
  m.found = true;
  m.frame = restFirst + r.frame;
  m.time = t[r.frame];
  return m;
}
