// Videos with known latencies, encoded losslessly and lossily, at 240 and
// 120 frames a second, at a variable rate, with sensor noise, motion blur or
// a short shutter, a flashing display, brisk and smooth (minimum-jerk)
// pushes and the headset's full phases: the tool must find every trial, and
// every onset and latency it reports must lie within the uncertainty it
// states, that uncertainty no wider than the case allows (one camera frame
// or less where the footage allows it, the exposure given).
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using ::testing::HasSubstr;

struct VideoCase {
  const char* name;
  const char* codec;
  const char* extension;
  double fps;
  bool variableRate;
  double noise;
  double exposure;      // part of the frame period, from the frame's time on
  std::vector<double> latencyFrames;  // per trial, in nominal frame periods
  HeadsetPhases phases;
  bool lowPersistence;
  bool regionsGiven;    // else the tool finds them
  bool exposureGiven;   // the exposure is told with --exposure-ms
  double pushMs;        // > 0: a smooth push taking this long
  double maxUncertainty;  // the widest +- a latency may state, frame periods
  bool cubeWall = false;  // B on: red cubes in front of the green
  double lensGlow = 0.0;  // room light on the lens
  double handMs = 0.0;    // > 0: a hand slides in behind the controller this long before each push
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

const HeadsetPhases kProductPhases{};

const VideoCase kCases[] = {
    // Lossless with full motion blur: the rise of both signals places the
    // onsets between frames.
    {"lossless_240fps_whole_frames", "ffvhuff", "nut", 240, false, 2.0, 1.0, {8.0}, kShortPhases, false, false, true,
     0, 0.45},
    {"lossless_240fps_fractional", "ffv1", "nut", 240, false, 2.0, 1.0, {6.25, 9.5, 12.75}, kShortPhases, false, true,
     true, 0, 0.45},
    // The exposure not told: any from none to the whole interval.
    {"lossless_240fps_exposure_unknown", "ffvhuff", "nut", 240, false, 2.0, 1.0, {7.6}, kShortPhases, false, true,
     false, 0, 0.6},
    {"h264_120fps_noisy", "libx264", "mp4", 120, false, 3.0, 1.0, {3.5, 4.0}, kShortPhases, false, false, true, 0, 0.5},
    {"mpeg4_240fps_avi", "mpeg4", "avi", 240, false, 2.0, 1.0, {7.3}, kShortPhases, false, true, true, 0, 0.5},
    // Phone-like: irregular intervals and one dropped frame inside each
    // latency, so counting frames at the nominal rate is off by a frame.
    {"h264_variable_rate", "libx264", "mp4", 240, true, 2.0, 1.0, {7.2, 10.0}, kShortPhases, false, false, true, 0,
     1.1},
    // A short shutter: no blur, so the change to green is known only to the
    // gap between two exposures.
    {"short_shutter_240fps", "ffvhuff", "nut", 240, false, 2.0, 0.2, {7.5}, kShortPhases, false, true, true, 0, 0.7},
    // A display that flashes 2 ms per refresh leaves dark frames in the lens.
    {"low_persistence_240fps", "ffvhuff", "nut", 240, false, 2.0, 1.0, {8.0}, kShortPhases, true, true, true, 0, 0.75},
    // ... filmed with a short shutter: the first green flash may fall between
    // two exposures, so the uncertainty reaches a flash interval back.
    {"low_persistence_short_shutter", "ffvhuff", "nut", 240, false, 2.0, 0.3, {8.0, 9.3}, kShortPhases, true, true,
     true, 0, 3.0},
    // A hand's smooth push: its start rises slowly out of the noise.
    {"minimum_jerk_240fps", "ffvhuff", "nut", 240, false, 2.0, 1.0, {7.0, 9.5}, kShortPhases, false, true, true, 300,
     1.5},
    {"minimum_jerk_found", "ffv1", "nut", 240, false, 2.0, 1.0, {8.5}, kShortPhases, false, false, true, 250, 1.5},
    // The wall of red cubes in front of the green, and room light on the lens.
    {"cube_wall_lit_lens_found", "ffvhuff", "nut", 240, false, 2.0, 1.0, {7.2, 9.0}, kShortPhases, false, false, true,
     0, 0.45, true, 0.15},
    // The product's own phase lengths: 300 frames black, 301 blue, 300 green.
    // At 120 frames a second a brisk rise spans two or three frames, too few
    // to tell a steady speed from an accelerating start.
    // A hand slides into the controller's box and rests behind it before it
    // pushes: the region's picture departs long before the controller moves.
    {"hand_before_the_push_found", "ffvhuff", "nut", 240, false, 2.0, 1.0, {7.0, 8.5}, kShortPhases, false, false,
     true, 0, 0.6, false, 0.0, 150},
    {"product_phases_120fps", "libx264", "mkv", 120, false, 2.0, 1.0, {4.0, 2.6}, kProductPhases, false, false, true, 0,
     1.3},
};

class MeasuredVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(MeasuredVideo, RecoversEveryTrialsOnsetsAndLatency) {
  const VideoCase& c = GetParam();
  const std::string dir = workDir(c.name);
  SynthScene scene;
  scene.fps = c.fps;
  scene.variableRate = c.variableRate;
  scene.noise = c.noise;
  scene.exposure = c.exposure;
  scene.lowPersistence = c.lowPersistence;
  scene.pushTime = c.pushMs / 1000.0;
  scene.cubeWall = c.cubeWall;
  scene.lensGlow = c.lensGlow;
  scene.handLead = c.handMs / 1000.0;
  const double period = 1.0 / c.fps;
  std::vector<SynthTrial> trials;
  for (double frames : c.latencyFrames) {
    SynthTrial t;
    t.latency = frames * period;
    trials.push_back(t);
  }
  WriterSettings settings;
  settings.codec = c.codec;
  settings.quality = std::string(c.codec) == "mpeg4" ? 4 : 20;
  settings.threads = 2;
  const MadeVideo video =
      makeTrialsVideo(dir + "/clip." + c.extension, scene, trials, c.phases, settings);
  ASSERT_TRUE(video.ok) << video.error;
  ASSERT_EQ(video.truth.size(), trials.size());

  std::vector<std::string> args;
  const Rect lens = lensBox(scene);
  const Rect controller = controllerPath(scene);
  if (c.regionsGiven) {
    // The inner square of the lens disc and the controller's path.
    const int inset = static_cast<int>(scene.lensRadius * 0.35);
    args = {"--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset, lens.h - 2 * inset}),
            "--controller", formatRect({controller.x - 2, controller.y - 2, controller.w + 4, controller.h + 4})};
  }
  if (c.exposureGiven) {
    args.push_back("--exposure-ms");
    args.push_back(std::to_string(c.exposure * period * 1000.0));
  }
  const ToolRun run = runTool(video.path, args, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  if (!c.regionsGiven) {
    Rect found;
    ASSERT_TRUE(reportedRegion(run.out, "lens", &found)) << run.out;
    EXPECT_TRUE(found.x >= lens.x && found.y >= lens.y && found.x + found.w <= lens.x + lens.w &&
                found.y + found.h <= lens.y + lens.h && found.w * found.h >= lens.w * lens.h / 4)
        << "lens found at " << formatRect(found) << ", it is at " << formatRect(lens);
    ASSERT_TRUE(reportedRegion(run.out, "controller", &found)) << run.out;
    const Rect rest = scene.controller;
    EXPECT_TRUE(found.x <= rest.x + 2 && found.y <= rest.y + 2 && found.x + found.w >= rest.x + rest.w - 2 &&
                found.y + found.h >= rest.y + rest.h - 2 && found.x + found.w <= controller.x + controller.w + 12)
        << "controller found at " << formatRect(found) << ", it rests at " << formatRect(rest);
  }

  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;
  // The CSV's figures are rounded to 0.1 microseconds.
  constexpr double kRounding = 1e-4;
  double meanTruth = 0.0, widest = 0.0;
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const std::map<std::string, std::string>& row = run.trials[i];
    const SynthTruth& truth = video.truth[i];
    ASSERT_EQ(row.at("measured"), "1") << "trial " << i + 1 << ": " << row.at("note");
    const double within = std::stod(row.at("latency_uncertainty_ms"));
    expectWithinStated(row, truth, "trial " + std::to_string(i + 1));
    if (c.handMs > 0.0) {
      EXPECT_THAT(row.at("note"), HasSubstr("before the controller itself moved (a hand?)"))
          << row.at("note");
    }
    if (c.lowPersistence && c.exposure < 1.0) {
      EXPECT_THAT(row.at("note"), HasSubstr("first green flash may have fallen between them"))
          << row.at("note");
    }
    EXPECT_LE(within, c.maxUncertainty * period * 1000.0) << "trial " << i + 1 << ", " << row.at("rise_model");
    meanTruth += truth.latency() * 1000.0 / static_cast<double>(video.truth.size());
    widest = std::max(widest, within);
  }
  EXPECT_EQ(run.summary.at("count"), std::to_string(video.truth.size()));
  EXPECT_NEAR(std::stod(run.summary.at("mean_ms")), meanTruth, widest + kRounding);
  for (const char* picture : {"plot.png", "trial1.png"})
    EXPECT_GT(std::filesystem::file_size(dir + "/out/" + picture), 10000u) << picture;
  // The clips are large; they stay for a look only when something failed.
  if (!HasFailure()) std::filesystem::remove(video.path);
}

INSTANTIATE_TEST_SUITE_P(Videos, MeasuredVideo, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
