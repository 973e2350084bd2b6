// The input the frame hands the test when the right grip is lost: the last
// located position, never a position that was not measured.
#include "motion/motion_input.h"
#include "motion_run.h"
#include "vec_compare.h"

#include <gtest/gtest.h>

namespace {

constexpr Vec3 kUnmeasured = {0, 0, 0};  // what an unlocated pose reads as
constexpr Vec3 kFirst = {0.25f, 0.5f, 1.0f};
constexpr Vec3 kSecond = {0.25f, 0.5f, 1.25f};
constexpr Vec3 kLeft = {-0.25f, 0.5f, 1.0f};

struct Step {
  bool rightLocated;
  Vec3 rightRead;  // the position the frame read, located or not
  bool start, noise;
  Vec3 expectedRight;
  bool expectedStart;
};

TEST(MotionInput, StandsInTheLastLocatedRightPosition) {
  const Step steps[] = {
      {false, kUnmeasured, true, true, kUnmeasured, false},  // nothing known yet: the press is held back
      {true, kFirst, false, false, kFirst, false},
      {false, kUnmeasured, false, false, kFirst, false},  // lost: the last located position stays
      {false, {9, 9, 9}, true, false, kFirst, true},      // a known position lets the press through
      {true, kSecond, false, true, kSecond, false},
      {false, kUnmeasured, false, false, kSecond, false},
  };
  RightGripMemory memory;
  int frame = 0;
  for (const Step& s : steps) {
    ++frame;
    const bool located[2] = {true, s.rightLocated};
    const Vec3 positions[2] = {kLeft, s.rightRead};
    const MotionTestInput in = makeMotionTestInput(memory, s.start, s.noise, located, positions);
    EXPECT_EQ(in.rightPosition, s.expectedRight) << "step " << frame;
    EXPECT_EQ(in.startPressed, s.expectedStart) << "step " << frame;
    EXPECT_EQ(in.noisePressed, s.noise) << "step " << frame;
    EXPECT_TRUE(in.handLocated[0]);
    EXPECT_EQ(in.handLocated[1], s.rightLocated) << "step " << frame;
    EXPECT_EQ(in.handPosition[0], kLeft);
    EXPECT_EQ(in.handPosition[1], s.rightRead) << "step " << frame;
  }
}

TEST(MotionInput, LosingTheRightGripWhileArmedDoesNotFakeADetection) {
  RightGripMemory memory;
  MotionRun run;
  auto frameInput = [&memory](bool located, Vec3 read, bool start) {
    const bool flags[2] = {false, located};
    const Vec3 positions[2] = {kUnmeasured, read};
    return makeMotionTestInput(memory, start, false, flags, positions);
  };
  run.run(610, [&](int f) { return frameInput(true, kFirst, f == 1); });
  ASSERT_EQ(run.at(610).cubeColor, kTestRed);
  run.run(50, [&](int) { return frameInput(false, kUnmeasured, false); });
  for (int f = 611; f <= 660; ++f) ASSERT_EQ(run.at(f).cubeColor, kTestRed) << "frame " << f;
  EXPECT_EQ(run.at(611).vertices, 8u) << "a lost hand gets no marker";
  run.frame(frameInput(true, {kFirst.x, kFirst.y, kFirst.z + 0.001f}, false));
  EXPECT_EQ(run.at(661).cubeColor, kTestGreen);
}

}  // namespace
