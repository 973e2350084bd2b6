// The motion onset rule on departure signals made here: a threshold from the
// spread of the rest, the stretch of motion that holds the change to green,
// and the rise taken back to the rest level between frames.
#include "motion_onset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <random>

namespace {

using ::testing::HasSubstr;

constexpr double kPeriod = 1.0 / 240.0;

struct Signal {
  std::vector<double> t;
  std::vector<float> d;
};

// Rest with noise around `level`, then from frame `start` (fractional) a
// departure growing by `slope` a frame, as when the controller slides away.
Signal restThenRamp(size_t frames, double start, float level, float noise, float slope, unsigned seed = 3) {
  Signal s;
  std::mt19937 random(seed);
  std::normal_distribution<float> n(0.0f, noise);
  for (size_t k = 0; k < frames; ++k) {
    s.t.push_back(static_cast<double>(k) * kPeriod);
    const double moved = std::max(0.0, static_cast<double>(k) - start);
    s.d.push_back(level + n(random) + slope * static_cast<float>(moved));
  }
  return s;
}

struct RampCase {
  const char* name;
  double start;       // frames
  float noise;
  float slope;
  double tolerance;   // frames
};

void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }

class OnsetOfRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(OnsetOfRamp, IsFoundBetweenTheFramesWhereTheMotionBegan) {
  const RampCase& c = GetParam();
  const Signal s = restThenRamp(120, c.start, 0.6f, c.noise, c.slope);
  const size_t restCount = 60, photon = 110;
  const OnsetRule r = findOnset(s.t, s.d, restCount, photon, kDefaultMadMultiple);
  ASSERT_TRUE(r.found) << r.problem;
  EXPECT_EQ(r.frame, static_cast<size_t>(std::floor(c.start)) + 1) << "the first frame above rest";
  EXPECT_NEAR(r.time / kPeriod, c.start, c.tolerance);
  EXPECT_GT(r.threshold, r.baseline);
}

const RampCase kRamps[] = {
    {"whole_frame_clean", 80.0, 0.0f, 4.0f, 0.01},
    {"fraction_clean", 80.3, 0.0f, 4.0f, 0.01},
    {"fraction_noisy", 90.7, 0.02f, 4.0f, 0.05},
    {"late_fraction_noisy", 100.45, 0.05f, 6.0f, 0.05},
};

INSTANTIATE_TEST_SUITE_P(Ramps, OnsetOfRamp, ::testing::ValuesIn(kRamps),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(OnsetRule, FlickerThatReturnsToRestBeforeTheMotionDoesNotCount) {
  Signal s = restThenRamp(120, 95.5, 0.6f, 0.02f, 5.0f);
  s.d[70] += 30.0f;  // a coding step or a passing shadow
  s.d[71] += 30.0f;
  const OnsetRule r = findOnset(s.t, s.d, 60, 110, kDefaultMadMultiple);
  ASSERT_TRUE(r.found) << r.problem;
  EXPECT_EQ(r.frame, 96u);
  EXPECT_NEAR(r.time / kPeriod, 95.5, 0.05);
}

TEST(OnsetRule, ThresholdFollowsTheSpreadOfTheRest) {
  // A slow, small motion: the rest's noise, not the size of the motion, sets the threshold.
  for (const float noise : {0.05f, 0.3f}) {
    const Signal s = restThenRamp(120, 95.0, 0.6f, noise, 0.1f, 11);
    const OnsetRule r = findOnset(s.t, s.d, 60, 110, kDefaultMadMultiple);
    EXPECT_GT(r.threshold - r.baseline, 4.0f * noise) << "rest noise " << noise;
    EXPECT_LT(r.threshold - r.baseline, 8.0f * noise) << "rest noise " << noise;
  }
}

TEST(OnsetRule, LevelStepBeforeTheMotionIsNotItsStart) {
  // A compressed video's rest can change level at a key frame and stay there.
  Signal s = restThenRamp(120, 95.4, 0.6f, 0.01f, 5.0f);
  for (size_t k = 80; k < 120; ++k) s.d[k] += 0.5f;
  const OnsetRule r = findOnset(s.t, s.d, 60, 110, kDefaultMadMultiple);
  ASSERT_TRUE(r.found) << r.problem;
  EXPECT_EQ(r.frame, 96u);
  EXPECT_NEAR(r.time / kPeriod, 95.4, 0.05);
}

TEST(OnsetRule, StillControllerIsAProblemNotAnOnset) {
  const Signal s = restThenRamp(120, 500, 0.6f, 0.02f, 1.0f);
  const OnsetRule r = findOnset(s.t, s.d, 60, 110, kDefaultMadMultiple);
  EXPECT_FALSE(r.found);
  EXPECT_THAT(r.problem, HasSubstr("did not depart from its rest")) << r.problem;
}

TEST(OnsetRule, MotionReachingIntoTheRestIsAProblem) {
  Signal s = restThenRamp(120, 500, 0.6f, 0.02f, 0.0f);
  for (size_t k = 40; k < 120; ++k) s.d[k] += 20.0f;  // moving since before the rest ended
  const OnsetRule r = findOnset(s.t, s.d, 60, 110, kDefaultMadMultiple);
  EXPECT_FALSE(r.found);
  EXPECT_THAT(r.problem, HasSubstr("not at rest before the motion")) << r.problem;
}

TEST(OnsetRule, MotionSeenOnlyAfterTheGreenIsFoundAfterIt) {
  const Signal s = restThenRamp(120, 112.4, 0.6f, 0.0f, 4.0f);
  const OnsetRule r = findOnset(s.t, s.d, 60, 105, kDefaultMadMultiple);
  ASSERT_TRUE(r.found) << r.problem;
  EXPECT_NEAR(r.time / kPeriod, 112.4, 0.01);
}

}  // namespace
