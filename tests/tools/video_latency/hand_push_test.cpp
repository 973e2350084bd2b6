// A hand slides into the controller's box and rests behind it, then pushes
// it smoothly (a minimum-jerk start): the push's first, slow motion is lost
// beside the hand's. Every latency must still lie within its stated
// uncertainty, and a trial whose start could not be told from the hand must
// say so and stay out of the average.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct HandCase {
  const char* name;
  double pushMs;
  double handMs;
  bool regionsGiven;
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

constexpr double kPeriod = 1.0 / 240.0;
const char* const kHidden = "a smooth push behind a hand";

const HandCase kCases[] = {
    {"slow_push_behind_hand_found", 200, 150, false},
    {"slow_push_behind_hand_given", 200, 150, true},
    {"slower_push_behind_hand_found", 300, 120, false},
};

class HandBeforeSmoothPush : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandBeforeSmoothPush, EveryLatencyWithinItsUncertainty) {
  const HandCase& c = GetParam();
  const std::string dir = workDir(std::string("hand_") + c.name);
  SynthScene scene;
  scene.pushTime = c.pushMs / 1000.0;
  scene.handLead = c.handMs / 1000.0;
  const MadeVideo video = makeShortClip(dir, "nut", scene, {37.5, 30.0}, "ffvhuff");
  ASSERT_TRUE(video.ok) << video.error;
  std::vector<std::string> args = {"--exposure-ms", std::to_string(kPeriod * 1000.0)};
  if (c.regionsGiven) {
    const Rect lens = lensBox(scene), path = controllerPath(scene);
    const int inset = static_cast<int>(scene.lensRadius * 0.35);
    args.insert(args.end(), {"--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset, lens.h - 2 * inset}),
                             "--controller", formatRect({path.x - 2, path.y - 2, path.w + 4, path.h + 4})});
  }
  const ToolRun run = runTool(video.path, args, dir + "/out");
  // Exit 4 when no trial could be averaged: the table is written all the same.
  ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const std::map<std::string, std::string>& row = run.trials[i];
    const std::string& note = row.at("note");
    ASSERT_FALSE(row.at("latency_ms").empty()) << "trial " << i + 1 << ": " << note;
    EXPECT_NEAR(std::stod(row.at("latency_ms")), video.truth[i].latency() * 1000.0,
                std::stod(row.at("latency_uncertainty_ms")) + 1e-4)
        << "trial " << i + 1 << ", " << row.at("rise_model") << ": " << note;
    if (note.find(kHidden) != std::string::npos) {
      EXPECT_EQ(row.at("measured"), "0") << note;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, HandBeforeSmoothPush, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
