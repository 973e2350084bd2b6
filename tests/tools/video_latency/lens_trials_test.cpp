// Lens colours frame by frame, written as runs: g grey, k black, b blue,
// r red, G green (each with a frame count), mP one frame P green and 1 - P
// red. The lens analysis must find the trials, what came instead of a green,
// and place the change to green within the exposures: a frame's timestamp
// is the start of its exposure, so a frame P green saw the change a part
// 1 - P into its exposure.
#include "lens_trials.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

#include <sstream>

namespace {

constexpr double kPeriod = 1.0 / 240.0;

struct Lens {
  std::vector<double> time;
  std::vector<Linear> light;
};

// glow: light added to every channel (a lit scene in the lens); tint: the
// camera's gains on red and green.
Lens lensOf(const std::string& runs, float brightness = 1.0f, float glow = 0.0f, Linear tint = {1, 1, 1}) {
  Lens l;
  std::istringstream in(runs);
  for (std::string run; in >> run;) {
    const char kind = run[0];
    const double value = std::stod(run.substr(1));
    const int count = kind == 'm' ? 1 : static_cast<int>(value);
    Linear c{};
    switch (kind) {
      case 'g': c = {0.1f, 0.1f, 0.1f}; break;
      case 'k': c = {0.002f, 0.002f, 0.002f}; break;
      case 'b': c = {0.03f, 0.08f, 0.85f}; break;
      case 'r': c = {0.88f, 0.06f, 0.03f}; break;
      case 'G': c = {0.08f, 0.86f, 0.10f}; break;
      case 'w': c = {0.45f * 0.88f + 0.55f * 0.08f, 0.45f * 0.06f + 0.55f * 0.86f, 0.45f * 0.03f + 0.55f * 0.10f}; break;
      case 'm': {
        const float p = static_cast<float>(value);
        c = {0.88f * (1 - p) + 0.08f * p, 0.06f * (1 - p) + 0.86f * p, 0.03f * (1 - p) + 0.10f * p};
        break;
      }
    }
    for (size_t k = 0; k < 3; ++k) c[k] = (c[k] + glow) * brightness * tint[k];
    for (int i = 0; i < count; ++i) {
      l.time.push_back(static_cast<double>(l.time.size()) * kPeriod);
      l.light.push_back(c);
    }
  }
  return l;
}

TEST(LensTrials, ProductPhasesGiveOneTrialWithTheChangeBetweenFrames) {
  // 40 frames red, then a frame a quarter green (the change in its exposure).
  const Lens l = lensOf("g10 k10 b20 r30 m0.25 G30 g10");
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  const LensTrial& t = a.trials[0];
  EXPECT_TRUE(t.green);
  EXPECT_EQ(t.stillFirst, 20u) << "the blue run before the red: the controller lies still";
  EXPECT_EQ(t.redFirst, 40u);
  EXPECT_EQ(t.greenFirst, 71u);
  EXPECT_EQ(t.photonFrame, 71u);
  // Frame 70's whole-interval exposure saw green for its last quarter.
  EXPECT_NEAR(t.photonTime / kPeriod, 70.75, 0.01);
  // A shutter open for half the interval saw it for the last quarter of that.
  const Interval half = photonInterval(a, t, l.time, kPeriod / 2, nullptr);
  EXPECT_NEAR(half.mid() / kPeriod, 70.375, 0.01);
  EXPECT_LT(half.half() / kPeriod, 0.05);
}

TEST(LensTrials, ChangeBetweenTwoShortExposuresLiesInTheGap) {
  // Red, then all green: with a shutter open a fifth of the interval the
  // change came after frame 50's exposure ended and before frame 51's began,
  // or so near either that its part (known to 0.08) did not show it.
  const Lens l = lensOf("b20 r31 G30");
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  const Interval gap = photonInterval(a, a.trials[0], l.time, kPeriod / 5, nullptr);
  EXPECT_NEAR(gap.lo / kPeriod, 50.2 - 0.08 / 5, 1e-6);
  EXPECT_NEAR(gap.hi / kPeriod, 51.0 + 0.08 / 5, 1e-6);
  // A whole-interval exposure leaves no gap: the change came at frame 51's
  // start, give or take the 0.08 of an exposure a part may hide.
  const Interval none = photonInterval(a, a.trials[0], l.time, kPeriod, nullptr);
  EXPECT_NEAR(none.lo / kPeriod, 51.0 - 0.08, 1e-6);
  EXPECT_NEAR(none.hi / kPeriod, 51.0 + 0.08, 1e-6);
}

// A rolling shutter starts the lens's rows spread over +-0.3 of a frame
// interval (a long readout, a tall lens), each open for half the interval:
// a frame's part is its rows' mean. The change must be placed for that
// spread, not read as one row's part.
struct SpreadCase {
  const char* name;
  double change;  // frame intervals
};

void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }

class RowSpread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(RowSpread, ChangePlacedForTheRowsExposures) {
  constexpr double kExposure = 0.5, kSpread = 0.3;  // frame intervals
  const double change = GetParam().change;
  // Each frame's part after the change, the mean of 1,000 rows.
  auto part = [&](int frame) {
    double sum = 0.0;
    for (int r = 0; r < 1000; ++r) {
      const double start = frame + kSpread * (2.0 * (r + 0.5) / 1000.0 - 1.0);
      sum += std::clamp((start + kExposure - change) / kExposure, 0.0, 1.0);
    }
    return sum / 1000.0;
  };
  std::ostringstream runs;
  runs << "b20 r29";
  for (int f = 49; f <= 52; ++f) runs << " m" << part(f);
  runs << " G30";
  const Lens l = lensOf(runs.str());
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u) << runs.str();
  const Interval p = photonInterval(a, a.trials[0], l.time, kExposure * kPeriod, nullptr, 2.0 * kSpread * kPeriod);
  EXPECT_LE(p.lo / kPeriod, change) << runs.str();
  EXPECT_GE(p.hi / kPeriod, change) << runs.str();
  EXPECT_NEAR(p.mid() / kPeriod, change, 0.01) << runs.str();
}

const SpreadCase kSpreadCases[] = {
    // At the end of the middle row's exposure of frame 50: only the rows
    // that started later saw it (a mean part of 0.15, read as one row's a
    // change 0.075 of an interval early).
    {"at_an_exposure_edge", 50.5},
    // Inside every row's exposure of frame 50, the parts clamped at both ends.
    {"inside_the_exposures", 50.2},
};

INSTANTIATE_TEST_SUITE_P(LensTrials, RowSpread, ::testing::ValuesIn(kSpreadCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LensTrials, ChangeTimeDoesNotDependOnBrightness) {
  for (const float brightness : {1.0f, 0.3f}) {
    const Lens l = lensOf("b20 r30 m0.6 G30", brightness);
    const LensAnalysis a = analyseLens(l.time, l.light);
    ASSERT_EQ(a.trials.size(), 1u) << brightness;
    // 0.6 green in frame 50: the change came 0.4 into its exposure.
    EXPECT_EQ(a.trials[0].photonFrame, 50u);
    EXPECT_NEAR(a.trials[0].photonTime / kPeriod, 50.4, 0.01) << brightness;
  }
}

// A low-persistence display filmed: one lit frame in three, the flash
// lighting the whole of each lit exposure.
std::string flashingRuns(int missing) {
  std::string runs;
  for (int i = 0; i < 10; ++i) runs += " b1 k2";
  for (int i = 0; i < 12; ++i) runs += " r1 k2";
  // Flashes that lit no exposure (they fell between two short exposures).
  for (int i = 0; i < missing; ++i) runs += " k3";
  for (int i = 0; i < 12; ++i) runs += " G1 k2";
  return runs;
}

TEST(LensTrials, FlashingDisplayDarkFramesStayInsideTheirColour) {
  const Lens l = lensOf(flashingRuns(0));
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  EXPECT_TRUE(a.trials[0].green);
  EXPECT_EQ(a.trials[0].greenFirst, 30u + 36u);
  // The last red light is frame 63, the first green one 66: its flash is the change.
  EXPECT_EQ(a.trials[0].photonFrame, 66u);
  EXPECT_TRUE(a.trials[0].afterDark);
  EXPECT_NEAR(a.flashPeriod / kPeriod, 3.0, 1e-3);
  // Whole-interval exposures: every flash lit one, so the green one lit frame 66's.
  FlashFit flashes;
  const Interval whole = photonInterval(a, a.trials[0], l.time, kPeriod, &flashes);
  EXPECT_TRUE(flashes.fitted);
  EXPECT_FALSE(flashes.missable);
  EXPECT_GE(whole.lo / kPeriod, 65.0 - 0.02);
  EXPECT_LE(whole.hi / kPeriod, 67.0 + 0.02);
  // Quarter-interval exposures: a flash lights every third one and the one
  // before frame 66's lit frame 63, so none fell between them.
  const Interval quarter = photonInterval(a, a.trials[0], l.time, kPeriod / 4, &flashes);
  EXPECT_TRUE(flashes.fitted);
  EXPECT_FALSE(flashes.missable);
  EXPECT_GE(quarter.lo / kPeriod, 65.25 - 0.1);  // a flash lighting 5% of it leaves it dark
  EXPECT_LE(quarter.hi / kPeriod, 66.25 + 0.02);
}

TEST(LensTrials, FlashThatLitNoExposureMayHaveBeenTheFirstGreen) {
  // The flash that would have lit frame 66 lit none: one refresh more between
  // the last red light and the first green one than the flashes' rhythm has.
  const Lens l = lensOf(flashingRuns(1));
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  ASSERT_EQ(a.trials[0].photonFrame, 69u);
  FlashFit flashes;
  const Interval p = photonInterval(a, a.trials[0], l.time, kPeriod / 4, &flashes);
  EXPECT_TRUE(flashes.missable);
  // It reaches back to the flash no exposure saw, not to the red one before it.
  EXPECT_LE(p.lo / kPeriod, 66.25 - 1.0 + 0.02);
  EXPECT_GE(p.lo / kPeriod, 63.25 - 0.02);
  EXPECT_LE(p.hi / kPeriod, 69.25 + 0.02);
}

TEST(LensTrials, FlashesCaughtOneFrameInFourStayInsideTheirColourAndTheTrialsApart) {
  // 90 Hz flashes filmed at 120 frames/s with a 1 ms shutter: one frame in
  // four lit, 33 ms apart, longer than a lit display's dark moments. Two
  // trials, the black between them 158 ms long.
  std::string runs = "k3";
  for (int trial = 0; trial < 2; ++trial) {
    runs += trial ? " k16" : "";
    for (int i = 0; i < 10; ++i) runs += " b1 k3";
    for (int i = 0; i < 12; ++i) runs += " r1 k3";
    for (int i = 0; i < 12; ++i) runs += " G1 k3";
  }
  Lens l = lensOf(runs);
  for (size_t i = 0; i < l.time.size(); ++i) l.time[i] = static_cast<double>(i) / 120.0;
  const LensAnalysis a = analyseLens(l.time, l.light);
  EXPECT_NEAR(a.flashPeriod * 90.0, 1.0, 1e-3);
  ASSERT_EQ(a.trials.size(), 2u) << describeRuns(a, l.time);
  const size_t trialFrames = 4 * 34, second = 3 + trialFrames + 16;
  const size_t first[2] = {3, second};
  for (size_t i = 0; i < 2; ++i) {
    const LensTrial& t = a.trials[i];
    ASSERT_TRUE(t.green) << "trial " << i + 1;
    EXPECT_EQ(t.stillFirst, first[i]) << "trial " << i + 1;
    EXPECT_EQ(t.redFirst, first[i] + 40) << "trial " << i + 1;
    EXPECT_EQ(t.redLast, first[i] + 84) << "trial " << i + 1;
    EXPECT_EQ(t.photonFrame, first[i] + 88) << "trial " << i + 1;
    EXPECT_TRUE(t.afterDark) << "trial " << i + 1;
  }
}

struct RelativeCase {
  const char* name;
  const char* runs;
  float glow;
  Linear tint;
};

void PrintTo(const RelativeCase& c, std::ostream* os) { *os << c.name; }

class RelativeColours : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeColours, GreenIsTellsFromTheTrialsOwnRed) {
  const RelativeCase& c = GetParam();
  const Lens l = lensOf(c.runs, 1.0f, c.glow, c.tint);
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  EXPECT_TRUE(a.trials[0].green);
  EXPECT_EQ(a.trials[0].greenFirst, 50u);
  EXPECT_EQ(a.trials[0].photonFrame, 50u);
}

const RelativeCase kRelative[] = {
    // B on: the wall of red cubes stands in front of the green.
    {"wall_of_cubes", "b20 r30 w30 g20", 0.0f, {1, 1, 1}},
    {"lit_scene_in_the_lens", "b20 r30 G30 g20", 0.35f, {1, 1, 1}},
    {"white_balance_towards_red_with_the_wall", "b20 r30 w30 g20", 0.0f, {1.3f, 0.75f, 1.0f}},
};

INSTANTIATE_TEST_SUITE_P(Lens, RelativeColours, ::testing::ValuesIn(kRelative),
                         [](const auto& param) { return std::string(param.param.name); });

struct NoGreenCase {
  const char* name;
  const char* runs;
  bool videoEnded;
  LensColour instead;
};

void PrintTo(const NoGreenCase& c, std::ostream* os) { *os << c.name; }

class NoGreen : public ::testing::TestWithParam<NoGreenCase> {};

TEST_P(NoGreen, RedWithoutGreenIsATrialThatSaysWhatCameInstead) {
  const Lens l = lensOf(GetParam().runs);
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  EXPECT_FALSE(a.trials[0].green);
  EXPECT_EQ(a.trials[0].videoEnded, GetParam().videoEnded);
  if (!GetParam().videoEnded) {
    EXPECT_EQ(a.trials[0].instead, GetParam().instead);
  }
}

const NoGreenCase kNoGreen[] = {
    {"pressed_again_while_armed", "b20 r30 k20 b20", false, LensColour::Dark},
    {"back_to_grey", "b20 r30 g20", false, LensColour::Grey},
    {"video_ends_red", "b20 r30", true, LensColour::Dark},
};

INSTANTIATE_TEST_SUITE_P(Lens, NoGreen, ::testing::ValuesIn(kNoGreen),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LensTrials, NoRedMeansNoTrialAndTheRunsAreDescribed) {
  const Lens l = lensOf("g48 k48 b96 g24");
  const LensAnalysis a = analyseLens(l.time, l.light);
  EXPECT_TRUE(a.trials.empty());
  EXPECT_EQ(describeRuns(a, l.time), "grey 0.00-0.20 s, dark 0.20-0.40 s, blue 0.40-0.80 s, grey 0.80-0.90 s");
}

TEST(LensTrials, GreenWithoutRedBeforeItIsNoTrial) {
  const Lens l = lensOf("g20 G30 g20");
  EXPECT_TRUE(analyseLens(l.time, l.light).trials.empty());
}

}  // namespace
