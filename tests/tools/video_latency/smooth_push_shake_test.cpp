// Smooth and brisk pushes filmed by a still and by a shaken camera (a
// handheld wander with bumps, a rolling shutter in some), losslessly. The
// shake's residual after the regions follow the camera wanders slowly, so
// it can bend a smooth push's slow first frames together: every averaged
// latency must still lie within its stated uncertainty of the truth, and a
// still camera's brisk push keep that uncertainty within a camera frame.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct PushCase {
  const char* name;
  double pushMs;  // 0: a brisk push at a steady speed
  double shake;   // pixels of wander; bumps of twice that
  double readoutMs;
  unsigned seed;
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

constexpr double kPeriod = 1.0 / 240.0;
constexpr double kRounding = 1e-4;  // the CSV's milliseconds

const PushCase kCases[] = {
    {"brisk_still_seed1", 0, 0, 0, 1},           {"brisk_still_seed2", 0, 0, 0, 2},
    {"brisk_shake1_seed1", 0, 1, 0, 1},          {"brisk_shake1_rolling_seed2", 0, 1, 3, 2},
    {"brisk_shake2_seed1", 0, 2, 0, 1},          {"brisk_shake2_rolling_seed2", 0, 2, 3, 2},
    {"push200_still_seed1", 200, 0, 0, 1},       {"push200_still_rolling_seed2", 200, 0, 3, 2},
    {"push200_shake1_seed1", 200, 1, 0, 1},      {"push200_shake1_rolling_seed2", 200, 1, 3, 2},
    {"push200_shake2_seed1", 200, 2, 0, 1},      {"push200_shake2_rolling_seed2", 200, 2, 3, 2},
    {"push300_still_seed1", 300, 0, 0, 1},       {"push300_still_seed2", 300, 0, 0, 2},
    {"push300_shake1_rolling_seed1", 300, 1, 3, 1}, {"push300_shake1_seed2", 300, 1, 0, 2},
    {"push300_shake2_rolling_seed1", 300, 2, 3, 1}, {"push300_shake2_seed2", 300, 2, 0, 2},
    {"push450_still_seed1", 450, 0, 0, 1},       {"push450_still_seed2", 450, 0, 0, 2},
    {"push450_shake1_seed1", 450, 1, 0, 1},      {"push450_shake1_rolling_seed2", 450, 1, 3, 2},
    {"push450_shake2_rolling_seed1", 450, 2, 3, 1}, {"push450_shake2_seed2", 450, 2, 0, 2},
};

class SmoothPushOnShakenCamera : public ::testing::TestWithParam<PushCase> {};

TEST_P(SmoothPushOnShakenCamera, EveryAveragedLatencyWithinItsUncertainty) {
  const PushCase& c = GetParam();
  const std::string dir = workDir(std::string("smooth_shake_") + c.name);
  SynthScene scene;
  scene.pushTime = c.pushMs / 1000.0;
  scene.shake = c.shake;
  scene.texturedRoom = true;
  scene.readout = c.readoutMs / 1000.0;
  scene.exposure = 0.5;
  scene.seed = c.seed;
  const MadeVideo video = makeShortClip(dir, "mkv", scene, {22.0, 38.0, 47.0}, "ffv1");
  ASSERT_TRUE(video.ok) << video.error;

  std::vector<std::string> args = {"--no-pictures", "--exposure-ms", std::to_string(0.5 * kPeriod * 1000.0)};
  if (c.readoutMs > 0.0) args.insert(args.end(), {"--readout-ms", std::to_string(c.readoutMs)});
  const ToolRun run = runTool(video.path, args, dir + "/out");
  ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
  int averaged = 0;
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const std::map<std::string, std::string>& row = run.trials[i];
    const std::string label = "trial " + std::to_string(i + 1) + ", " + row.at("rise_model") + ": " + row.at("note");
    if (row.at("measured") != "1") {
      // Left out of the average: it says why.
      EXPECT_FALSE(row.at("note").empty()) << label;
      continue;
    }
    ++averaged;
    // The latency and the motion onset (the photon onset is another matter).
    auto ms = [&](const char* name) { return std::stod(row.at(name)); };
    EXPECT_NEAR(ms("latency_ms"), video.truth[i].latency() * 1000.0, ms("latency_uncertainty_ms") + kRounding)
        << label;
    EXPECT_NEAR(ms("motion_s") * 1000.0, video.truth[i].motionTime * 1000.0, ms("motion_uncertainty_ms") + kRounding)
        << label;
    if (c.pushMs <= 0.0 && c.shake <= 0.0) {
      EXPECT_LE(std::stod(row.at("latency_uncertainty_ms")), kPeriod * 1000.0) << label;
    }
  }
  // A still camera leaves nothing to doubt.
  if (c.shake <= 0.0) {
    EXPECT_EQ(averaged, static_cast<int>(video.truth.size())) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, SmoothPushOnShakenCamera, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
