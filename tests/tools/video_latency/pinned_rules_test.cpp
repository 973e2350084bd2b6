// Three rules of video-latency pinned through its command line, each by a
// case that fails when the rule changes: the rest picture of the controller
// (the still time up to 0.25 s before the green), the photon onset placed
// inside the first exposure that saw the change, and short dark moments
// inside one colour of the lens merged into it (30 ms at most).
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace {

using ::testing::HasSubstr;

constexpr double kFps = 240.0;
constexpr double kPeriod = 1.0 / kFps;

WriterSettings lossless() {
  WriterSettings settings;
  settings.codec = "ffvhuff";
  settings.threads = 2;
  return settings;
}

// The lens and the controller given, so that only the rule under test decides.
std::vector<std::string> regionsOf(const SynthScene& scene) {
  const Rect lens = lensBox(scene);
  const Rect controller = controllerPath(scene);
  const int inset = static_cast<int>(scene.lensRadius * 0.35);
  return {"--lens", formatRect({lens.x + inset, lens.y + inset, lens.w - 2 * inset, lens.h - 2 * inset}),
          "--controller", formatRect({controller.x - 2, controller.y - 2, controller.w + 4, controller.h + 4})};
}

// The rest picture is the still time up to 0.25 s before the green: a
// motion 0.2 s before the green lies outside it and is measured, a trial
// whose headset was blue or red for 0.30 s before the green is measured from
// the 0.05 s left, and one with less than 0.25 s has no rest to measure from.
TEST(PinnedRules, RestPictureEndsAQuarterSecondBeforeTheGreen) {
  const std::string dir = workDir("pinned_rest");
  SynthScene scene;
  scene.noise = 1.0;
  HeadsetPhases phases = kShortPhases;
  phases.sampling = 10;  // 0.11 s of blue
  SynthTrial slow;
  slow.latency = 0.2;
  SynthTrial hurried;
  hurried.armedFrames = 5;  // 0.06 s of red: 0.17 s still in all
  SynthTrial brief;
  brief.armedFrames = 17;  // 0.19 s of red: 0.30 s still, 0.05 s of it a rest
  const MadeVideo video = makeTrialsVideo(dir + "/clip.nut", scene, {slow, hurried, brief}, phases, lossless());
  ASSERT_TRUE(video.ok) << video.error;
  const ToolRun run = runTool(video.path, regionsOf(scene), dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), 3u) << run.out;
  ASSERT_EQ(run.trials[0].at("measured"), "1") << run.trials[0].at("note");
  EXPECT_NEAR(std::stod(run.trials[0].at("motion_s")), video.truth[0].motionTime, 0.5 * kPeriod);
  EXPECT_NEAR(std::stod(run.trials[0].at("latency_ms")), 200.0, 0.5 * kPeriod * 1000.0);
  EXPECT_EQ(run.trials[1].at("measured"), "0");
  EXPECT_THAT(run.trials[1].at("note"), HasSubstr("not seen at rest")) << run.trials[1].at("note");
  ASSERT_EQ(run.trials[2].at("measured"), "1") << run.trials[2].at("note");
  EXPECT_NEAR(std::stod(run.trials[2].at("motion_s")), video.truth[2].motionTime, 0.5 * kPeriod);
  EXPECT_EQ(run.summary.at("count"), "2");
  if (!HasFailure()) std::filesystem::remove(video.path);
}

// The photon onset lies inside the exposure that first saw the change: a
// frame whose lens shows a part of the way from red to green (in its green
// share) saw the green that part of its exposure before the exposure ended,
// and a frame that jumps the whole way saw it from its exposure's start.
// Worked out here from the green shares the tool wrote per frame, with the
// exposure given.
TEST(PinnedRules, PhotonOnsetIsPlacedInsideTheFirstChangedExposure) {
  const std::string dir = workDir("pinned_exposure");
  SynthScene scene;
  scene.noise = 0.0;
  // Latencies whose changes fall at different points of a camera frame.
  std::vector<SynthTrial> trials(3);
  trials[0].latency = 0.0300;
  trials[1].latency = 0.0321;
  trials[2].latency = 0.0347;
  trials[1].armedFrames = 61;
  trials[2].armedFrames = 62;
  const MadeVideo video = makeTrialsVideo(dir + "/clip.nut", scene, trials, kShortPhases, lossless());
  ASSERT_TRUE(video.ok) << video.error;
  const double exposure = scene.exposure * kPeriod;
  std::vector<std::string> args = regionsOf(scene);
  args.push_back("--exposure-ms");
  args.push_back(std::to_string(exposure * 1000.0));
  const ToolRun run = runTool(video.path, args, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto signals = readCsv(dir + "/out/signals.csv");
  ASSERT_GT(signals.size(), 100u);
  ASSERT_EQ(run.trials.size(), 3u) << run.out;
  std::string shareColumn;
  for (const auto& [name, value] : signals.front())
    if (name.find("share") != std::string::npos) shareColumn = name;
  ASSERT_NE(shareColumn, "") << "signals.csv has no green share column";
  // Rows by the frame numbers the tool gives (trials.csv counts the same way).
  std::map<size_t, size_t> rowOf;
  for (size_t r = 0; r < signals.size(); ++r) rowOf[std::stoul(signals[r].at("frame"))] = r;
  auto share = [&](size_t frame) { return std::stod(signals.at(rowOf.at(frame)).at(shareColumn)); };
  auto time = [&](size_t frame) { return std::stod(signals.at(rowOf.at(frame)).at("time_s")); };

  size_t partial = 0;
  for (size_t i = 0; i < run.trials.size(); ++i) {
    const auto& row = run.trials[i];
    ASSERT_EQ(row.at("measured"), "1") << row.at("note");
    const size_t photon = std::stoul(row.at("photon_frame"));
    ASSERT_GT(photon, 40u);
    // Red and green levels well away from the change.
    const double red = share(photon - 20), green = share(photon + 10);
    ASSERT_GT(green - red, 0.5);
    size_t first = photon - 5;
    while ((share(first) - red) / (green - red) < 0.02) ++first;
    const double part = std::min(1.0, (share(first) - red) / (green - red));
    if (part < 0.98) ++partial;
    const double expected = time(first) + (1.0 - part) * exposure;
    EXPECT_NEAR(std::stod(row.at("photon_s")), expected, 0.05 * kPeriod) << "trial " << i + 1;
    EXPECT_NEAR(std::stod(row.at("photon_s")), video.truth[i].greenTime, 0.1 * kPeriod) << "trial " << i + 1;
  }
  EXPECT_GT(partial, 0u) << "no trial's change fell inside an exposure";
  if (!HasFailure()) std::filesystem::remove(video.path);
}

// Dark moments inside the red: 22 ms (two headset frames) belong to the
// red and the trial is measured; 56 ms (five) split it, so the first part
// of the red ends without a green.
TEST(PinnedRules, ShortDarkMomentsInsideAColourAreMergedIntoIt) {
  struct Case {
    const char* name;
    int darkFrames;  // headset frames at 90 Hz
    size_t trials;
  };
  for (const Case c : {Case{"merged", 2, 1}, Case{"split", 5, 2}}) {
    const std::string dir = workDir(std::string("pinned_merge_") + c.name);
    SynthScene scene;
    scene.noise = 1.0;
    const std::vector<SynthTrial> trials(1);
    Headset headset = headsetFromTrials(trials, kShortPhases, 90.0);
    // Twenty headset frames into the red.
    int redSeen = 0;
    for (HeadsetFrame& frame : headset.frames) {
      const bool red = frame.colour[0] > 0.5f && frame.colour[1] < 0.2f;
      if (!red) continue;
      ++redSeen;
      if (redSeen > 20 && redSeen <= 20 + c.darkFrames) frame.colour = {0.0f, 0.0f, 0.0f};
    }
    ASSERT_GT(redSeen, 30) << "no red in the headset frames";
    const std::vector<SynthTruth> truth = truthOf(scene, headset, &trials);
    std::string error;
    ASSERT_TRUE(makeVideo(dir + "/clip.nut", scene, headset, truth, lossless(), &error)) << error;
    const ToolRun run = runTool(dir + "/clip.nut", regionsOf(scene), dir + "/out");
    ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.out << run.err;
    ASSERT_EQ(run.trials.size(), c.trials) << c.name << "\n" << run.out;
    EXPECT_EQ(run.trials.back().at("measured"), "1") << c.name << ": " << run.trials.back().at("note");
    if (c.trials == 2) {
      EXPECT_EQ(run.trials[0].at("measured"), "0") << c.name;
    }
    if (!HasFailure()) std::filesystem::remove(dir + "/clip.nut");
  }
}

}  // namespace
