// Lens colours frame by frame, written as runs: g grey, k black, b blue,
// r red, G green (each with a frame count), mP one frame P green and 1 - P
// red. The lens analysis must find the trials, what came instead of a green,
// and the change to green between frames.
#include "lens_trials.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sstream>

namespace {

constexpr double kPeriod = 1.0 / 240.0;

struct Lens {
  std::vector<double> time;
  std::vector<Linear> light;
};

Lens lensOf(const std::string& runs, float brightness = 1.0f) {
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
      case 'm': {
        const float p = static_cast<float>(value);
        c = {0.88f * (1 - p) + 0.08f * p, 0.06f * (1 - p) + 0.86f * p, 0.03f * (1 - p) + 0.10f * p};
        break;
      }
    }
    for (float& v : c) v *= brightness;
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
  // Half way between a quarter (frame 70) and all (frame 71): a third of the way.
  EXPECT_NEAR(t.photonTime / kPeriod, 70.0 + 1.0 / 3.0, 0.02);
}

TEST(LensTrials, ChangeTimeDoesNotDependOnBrightness) {
  for (const float brightness : {1.0f, 0.3f}) {
    const Lens l = lensOf("b20 r30 m0.6 G30", brightness);
    const LensAnalysis a = analyseLens(l.time, l.light);
    ASSERT_EQ(a.trials.size(), 1u) << brightness;
    // 0.6 green in frame 50 already passes half way: between 49 and 50.
    EXPECT_EQ(a.trials[0].photonFrame, 50u);
    EXPECT_NEAR(a.trials[0].photonTime / kPeriod, 49.0 + 0.5 / 0.6, 0.02) << brightness;
  }
}

TEST(LensTrials, FlashingDisplayDarkFramesStayInsideTheirColour) {
  // A low-persistence display filmed: one lit frame in three.
  std::string runs = "b30";
  for (int i = 0; i < 12; ++i) runs += " r1 k2";
  for (int i = 0; i < 12; ++i) runs += " G1 k2";
  const Lens l = lensOf(runs);
  const LensAnalysis a = analyseLens(l.time, l.light);
  ASSERT_EQ(a.trials.size(), 1u);
  EXPECT_TRUE(a.trials[0].green);
  EXPECT_EQ(a.trials[0].greenFirst, 30u + 36u);
  // The last red light is frame 63, the first green one 66: its flash is the change.
  EXPECT_EQ(a.trials[0].photonFrame, 66u);
  EXPECT_NEAR(a.trials[0].photonTime / kPeriod, 66.0, 1e-9);
}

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
