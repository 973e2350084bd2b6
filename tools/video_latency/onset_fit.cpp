#include "onset_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kGridPerFrame = 40;  // start times tried per frame interval
// Fits whose squared error lies within this many noise variances of the
// best one belong to the interval (about two standard deviations).
constexpr double kWithin = 4.0;
// The displacement grows only about in proportion to the distance moved (a
// background of uneven light behind an edge, a codec's rounding): each
// frame's displacement is taken to err by this part of itself besides the
// rest's noise.
constexpr double kRelativeError = 0.05;
constexpr double kModelError = 0.15;  // frame intervals
// A wander's usual swing, in its standard deviations (as kWithin's).
constexpr double kWanderSwing = 2.0;
// A fifth apart: with the displacement in proportion to the distance, a
// push between two of them fits neither well enough at a coarser step.
constexpr double kMinJerkDurations[] = {0.06, 0.072, 0.086, 0.104, 0.124, 0.149, 0.179, 0.215, 0.258,
                                        0.31, 0.37,  0.446, 0.535, 0.64,  0.77,  0.92,  1.1};

// The integral of a model's displacement from its start to u seconds after it.
struct Model {
  const char* name;
  int power;        // the displacement grows as u^power; 0: minimum jerk
  double duration;  // of a minimum-jerk push
};

double power(double u, int n) {
  double v = 1.0;
  for (int i = 0; i < n; ++i) v *= u;
  return v;
}

double integral(const Model& m, double u) {
  if (u <= 0.0) return 0.0;
  if (m.power > 0) return power(u, m.power + 1) / (m.power + 1);
  const double v = u / m.duration;
  if (v >= 1.0) return m.duration * (v - 0.5);
  return m.duration * v * v * v * v * (2.5 - 3.0 * v + v * v);
}

double displacement(const Model& m, double u) {
  if (u <= 0.0) return 0.0;
  if (m.power > 0) return power(u, m.power);
  const double v = std::min(1.0, u / m.duration);
  return v * v * v * (10.0 - 15.0 * v + 6.0 * v * v);
}

// The model's mean over an exposure from t, starting at onset.
double seen(const Model& m, double t, double exposure, double onset) {
  if (exposure <= 0.0) return displacement(m, t - onset);
  return (integral(m, t + exposure - onset) - integral(m, t - onset)) / exposure;
}

std::vector<Model> models() {
  std::vector<Model> all = {{"steady speed", 1, 0.0}, {"steady acceleration", 2, 0.0}, {"smooth start", 3, 0.0}};
  for (double d : kMinJerkDurations) all.push_back({"minimum jerk", 0, d});
  return all;
}

}  // namespace

OnsetFit fitOnset(const RiseFrames& f, double exposure, double from, double to) {
  OnsetFit r;
  const size_t n = f.time.size();
  if (n < 3 || to <= from) {
    r.problem = "too few frames in the rise to place its start";
    return r;
  }
  const double period = (f.time.back() - f.time.front()) / static_cast<double>(n - 1);
  const double step = period / kGridPerFrame;
  const int steps = static_cast<int>(std::ceil((to - from) / step));
  const std::vector<Model> all = models();
  // Squared error per model and start.
  std::vector<double> error(all.size() * static_cast<size_t>(steps + 1));
  double best = std::numeric_limits<double>::infinity();
  size_t bestModel = 0;
  double bestScale = 0.0;
  std::vector<double> m(n), weight(n);
  for (size_t j = 0; j < n; ++j) {
    const double v = std::max(0.0, f.displacement[j]);
    // A shaken camera's wander moves the frames besides their own noise.
    weight[j] = 1.0 / (f.noise * f.noise + f.wander + kRelativeError * kRelativeError * v * v);
  }
  for (size_t k = 0; k < all.size(); ++k)
    for (int i = 0; i <= steps; ++i) {
      const double onset = from + i * step;
      double sm = 0.0, mm = 0.0;
      for (size_t j = 0; j < n; ++j) {
        m[j] = seen(all[k], f.time[j], exposure, onset);
        sm += weight[j] * f.displacement[j] * m[j];
        mm += weight[j] * m[j] * m[j];
      }
      const double scale = mm > 0.0 ? std::max(0.0, sm / mm) : 0.0;
      double e = 0.0;
      for (size_t j = 0; j < n; ++j)
        e += weight[j] * (f.displacement[j] - scale * m[j]) * (f.displacement[j] - scale * m[j]);
      error[k * static_cast<size_t>(steps + 1) + static_cast<size_t>(i)] = e;
      if (e < best) {
        best = e;
        bestModel = k;
        bestScale = scale;
        r.onset = onset;
        r.model = all[k].name;
      }
    }
  // The errors are in units of their expected size; a model that fits worse
  // than they explain widens what "about as good" means.
  const double variance = std::max(1.0, best / static_cast<double>(std::max<size_t>(1, n - 2)));
  const double limit = best + kWithin * variance;
  r.interval = {r.onset, r.onset};
  for (size_t k = 0; k < all.size(); ++k)
    for (int i = 0; i <= steps; ++i)
      if (error[k * static_cast<size_t>(steps + 1) + static_cast<size_t>(i)] <= limit) {
        const double onset = from + i * step;
        r.interval = unite(r.interval, {onset, onset});
      }
  // The models' own error: no real push follows one exactly, and a frame's
  // picture changes only about in proportion to the distance.
  r.interval.lo -= kModelError * period;
  r.interval.hi += kModelError * period;
  // A shaken camera's wander at rest moves several frames together, which
  // the errors above take as independent: as much of it as its usual swing
  // can sink the push's foot below sight, or lift the rest before it, over
  // however long the best fit takes to rise by that much. The start is
  // known no better than that.
  if (f.wander > 0.0 && bestScale > 0.0) {
    const double swing = kWanderSwing * std::sqrt(f.wander);
    double hidden = 0.0;
    while (hidden < to - from && bestScale * displacement(all[bestModel], hidden) < swing) hidden += step;
    r.interval.lo -= hidden;
    r.interval.hi += hidden;
    r.hidden = hidden;
  }
  r.found = true;
  return r;
}
