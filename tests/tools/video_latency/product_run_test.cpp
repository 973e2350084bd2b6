// The colours come from the product: quobbin runs a whole measurement on the
// simulated headset, which writes every frame's left-eye picture and its
// display time. A video is made of those pictures in the lens at the
// headset's own timing, with the controller moving a known time before the
// first green picture, and the tool must measure that time.
#include "synth/eye_pictures.h"
#include "tests/xr/quobbin_run.h"
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using ::testing::HasSubstr;

constexpr int kPressFrame = 20;
// Red (armed) from frame 621 on; the step comes soon after.
constexpr int kStepFrame = 660;
constexpr int kExitFrame = 1000;  // after the hold's end at the step + 300
constexpr double kLatency = 0.0354;  // 8.5 camera frames at 240 fps

std::string scenario() {
  return "eye 32 32\n"
         "seed 5\n"
         "jitter both 0.2 0.05\n"
         "at " + std::to_string(kPressFrame) + " press right a\n"
         "at " + std::to_string(kPressFrame + 2) + " release right a\n"
         "at " + std::to_string(kStepFrame) + " step right 0 0 -0.05\n"
         "at " + std::to_string(kExitFrame) + " session exit\n";
}

std::string everyFrame(int last) {
  std::string frames;
  for (int f = 1; f <= last; ++f) {
    if (f > 1) frames += ',';
    frames += std::to_string(f);
  }
  return frames;
}

TEST(ProductRun, MeasuresAVideoOfTheHeadsetsOwnEyePictures) {
  const RunResult run = runQuobbin(
      {.name = "eye_pictures", .scenario = scenario(), .until = "[8] Exiting", .pngFrames = everyFrame(kExitFrame)});
  ASSERT_TRUE(run.reachedUntil) << run.problem << run.console << run.errors;
  ASSERT_THAT(run.console, HasSubstr("Required Move")) << run.console;

  Headset headset;
  std::string error;
  ASSERT_TRUE(headsetFromEyePictures(run.directory, run.directory + "/trace.csv", &headset, &error)) << error;
  // The run showed every phase: grey, black, blue, red, green, grey.
  std::string phases;
  for (const HeadsetFrame& f : headset.frames) {
    const char* name = lensColourName(classifyLens(f.colour, 1.0f));
    if (phases.empty() || phases.substr(phases.rfind(' ') + 1) != name) phases += std::string(" ") + name;
  }
  EXPECT_EQ(phases, " grey dark blue red green grey");

  const std::string dir = workDir("product_run");
  SynthScene scene;
  scene.latencies = {kLatency};
  const std::vector<SynthTruth> truth = truthOf(scene, headset, nullptr);
  ASSERT_EQ(truth.size(), 1u);
  WriterSettings settings;
  settings.codec = "libx264";
  settings.threads = 2;
  const std::string video = dir + "/run.mp4";
  ASSERT_TRUE(makeVideo(video, scene, headset, truth, settings, &error)) << error;

  const ToolRun tool = runTool(video, {}, dir + "/out");
  ASSERT_EQ(tool.exitCode, 0) << tool.out << tool.err;
  ASSERT_EQ(tool.trials.size(), 1u) << tool.out;
  ASSERT_EQ(tool.trials[0].at("measured"), "1") << tool.trials[0].at("note");
  const double period = 1.0 / scene.fps;
  EXPECT_NEAR(std::stod(tool.trials[0].at("photon_s")), truth[0].greenTime, 0.5 * period);
  EXPECT_NEAR(std::stod(tool.trials[0].at("motion_s")), truth[0].motionTime, 0.5 * period);
  EXPECT_NEAR(std::stod(tool.trials[0].at("latency_ms")), kLatency * 1000.0, 0.5 * period * 1000.0);
  if (!HasFailure()) std::filesystem::remove(video);
}

}  // namespace
