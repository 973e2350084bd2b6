// A hand slides into the controller's box and rests behind it, then pushes
// it smoothly (a minimum-jerk start): the push's first, slow motion is lost
// beside the hand's. With the regions found and with them given, every
// latency must still lie within its stated uncertainty, or its trial must
// say why and stay out of the average; a trial whose start could not be
// told from the hand must say so, stay out of the average and still hold
// the truth within its widened uncertainty. The same pushes without a hand
// are measured, and never taken for a hand.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct HandCase {
  const char* name;
  double pushMs;
  double handMs;  // 0: no hand
  unsigned seed;
  // The hand comes while the tool takes the controller's picture at rest
  // (a quarter of a second before the green): a trial may be refused, with
  // its reason, instead of timed.
  bool handInRest;
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

constexpr double kPeriod = 1.0 / 240.0;
// The CSV's figures are rounded to 0.1 microseconds.
constexpr double kRounding = 1e-4;
const char* const kHand = "before the controller itself moved (a hand?)";
const char* const kHidden = "a smooth push behind a hand";

const HandCase kCases[] = {
    {"push200_hand150", 200, 150, 1, false},
    {"push300_hand120", 300, 120, 1, false},
    {"push250_hand100_seed1", 250, 100, 1, false},
    {"push250_hand100_seed2", 250, 100, 2, false},
    {"push250_hand150_seed1", 250, 150, 1, false},
    {"push250_hand150_seed2", 250, 150, 2, false},
    {"push250_hand300_seed1", 250, 300, 1, true},
    {"push250_hand300_seed2", 250, 300, 2, true},
    {"push400_hand100_seed1", 400, 100, 1, false},
    {"push400_hand100_seed2", 400, 100, 2, false},
    {"push400_hand150_seed1", 400, 150, 1, false},
    {"push400_hand150_seed2", 400, 150, 2, false},
    {"push400_hand300_seed1", 400, 300, 1, true},
    {"push400_hand300_seed2", 400, 300, 2, true},
    {"push500_hand100_seed1", 500, 100, 1, false},
    {"push500_hand100_seed2", 500, 100, 2, false},
    {"push500_hand150_seed1", 500, 150, 1, false},
    {"push500_hand150_seed2", 500, 150, 2, false},
    {"push500_hand300_seed1", 500, 300, 1, true},
    {"push500_hand300_seed2", 500, 300, 2, true},
    {"push250_no_hand_seed1", 250, 0, 1, false},
    {"push250_no_hand_seed2", 250, 0, 2, false},
    {"push400_no_hand_seed1", 400, 0, 1, false},
    {"push400_no_hand_seed2", 400, 0, 2, false},
    {"push500_no_hand_seed1", 500, 0, 1, false},
    {"push500_no_hand_seed2", 500, 0, 2, false},
};

class HandBeforeSmoothPush : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandBeforeSmoothPush, EveryLatencyWithinItsUncertaintyOrLeftOut) {
  const HandCase& c = GetParam();
  const std::string dir = workDir(std::string("hand_") + c.name);
  SynthScene scene;
  scene.pushTime = c.pushMs / 1000.0;
  scene.handLead = c.handMs / 1000.0;
  scene.seed = c.seed;
  const MadeVideo video = makeShortClip(dir, "nut", scene, {37.5, 30.0}, "ffvhuff");
  ASSERT_TRUE(video.ok) << video.error;
  const Rect lens = lensBox(scene), path = controllerPath(scene);
  const int inset = static_cast<int>(scene.lensRadius * 0.35);
  const std::vector<std::string> given = {
      "--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset, lens.h - 2 * inset}),
      "--controller", formatRect({path.x - 2, path.y - 2, path.w + 4, path.h + 4})};

  for (const bool regionsGiven : {false, true}) {
    SCOPED_TRACE(regionsGiven ? "regions given" : "regions found");
    std::vector<std::string> args = {"--exposure-ms", std::to_string(kPeriod * 1000.0)};
    if (regionsGiven) args.insert(args.end(), given.begin(), given.end());
    const ToolRun run = runTool(video.path, args, dir + (regionsGiven ? "/given" : "/found"));
    // Exit 4 when no trial could be averaged: the table is written all the same.
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.out << run.err;
    ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
    for (size_t i = 0; i < video.truth.size(); ++i) {
      const std::map<std::string, std::string>& row = run.trials[i];
      const std::string& note = row.at("note");
      const std::string label = "trial " + std::to_string(i + 1) + ", " + row.at("rise_model") + ": " + note;
      const bool measured = row.at("measured") == "1";
      if (c.handMs <= 0.0) {
        EXPECT_TRUE(measured) << label;
        EXPECT_THAT(note, Not(HasSubstr(kHand))) << label;
        EXPECT_THAT(note, Not(HasSubstr(kHidden))) << label;
      }
      if (row.at("latency_ms").empty()) {
        EXPECT_TRUE(c.handInRest) << label;
        EXPECT_FALSE(measured) << label;
        EXPECT_FALSE(note.empty()) << label;
        continue;
      }
      const double latency = std::stod(row.at("latency_ms"));
      const double within = std::stod(row.at("latency_uncertainty_ms")) + kRounding;
      const double truth = video.truth[i].latency() * 1000.0;
      if (note.find(kHidden) != std::string::npos) {
        // The widened +- must hold the truth however late the fit put the start.
        EXPECT_FALSE(measured) << label;
        EXPECT_NEAR(latency, truth, within) << label;
      } else if (measured) {
        EXPECT_NEAR(latency, truth, within) << label;
      } else {
        // Left out of the average: it says why.
        EXPECT_FALSE(note.empty()) << label;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, HandBeforeSmoothPush, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
