// Timestamps stored coarser than the frame times: Matroska keeps
// milliseconds, so a 240 frames/s video's frames seem 4 or 5 ms apart. Where
// the frames came steadily they are put back on their rate; where they did
// not, every onset's +- holds the stamps' error. Both are warned about.
#include "frame_times.h"
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <random>

namespace {

using ::testing::HasSubstr;

constexpr double kPeriod = 1.0 / 240.0;

struct StampCase {
  const char* name;
  double quantum;
  bool jitter;  // irregular intervals, as a phone's camera gives
  bool coarse;
  bool steady;
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class Stamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamps, SteadyFramesArePutBackOnTheirRate) {
  const StampCase& c = GetParam();
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  std::vector<double> truth, stamps;
  double t = 0.0;
  for (int i = 0; i < 600; ++i) {
    truth.push_back(t);
    stamps.push_back(std::round(t / c.quantum) * c.quantum);
    t += kPeriod * (i == 300 ? 2.0 : 1.0) * (c.jitter ? 1.0 + jitter(random) : 1.0);  // one frame dropped
  }
  const FrameTiming ft = regulariseTimes(&stamps, c.quantum);
  EXPECT_EQ(ft.coarse, c.coarse);
  EXPECT_EQ(ft.steady, c.steady);
  double worst = 0.0;
  for (size_t i = 0; i < truth.size(); ++i) worst = std::max(worst, std::fabs(stamps[i] - truth[i]));
  if (c.steady) {
    EXPECT_NEAR(ft.interval, kPeriod, 1e-7);
    EXPECT_LT(worst, 0.1 * c.quantum) << "the times are not put back on the rate";
  } else {
    EXPECT_LE(worst, c.quantum / 2 + 1e-9);
  }
  EXPECT_GE(ft.error, c.coarse && !c.steady ? worst : 0.0);
}

const StampCase kStamps[] = {
    {"matroska_milliseconds", 0.001, false, true, true},
    {"matroska_milliseconds_irregular", 0.001, true, true, false},
    {"time_base_of_the_frame_rate", kPeriod, false, false, false},
    {"fine_time_base", 1.0 / 90000.0, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Times, Stamps, ::testing::ValuesIn(kStamps),
                         [](const auto& param) { return std::string(param.param.name); });

struct ClipCase {
  const char* name;
  bool variableRate;
  const char* printed;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class MatroskaClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(MatroskaClip, MeasuresWithinItsUncertaintyAndWarns) {
  const ClipCase& c = GetParam();
  const std::string dir = workDir(std::string("coarse_") + c.name);
  SynthScene scene;
  scene.variableRate = c.variableRate;
  const MadeVideo v = makeShortClip(dir, "mkv", scene, {30.0, 33.3, 35.1}, "ffv1");
  ASSERT_TRUE(v.ok) << v.error;
  const ToolRun run = runTool(v.path, {"--exposure-ms", "4.1667"}, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("the video stores its timestamps to 1.00 ms")) << run.out;
  EXPECT_THAT(run.out, HasSubstr(c.printed)) << run.out;
  ASSERT_EQ(run.trials.size(), v.truth.size()) << run.out;
  for (size_t i = 0; i < v.truth.size(); ++i) {
    ASSERT_EQ(run.trials[i].at("measured"), "1") << run.trials[i].at("note");
    expectWithinStated(run.trials[i], v.truth[i], "trial " + std::to_string(i + 1));
  }
  if (!HasFailure()) std::filesystem::remove(v.path);
}

const ClipCase kClips[] = {
    // Put back on the rate: the interval is the rate's, not the stamps' 4 ms.
    {"steady_240fps", false, "frame interval 4.167 ms"},
    {"irregular_240fps", true, "every onset's +- includes the 1.00 ms"},
};

INSTANTIATE_TEST_SUITE_P(Clips, MatroskaClip, ::testing::ValuesIn(kClips),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
