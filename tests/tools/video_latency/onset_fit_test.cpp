// The fit of a push's start on displacements made here: each frame the
// mean of a known push over its exposure, with noise. The start must lie
// within the interval the fit states, and that interval must be narrow
// where the frames allow it.
#include "onset_fit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using ::testing::HasSubstr;

constexpr double kPeriod = 1.0 / 240.0;

enum class Push { Brisk, Accelerating, MinimumJerk };

// Displacement of a push begun at 0, in pixels.
double pushAt(Push p, double u, double scale) {
  if (u <= 0.0) return 0.0;
  switch (p) {
    case Push::Brisk: return scale * u;
    case Push::Accelerating: return scale * u * u;
    case Push::MinimumJerk: {
      const double v = std::min(1.0, u / scale);
      return 26.0 * v * v * v * (10.0 - 15.0 * v + 6.0 * v * v);
    }
  }
  return 0.0;
}

struct FitCase {
  const char* name;
  Push push;
  double scale;      // pixels a second; pixels a second squared; the push's duration
  double start;      // frames after the first frame
  double exposure;   // frame intervals
  double noise;      // pixels
  double widest;     // the interval's widest half, frame intervals
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitOfPush : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOfPush, StartLiesInTheStatedInterval) {
  const FitCase& c = GetParam();
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, c.noise);
  const double start = c.start * kPeriod, exposure = c.exposure * kPeriod;
  // Frames up to where the push has gone ten pixels, as the tool fits them.
  RiseFrames f;
  for (int k = 0; k < 200; ++k) {
    const double t = k * kPeriod;
    double mean = 0.0;
    constexpr int kSamples = 64;
    for (int s = 0; s < kSamples; ++s) mean += pushAt(c.push, t + exposure * (s + 0.5) / kSamples - start, c.scale);
    mean /= kSamples;
    if (mean > 10.0) break;
    f.time.push_back(t);
    f.displacement.push_back(mean + noise(random));
  }
  f.noise = std::max(c.noise, 1e-3);
  const OnsetFit fit = fitOnset(f, exposure, f.time.front(), f.time.back() + exposure);
  ASSERT_TRUE(fit.found) << fit.problem;
  EXPECT_LE(fit.interval.lo, start) << "best fit " << fit.onset / kPeriod << " frames, " << fit.model;
  EXPECT_GE(fit.interval.hi, start) << "best fit " << fit.onset / kPeriod << " frames, " << fit.model;
  EXPECT_GE(fit.onset, fit.interval.lo);
  EXPECT_LE(fit.onset, fit.interval.hi);
  EXPECT_LE(std::max(fit.onset - fit.interval.lo, fit.interval.hi - fit.onset), c.widest * kPeriod)
      << fit.interval.lo / kPeriod << " to " << fit.interval.hi / kPeriod << " frames";
}

const FitCase kFits[] = {
    {"brisk_whole_exposure", Push::Brisk, 450.0, 40.3, 1.0, 0.02, 0.4},
    {"brisk_short_exposure", Push::Brisk, 450.0, 40.7, 0.2, 0.02, 0.4},
    {"brisk_instant_exposure_no_noise", Push::Brisk, 450.0, 40.0, 0.0, 0.0, 0.55},
    {"accelerating_start", Push::Accelerating, 20000.0, 40.5, 1.0, 0.02, 1.0},
    // A hand's push: it stays below a tenth of a pixel for several frames.
    {"minimum_jerk_300ms", Push::MinimumJerk, 0.3, 40.2, 1.0, 0.01, 2.0},
    {"minimum_jerk_150ms_noisy", Push::MinimumJerk, 0.15, 40.6, 1.0, 0.05, 2.5},
};

INSTANTIATE_TEST_SUITE_P(Pushes, FitOfPush, ::testing::ValuesIn(kFits),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FitOfPush, TooFewFramesIsAProblem) {
  RiseFrames f;
  f.time = {0.0, kPeriod};
  f.displacement = {0.0, 1.0};
  f.noise = 0.01;
  const OnsetFit fit = fitOnset(f, kPeriod, 0.0, 2 * kPeriod);
  EXPECT_FALSE(fit.found);
  EXPECT_THAT(fit.problem, HasSubstr("too few frames")) << fit.problem;
}

}  // namespace
