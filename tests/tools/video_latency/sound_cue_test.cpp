// Quobbin's cue in the recording's sound: each trial's test start checked
// against the cues heard, a trial without a cue noted, a cue without a
// trial warned about, and a video without sound said to be so; sound in
// MP4 (ALAC, AAC) and lossy, primed sound (Opus) heard as PCM is.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct CueCase {
  const char* name;
  bool sound;
  double noise;                  // the track's hiss
  std::vector<int> silentPresses;
  std::vector<double> strayCues;  // seconds from the first frame
  double cueDelay;
  const char* container = "nut";  // MP4 takes no PCM: its sound is written as ALAC
  const char* codec = "ffv1";
  const char* soundCodec = "";  // the writer's choice: PCM, ALAC in MP4
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << c.name; }

const CueCase kCases[] = {
    {"every_test_start_cued", true, 0.003, {}, {}, 0.15},
    // A loud hiss, and an output buffer that holds the cue back 0.4 s.
    {"noisy_track_late_cue", true, 0.03, {}, {}, 0.4},
    // The second press made no sound; a sound as loud as the cue while the
    // first trial waited.
    {"missing_and_stray_cue", true, 0.003, {1}, {1.5}, 0.15},
    {"no_sound", false, 0.0, {}, {}, 0.15},
    {"mp4_alac_sound", true, 0.003, {}, {}, 0.15, "mp4", "libx264"},
    // Lossy sound whose encoder primes its first frame: AAC in MP4, Opus
    // (6.5 ms of pre-skip) in NUT. The cues keep their times.
    {"mp4_aac_sound", true, 0.003, {}, {}, 0.15, "mp4", "libx264", "aac"},
    {"nut_opus_sound", true, 0.003, {}, {}, 0.15, "nut", "ffv1", "libopus"},
};

class SoundCue : public ::testing::TestWithParam<CueCase> {};

TEST_P(SoundCue, TrialsCheckedAgainstTheCueAtEachTestStart) {
  const CueCase& c = GetParam();
  const std::string dir = workDir(std::string("cue_") + c.name);
  SynthScene scene;
  scene.cueSound = c.sound;
  scene.soundNoise = c.noise;
  scene.silentPresses = c.silentPresses;
  scene.strayCues = c.strayCues;
  scene.cueDelay = c.cueDelay;
  const std::vector<SynthTrial> trials(2);
  WriterSettings settings;
  settings.threads = 2;
  settings.codec = c.codec;
  settings.quality = 16;
  settings.audioCodec = c.soundCodec;
  const MadeVideo video = makeTrialsVideo(dir + "/clip." + c.container, scene, trials, kShortPhases, settings);
  ASSERT_TRUE(video.ok) << video.error;
  const Headset headset = headsetFromTrials(trials, kShortPhases, 90.0);
  const std::vector<double> cues = c.sound ? cueTimes(scene, headset) : std::vector<double>{};

  const ToolRun run = runTool(video.path, {"--no-pictures"}, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), 2u) << run.out;
  if (!c.sound) {
    EXPECT_THAT(run.out, HasSubstr("sound: none")) << run.out;
    for (const auto& row : run.trials) EXPECT_EQ(row.at("cue_s"), "");
    return;
  }
  EXPECT_NE(run.out.find(std::to_string(cues.size()) + " cue" + (cues.size() == 1 ? "" : "s") + " heard"),
            std::string::npos)
      << run.out;
  for (size_t i = 0; i < trials.size(); ++i) {
    const auto& row = run.trials[i];
    const bool silent = std::find(c.silentPresses.begin(), c.silentPresses.end(), static_cast<int>(i)) !=
                        c.silentPresses.end();
    EXPECT_EQ(row.at("measured"), "1") << "trial " << i + 1 << ": " << row.at("note");
    if (silent) {
      EXPECT_EQ(row.at("cue_s"), "") << "trial " << i + 1;
      EXPECT_THAT(row.at("note"), HasSubstr("no cue heard at its test start")) << row.at("note");
      EXPECT_THAT(run.out, HasSubstr("no cue heard at its test start")) << run.out;
      continue;
    }
    ASSERT_NE(row.at("cue_s"), "") << "trial " << i + 1 << ": " << row.at("note");
    // The press that started this trial: the cues in order, the silent ones left out.
    const double heard = std::stod(row.at("cue_s"));
    double nearest = 1e9;
    for (double t : cues) nearest = std::fabs(t - heard) < std::fabs(nearest - heard) ? t : nearest;
    EXPECT_NEAR(heard, nearest, 0.003) << "trial " << i + 1;
    EXPECT_TRUE(std::find(c.strayCues.begin(), c.strayCues.end(), nearest) == c.strayCues.end())
        << "trial " << i + 1 << " took the stray cue at " << nearest;
    EXPECT_THAT(row.at("note"), Not(HasSubstr("cue"))) << row.at("note");
  }
  for (double stray : c.strayCues) {
    char text[64];
    std::snprintf(text, sizeof text, "a cue at %.3f s started no trial", stray);
    EXPECT_THAT(run.out, HasSubstr(text)) << run.out;
  }
  if (c.strayCues.empty()) {
    EXPECT_THAT(run.out, Not(HasSubstr("started no trial"))) << run.out;
  }
  if (!HasFailure()) std::filesystem::remove(video.path);
}

INSTANTIATE_TEST_SUITE_P(Videos, SoundCue, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
