// The drift figure, the required move derived from it, and the strict
// comparison of the motion watch.
#include "motion_run.h"
#include "vec_compare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr Vec3 kOrigin = {0, 0, 0};
constexpr int kAnalysisFrame = 602;
constexpr int kFirstSampleFrame = 302;

// Press in frame 1, still at the origin except that sample 100 lies
// `drift` away along x; from frame 603 on the controller follows `moves`.
void armedRun(MotionRun& run, float drift, const std::vector<Vec3>& moves = {}) {
  run.run(kAnalysisFrame, [drift](int f) {
    const Vec3 right = f == kFirstSampleFrame + 100 ? Vec3{drift, 0, 0} : kOrigin;
    return rightHandInput(right, f == 1);
  });
  for (const Vec3& m : moves) run.frame(rightHandInput(m));
}

struct ThresholdCase {
  const char* name;
  float drift;
  float threshold;  // the required move, bit for bit
  const char* analysisText;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class RequiredMove : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(RequiredMove, FollowsFromTheDrift) {
  const ThresholdCase& c = GetParam();
  MotionRun run;
  armedRun(run, c.drift);
  EXPECT_EQ(run.test().threshold, c.threshold);
  EXPECT_EQ(run.at(kAnalysisFrame).console, c.analysisText);
  EXPECT_EQ(run.at(kAnalysisFrame).cubeColor, kTestRed);
}

TEST_P(RequiredMove, AMoveOfExactlyTheThresholdDoesNotTriggerAndAnyMoreDoes) {
  const ThresholdCase& c = GetParam();
  const float t = c.threshold;
  const float beyond = std::nextafter(t, 1.0f);
  const std::vector<Vec3> moves = {{t, 0, 0}, {-t, 0, 0}, {0, t, 0}, {0, -t, 0}, {0, 0, t}, {0, 0, -t}, {0, 0, beyond}};
  for (size_t k = 0; k + 1 < moves.size(); ++k) {
    ASSERT_EQ(vec3Length(moves[k]), t) << "the move must measure exactly the threshold";
  }
  MotionRun run;
  armedRun(run, c.drift, moves);
  for (int f = kAnalysisFrame + 1; f < kAnalysisFrame + 7; ++f) {
    EXPECT_EQ(run.at(f).cubeColor, kTestRed) << "frame " << f << ": a move of exactly the threshold";
  }
  EXPECT_EQ(run.at(kAnalysisFrame + 7).cubeColor, kTestGreen) << "one float step beyond the threshold";
}

INSTANTIATE_TEST_SUITE_P(
    Drifts, RequiredMove,
    ::testing::Values(
        ThresholdCase{"Still", 0.0f, 0.0005f, "\nMax Delta from Initial Position: 0\nRequired Move: 0.0005"},
        ThresholdCase{"JustBelowTheMinimum", 0.0004999f, 0.0005f,
                      "\nMax Delta from Initial Position: 0.000499\nRequired Move: 0.0005"},
        // 1.1f x 0.0005f as a float product; a double product would round to 0x1.205bcp-11.
        ThresholdCase{"AtTheMinimum", 0.0005f, 0x1.205bc2p-11f,
                      "\nMax Delta from Initial Position: 0.0005\nRequired Move: 0.00055"},
        ThresholdCase{"OneCentimetre", 0.01f, 0x1.6872bp-7f,
                      "\nMax Delta from Initial Position: 0.009999\nRequired Move: 0.010999"}),
    [](const ::testing::TestParamInfo<ThresholdCase>& row) { return std::string(row.param.name); });

TEST(MotionWatch, MeasuresTheEuclideanDistanceInThreeDimensions) {
  // Threshold 0.0005: (0.0003, 0.0003, 0) is 0.000424 away (a sum of the
  // axes would say 0.0006); (0.0004, 0.0004, 0) is 0.000566 away (the
  // largest axis would say 0.0004).
  MotionRun run;
  armedRun(run, 0.0f, {{0.0003f, 0.0003f, 0}, {0.0004f, 0.0004f, 0}});
  EXPECT_EQ(run.at(kAnalysisFrame + 1).cubeColor, kTestRed);
  EXPECT_EQ(run.at(kAnalysisFrame + 2).cubeColor, kTestGreen);
}

TEST(MotionWatch, DriftIsTheLargestDistanceFromTheFirstSampleNotFromTheMean) {
  // Samples 1 to 299 all lie 0.004 from sample 0: from the mean that is
  // nearly nothing, from the first sample it is 0.004 everywhere.
  MotionRun run;
  run.run(kAnalysisFrame, [](int f) {
    const Vec3 right = f == kFirstSampleFrame ? kOrigin : Vec3{0, 0.00390625f, 0};
    return rightHandInput(right, f == 1);
  });
  EXPECT_EQ(run.at(kAnalysisFrame).console, "\nMax Delta from Initial Position: 0.003906\nRequired Move: 0.004296");
  EXPECT_EQ(run.test().threshold, 0.00390625f * 1.1f);
}

TEST(MotionWatch, TheLastSampleTakesNoPartInTheDrift) {
  MotionRun run;
  run.run(kAnalysisFrame, [](int f) { return rightHandInput(f == kAnalysisFrame ? Vec3{1, 0, 0} : kOrigin, f == 1); });
  EXPECT_EQ(run.at(kAnalysisFrame).console, "\nMax Delta from Initial Position: 0\nRequired Move: 0.0005");
  EXPECT_EQ(run.test().reference, (Vec3{1, 0, 0}));
}

}  // namespace
