// One whole run of the test, frame by frame: the frames of every transition,
// what is stored and measured, and the exact console transcript.
#include "motion_run.h"
#include "vec_compare.h"

#include <gtest/gtest.h>

namespace {

using ColorChanges = std::vector<std::pair<int, Vec3>>;
using Messages = std::vector<std::pair<int, std::string>>;

constexpr Vec3 kBase = {0.25f, 1.5f, 1.0f};
constexpr float kDrift = 0.001953125f;  // 2^-9, exact in float and in differences
// Where the controller lies in the frame of the last sample, far from the
// first sample: a drift figure that included it, or a watch that measured
// from the first sample, would show at once.
constexpr Vec3 kLastSample = {0.25f, 1.75f, 1.0f};
constexpr Vec3 kMoved = {0.25f, 1.75f, 1.0025f};
constexpr int kMoveFrame = 700;

Vec3 offsetX(Vec3 v, float dx) { return {v.x + dx, v.y, v.z}; }

// Press in frame 1; while settling the controller lies far off (a stored
// settle frame would show up as drift); sample 150 drifts by 2^-9.
MotionTestInput timelineFrame(int frame) {
  Vec3 right = kBase;
  if (frame <= 301) right = offsetX(kBase, 0.5f);
  if (frame == 302 + 150) right = offsetX(kBase, kDrift);
  if (frame >= 602) right = kLastSample;
  if (frame >= kMoveFrame) right = kMoved;
  return rightHandInput(right, frame == 1);
}

class MotionTimeline : public ::testing::Test {
 protected:
  void SetUp() override { run.run(1100, timelineFrame); }
  MotionRun run;
};

TEST_F(MotionTimeline, ColoursChangeInTheFramesOfTheTimeline) {
  const ColorChanges expected = {
      {1, kTestBlack}, {301, kTestBlue}, {602, kTestRed}, {kMoveFrame, kTestGreen}, {kMoveFrame + 300, kTestGrey}};
  EXPECT_EQ(run.colorChanges(), expected);
}

TEST_F(MotionTimeline, PhasesFollowTheTimeline) {
  struct Span {
    int first, last;
    Phase phase;
  };
  const Span spans[] = {{1, 300, Phase::Settling},          {301, 601, Phase::Sampling},
                        {602, kMoveFrame - 1, Phase::Armed}, {kMoveFrame, kMoveFrame + 299, Phase::Hold},
                        {kMoveFrame + 300, 1100, Phase::Idle}};
  for (const Span& s : spans) {
    for (int f = s.first; f <= s.last; ++f) {
      ASSERT_EQ(phaseName(run.at(f).phase), std::string(phaseName(s.phase))) << "frame " << f;
    }
  }
}

TEST_F(MotionTimeline, EveryMessageComesInItsFrame) {
  const Messages expected = {
      {1, kPlaceText},
      {301, kDelayText},
      {602, "\nMax Delta from Initial Position: 0.001953\nRequired Move: 0.002148"},
      {kMoveFrame + 300, kCompleteText},
  };
  EXPECT_EQ(run.messages(), expected);
  EXPECT_EQ(run.transcript(),
            "\nPlace the controllers on a static surface.\nDelay over. Measuring Drift"
            "\nMax Delta from Initial Position: 0.001953\nRequired Move: 0.002148\n=== Test Complete. ===\n");
}

TEST_F(MotionTimeline, TheCueIsRequestedOnceInThePressFrame) {
  const std::vector<std::pair<int, uint16_t>> expected = {{1, 1}};
  EXPECT_EQ(run.cues(), expected);
}

TEST_F(MotionTimeline, StoresTheFramesFrom302To602AndMeasuresFromTheLast) {
  const MotionTest& t = run.test();
  EXPECT_EQ(t.sampleCount, 301);
  for (int i = 0; i <= 300; ++i) ASSERT_EQ(t.samples[i], timelineFrame(302 + i).rightPosition) << "slot " << i;
  EXPECT_EQ(t.samples[301], (Vec3{0, 0, 0})) << "a measurement writes slots 0 to 300 only";
  EXPECT_EQ(t.reference, kLastSample);
  EXPECT_EQ(t.threshold, 0x1.19999ap-9f) << "1.1 x 2^-9 as a float product";
  EXPECT_EQ(t.settleFrames, 300) << "stays at 300 after the delay";
}

TEST(MotionTest, ASecondRunAfterCompletionCountsItsOwnDelayAndHold) {
  // Run 1: press 1, move 700, complete 1000. Run 2: press 1100, blue 1400,
  // red 1701, move back in 1800, complete 2100.
  MotionRun run;
  run.run(2200, [](int f) {
    const Vec3 right = f >= 700 && f < 1800 ? kMoved : kBase;
    return rightHandInput(right, f == 1 || f == 1100);
  });
  const ColorChanges expected = {{1, kTestBlack},    {301, kTestBlue},   {602, kTestRed},    {700, kTestGreen},
                                 {1000, kTestGrey},  {1100, kTestBlack}, {1400, kTestBlue},  {1701, kTestRed},
                                 {1800, kTestGreen}, {2100, kTestGrey}};
  EXPECT_EQ(run.colorChanges(), expected);
  EXPECT_EQ(run.messages().back(), (std::pair<int, std::string>{2100, kCompleteText}));
}

// The process's instance needs no start-up code: it is constant-initialised.
constinit MotionTest gProcessTest;

TEST(MotionTest, StartsIdleWithItsInitialValues) {
  const MotionTest* t = &gProcessTest;
  EXPECT_FALSE(t->measuring);
  EXPECT_TRUE(t->settling);
  EXPECT_FALSE(t->armed);
  EXPECT_FALSE(t->detected);
  EXPECT_TRUE(t->gridPending);
  EXPECT_FALSE(t->noiseOn);
  EXPECT_EQ(t->cubeColor, kTestGrey);
  EXPECT_EQ(t->threshold, 0.0f);
}

TEST(MotionTest, WithoutAPressNothingHappensAndTheCubeStaysGrey) {
  MotionRun run;
  run.run(700, [](int f) { return rightHandInput({0.001f * static_cast<float>(f), 0, 0}); });
  EXPECT_TRUE(run.colorChanges().empty());
  EXPECT_TRUE(run.messages().empty());
  EXPECT_TRUE(run.cues().empty());
  EXPECT_EQ(run.test().sampleCount, 0);
}

TEST(MotionTest, WaitsArmedForAsLongAsNothingMoves) {
  MotionRun run;
  run.run(20000, [](int f) { return rightHandInput(kBase, f == 1); });
  EXPECT_EQ(phaseName(run.at(20000).phase), std::string("Armed"));
  EXPECT_EQ(run.messages().back().first, 602);
  EXPECT_EQ(run.messages().back().second, "\nMax Delta from Initial Position: 0\nRequired Move: 0.0005");
}

}  // namespace
