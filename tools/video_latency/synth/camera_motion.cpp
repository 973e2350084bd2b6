#include "camera_motion.h"

#include "scene.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The walk is pulled back to rest over this time (an Ornstein-Uhlenbeck
// walk), its spread being the scene's shake.
constexpr double kWalkReturn = 0.4;
// Bumps: about this many a second, twice the shake high, ringing at this
// rate and dying away over this long.
constexpr double kBumpsPerSecond = 0.8;
constexpr double kBumpSize = 2.0;
constexpr double kBumpHz = 6.0;
constexpr double kBumpDecay = 0.08;
// The exposure swings over this period.
constexpr double kDriftPeriod = 2.5;

}  // namespace

CameraMotion::CameraMotion(const SynthScene& scene, double duration) : drift_(scene.exposureDrift) {
  std::mt19937 random(scene.seed * 104729u + 3u);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  driftPhase_ = 2.0 * M_PI * unit(random);
  if (scene.shake <= 0.0) return;
  const size_t points = static_cast<size_t>(std::ceil(std::max(0.0, duration) / step_)) + 2;
  const double keep = std::exp(-step_ / kWalkReturn);
  const double kick = scene.shake * std::sqrt(1.0 - keep * keep);
  PictureShift at{scene.shake * normal(random), scene.shake * normal(random)};
  const PictureShift origin = at;
  for (size_t i = 0; i < points; ++i) {
    walk_.push_back({at.x - origin.x, at.y - origin.y});
    at = {keep * at.x + kick * normal(random), keep * at.y + kick * normal(random)};
  }
  for (double t = 0.0;;) {
    t += -std::log(1.0 - unit(random)) / kBumpsPerSecond;
    if (t >= duration) break;
    const double angle = 2.0 * M_PI * unit(random);
    bumps_.push_back({t, kBumpSize * scene.shake * std::cos(angle), kBumpSize * scene.shake * std::sin(angle)});
  }
  for (double t = 0.0; t <= duration; t += step_ / 4.0) {
    const PictureShift s = shift(t);
    reach_ = std::max({reach_, std::fabs(s.x), std::fabs(s.y)});
  }
  reach_ += 1.0;
}

PictureShift CameraMotion::shift(double t) const {
  if (walk_.empty()) return {};
  const double u = std::clamp(t / step_, 0.0, static_cast<double>(walk_.size() - 2));
  const size_t i = static_cast<size_t>(u);
  const double f = u - static_cast<double>(i);
  // Between the walk's points on a smooth step, so that it has no corners.
  const double s = f * f * (3.0 - 2.0 * f);
  PictureShift out{walk_[i].x + s * (walk_[i + 1].x - walk_[i].x), walk_[i].y + s * (walk_[i + 1].y - walk_[i].y)};
  for (const Bump& b : bumps_) {
    const double since = t - b.time;
    if (since <= 0.0 || since > 10.0 * kBumpDecay) continue;
    const double ring = std::exp(-since / kBumpDecay) * std::sin(2.0 * M_PI * kBumpHz * since);
    out.x += b.x * ring;
    out.y += b.y * ring;
  }
  return out;
}

double CameraMotion::gain(double t) const {
  if (drift_ <= 0.0) return 1.0;
  return 1.0 + drift_ * (std::sin(2.0 * M_PI * t / kDriftPeriod + driftPhase_) - std::sin(driftPhase_));
}
