// What a researcher must be told: a frame rate too low for the figure (and
// what a frame spans at it), an exposure not given, a smooth push filmed
// with a lossy codec, a latency below one display frame, regions that hold
// more than the lens or the controller, and a trial that cannot be trusted,
// listed with its reason and left out of the summary.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct WarningCase {
  const char* name;
  double fps;
  const char* codec;
  const char* extension;
  double pushMs;
  std::vector<double> latencyMs;
  std::vector<std::string> args;
  std::vector<std::string> printed;  // each on standard output
  std::vector<int> measured;         // per trial, 1 averaged, 0 not
  std::string note;                  // in the first trial not averaged, or the first trial's note
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warned : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warned, SaysWhatToMind) {
  const WarningCase& c = GetParam();
  const std::string dir = workDir(std::string("warned_") + c.name);
  SynthScene scene;
  scene.fps = c.fps;
  scene.pushTime = c.pushMs / 1000.0;
  const MadeVideo v = makeShortClip(dir, c.extension, scene, c.latencyMs, c.codec);
  ASSERT_TRUE(v.ok) << v.error;
  const ToolRun run = runTool(v.path, c.args, dir + "/out");
  const bool anyAveraged = std::find(c.measured.begin(), c.measured.end(), 1) != c.measured.end();
  ASSERT_EQ(run.exitCode, anyAveraged ? 0 : 4) << run.out << run.err;
  for (const std::string& p : c.printed) EXPECT_THAT(run.out, HasSubstr(p)) << p << "\n" << run.out;
  ASSERT_EQ(run.trials.size(), c.measured.size()) << run.out;
  int averaged = 0;
  std::string note;
  for (size_t i = 0; i < c.measured.size(); ++i) {
    EXPECT_EQ(run.trials[i].at("measured"), std::to_string(c.measured[i])) << "trial " << i + 1;
    if (run.trials[i].at("measured") == "1" && c.latencyMs[i] > 0.0)
      expectWithinStated(run.trials[i], v.truth[i], "trial " + std::to_string(i + 1));
    // The camera stood still: no note may lay anything on a shake.
    EXPECT_THAT(run.trials[i].at("note"), Not(HasSubstr("shake"))) << "trial " << i + 1;
    averaged += c.measured[i];
    if (note.empty() && !c.measured[i]) note = run.trials[i].at("note");
  }
  if (note.empty()) note = run.trials[0].at("note");
  EXPECT_THAT(note, HasSubstr(c.note)) << note;
  EXPECT_EQ(run.summary.at("count"), std::to_string(averaged));
}

const WarningCase kWarned[] = {
    {"low_frame_rate", 60, "ffvhuff", "nut", 0, {45.0}, {}, {"below 120: each frame spans 16.67 ms", "no --exposure-ms given"}, {1}, ""},
    // At 60 frames/s on a lossy codec a brisk push that took long to its
    // reference frame cannot be told from a smooth one: left out, saying so.
    {"brisk_push_lossy_60fps", 60, "libx264", "mp4", 0, {45.0, 30.0, 38.0}, {"--exposure-ms", "16.667"},
     {"1 of 3 trials not averaged"}, {1, 1, 0}, "within the 3.0 frames (50.00 ms) a brisk push may take at this "
     "rate, so it cannot be told from a smooth push"},
    // The codec hides the push's slow start: the latency may be several frames low.
    {"smooth_push_lossy", 240, "libx264", "mp4", 300, {40.0}, {"--exposure-ms", "4.1667"},
     {"1 of 1 trials not averaged"}, {0}, "lossy codec (h264): the codec drops the push's first, smallest motion, so "
     "the onset comes late and the latency can be several camera frames too low"},
    // Faster than the display can show: the green came within one refresh of the motion.
    {"latency_below_a_display_frame", 240, "ffvhuff", "nut", 0, {8.0}, {"--exposure-ms", "4.1667"}, {}, {1},
     "latency below one display frame (11.11 ms)"},
    // Regions given that hold more than they should: one reaching the frame's
    // edge (the lens may be cut off there), one covering half the frame.
    {"lens_at_the_frame_edge", 240, "ffvhuff", "nut", 0, {30.0},
     {"--exposure-ms", "4.1667", "--lens", "120,30,40,40", "--controller", "12,76,70,28"},
     {"the lens region 120,30,40,40 reaches the frame edge"}, {1}, ""},
    {"controller_region_covering_half_the_frame", 240, "ffvhuff", "nut", 0, {30.0},
     {"--exposure-ms", "4.1667", "--lens", "104,36,16,16", "--controller", "0,60,160,60"},
     {"the controller region 0,60,160,60 covers 50.0% of the frame"}, {1}, ""},
    // The second trial's green came before the controller moved: not this motion's.
    {"motion_after_green", 240, "ffvhuff", "nut", 0, {35.0, -20.0}, {"--exposure-ms", "4.1667"},
     {"1 of 2 trials not averaged"}, {1, 0}, "seen moving only"},
};

INSTANTIATE_TEST_SUITE_P(Clips, Warned, ::testing::ValuesIn(kWarned),
                         [](const auto& param) { return std::string(param.param.name); });

// A camera sold as 120 fps films at 120 or at 120000/1001 frames/s, and a
// Matroska file rounds its frame times to milliseconds: neither is below the
// rate the warning asks for.
TEST(FrameRateWarning, NotGivenToANominal120FpsCamera) {
  const struct {
    const char* name;
    double fps;
    const char* extension;
  } cases[] = {{"fps120_mkv", 120.0, "mkv"}, {"fps119_88_nut", 120000.0 / 1001.0, "nut"}};
  for (const auto& c : cases) {
    const std::string dir = workDir(std::string("nominal_") + c.name);
    SynthScene scene;
    scene.fps = c.fps;
    const MadeVideo v = makeShortClip(dir, c.extension, scene, {40.0}, "ffvhuff");
    ASSERT_TRUE(v.ok) << v.error;
    const ToolRun run = runTool(v.path, {"--no-pictures"}, dir + "/out");
    ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.out << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("frames/s, below 120"))) << c.name << "\n" << run.out;
  }
}

struct SmoothLossyCase {
  const char* name;
  double fps;
  double pushMs;
};

void PrintTo(const SmoothLossyCase& c, std::ostream* os) { *os << c.name; }

class SmoothPushThroughH264 : public ::testing::TestWithParam<SmoothLossyCase> {};

// A hand's smooth push filmed with H.264: the codec keeps each picture until
// the controller has moved a part of a pixel, so the onsets come late. No
// trial may give a latency outside its +- and be averaged: each is within
// what it states, or is left out with the reason.
TEST_P(SmoothPushThroughH264, NoTrialIsAveragedOutsideItsUncertainty) {
  const SmoothLossyCase& c = GetParam();
  const std::string dir = workDir(std::string("smooth_h264_") + c.name);
  SynthScene scene;
  scene.fps = c.fps;
  scene.pushTime = c.pushMs / 1000.0;
  const MadeVideo v = makeShortClip(dir, "mp4", scene, {30.0, 40.0, 50.0, 60.0}, "libx264");
  ASSERT_TRUE(v.ok) << v.error;
  const ToolRun run =
      runTool(v.path, {"--exposure-ms", std::to_string(1000.0 / c.fps), "--no-pictures"}, dir + "/out");
  ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), v.truth.size()) << run.out;
  int warned = 0;
  for (size_t i = 0; i < v.truth.size(); ++i) {
    const auto& row = run.trials[i];
    const std::string label = "trial " + std::to_string(i + 1) + ": " + row.at("note");
    if (row.at("measured") == "1") {
      expectWithinStated(row, v.truth[i], label);
    } else {
      EXPECT_NE(row.at("note"), "") << label;
    }
    warned += row.at("note").find("can be several camera frames too low") != std::string::npos ? 1 : 0;
  }
  EXPECT_GT(warned, 0) << "the clip does not show the case";
}

const SmoothLossyCase kSmoothLossy[] = {
    {"fps120_push200ms", 120, 200},
    {"fps120_push450ms", 120, 450},
    {"fps240_push300ms", 240, 300},
    {"fps240_push450ms", 240, 450},
};

INSTANTIATE_TEST_SUITE_P(Clips, SmoothPushThroughH264, ::testing::ValuesIn(kSmoothLossy),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// A rolling shutter starts each row later: the controller, lower in the
// frame than the lens, is exposed later in each frame than the lens, so its
// motion came later than the timestamps alone say and every latency shrinks
// by the readout times the rows between the regions' middles. A readout of
// 0 says the shutter is global: the latencies of none given, without the
// warning that asks for one.
TEST(Readout, DelaysEachRegionByItsRow) {
  const std::string dir = workDir("readout");
  SynthScene scene;
  std::vector<SynthTrial> trials(1);
  WriterSettings settings;
  settings.codec = "ffvhuff";
  const MadeVideo v = makeTrialsVideo(dir + "/clip.nut", scene, trials, kShortPhases, settings);
  ASSERT_TRUE(v.ok) << v.error;
  const Rect lens{100, 32, 24, 24}, controller{12, 76, 74, 26};
  const std::vector<std::string> regions = {"--lens", formatRect(lens), "--controller", formatRect(controller),
                                            "--exposure-ms", "4.1667"};
  const ToolRun global = runTool(v.path, regions, dir + "/global");
  std::vector<std::string> rolling = regions;
  rolling.insert(rolling.end(), {"--readout-ms", "4"});
  const ToolRun run = runTool(v.path, rolling, dir + "/rolling");
  std::vector<std::string> zero = regions;
  zero.insert(zero.end(), {"--readout-ms", "0"});
  const ToolRun none = runTool(v.path, zero, dir + "/zero");
  ASSERT_EQ(global.exitCode, 0) << global.out << global.err;
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(none.exitCode, 0) << none.out << none.err;
  EXPECT_THAT(global.out, HasSubstr("no --readout-ms given")) << global.out;
  EXPECT_THAT(run.out, Not(HasSubstr("no --readout-ms given"))) << run.out;
  EXPECT_THAT(none.out, Not(HasSubstr("no --readout-ms given"))) << none.out;
  EXPECT_EQ(none.trials.at(0).at("latency_ms"), global.trials.at(0).at("latency_ms"));
  const double rows = ((controller.y + controller.h / 2.0) - (lens.y + lens.h / 2.0)) / scene.height;
  EXPECT_NEAR(std::stod(run.trials.at(0).at("latency_ms")) - std::stod(global.trials.at(0).at("latency_ms")),
              -rows * 4.0, 1e-3);
}

}  // namespace
