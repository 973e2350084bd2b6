// A flashing (low-persistence) display filmed: the tool finds its refresh
// and flash length from the lens, and where a short shutter leaves gaps a
// flash can fall in, the trials whose first green flash may have fallen in
// one say so and reach a flash interval further back. Each trial's green
// falls at another phase of the camera's frames; the truth of whether a
// flash was missed is worked out here from the frames' exposures.
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

namespace {

using ::testing::HasSubstr;

// Which trials' first green flash may have fallen between exposures.
enum class Missed { None, Some, All };

struct FlashCase {
  const char* name;
  bool lowPersistence;
  double persistenceMs;
  double exposure;  // part of the frame interval
  Missed missed;
  // Not told: every exposure from none to the frame interval is allowed for,
  // so the note may come where one of them would have missed a flash.
  bool exposureGiven = true;
  double fps = 240.0;
  bool variableRate = false;  // irregular frame intervals: flashes half seen are allowed either way
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

// The part of the most a flash can light an exposure that it lit, at best.
double bestLight(const std::vector<double>& frames, double exposure, double start, double length) {
  double best = 0.0;
  for (double t : frames)
    best = std::max(best, std::max(0.0, std::min(t + exposure, start + length) - std::max(t, start)));
  return best / std::min(exposure, length);
}

class FlashingDisplay : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FlashingDisplay, FindsRefreshAndFlashLengthAndSaysWhenAFlashMayHaveBeenMissed) {
  const FlashCase& c = GetParam();
  const std::string dir = workDir(std::string("flashing_") + c.name);
  SynthScene scene;
  scene.lowPersistence = c.lowPersistence;
  scene.persistence = c.persistenceMs / 1000.0;
  scene.exposure = c.exposure;
  scene.fps = c.fps;
  scene.variableRate = c.variableRate;
  // Three 90 Hz refreshes take eight frames at 240 frames/s: a red of 62
  // headset frames after one of 60 puts each green at another of the three
  // phases the flashes take in the camera's frames.
  std::vector<SynthTrial> trials(4);
  for (size_t i = 0; i < trials.size(); ++i) {
    trials[i].armedFrames = i == 0 ? 60 : 62;
    trials[i].latency = 0.030 + 0.002 * static_cast<double>(i);
  }
  WriterSettings settings;
  settings.codec = "ffvhuff";
  settings.threads = 2;
  const MadeVideo video = makeTrialsVideo(dir + "/clip.nut", scene, trials, kShortPhases, settings);
  ASSERT_TRUE(video.ok) << video.error;
  const Headset headset = headsetFromTrials(trials, kShortPhases, 90.0);
  const std::vector<double> frames = cameraTimes(scene, headset, video.truth);
  const double period = 1.0 / scene.fps, exposure = c.exposure * period;
  const ToolRun run = runTool(
      video.path, c.exposureGiven ? std::vector<std::string>{"--exposure-ms", std::to_string(exposure * 1000.0)}
                                  : std::vector<std::string>{},
      dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(run.trials.size(), video.truth.size()) << run.out;

  EXPECT_EQ(run.summary.at("display_flashes"), c.lowPersistence ? "1" : "0");
  if (c.lowPersistence) {
    EXPECT_NEAR(std::stod(run.summary.at("display_hz")), 90.0, 0.02) << run.out;
    EXPECT_LE(std::stod(run.summary.at("persistence_min_ms")), c.persistenceMs) << run.out;
    EXPECT_GE(std::stod(run.summary.at("persistence_max_ms")), c.persistenceMs) << run.out;
    EXPECT_THAT(run.out, HasSubstr("display: flashes every 11.1")) << run.out;
  } else {
    EXPECT_THAT(run.out, HasSubstr("display: lit through each refresh")) << run.out;
  }
  size_t missableTrials = 0;
  for (size_t i = 0; i < video.truth.size(); ++i) {
    const auto& row = run.trials[i];
    ASSERT_NE(row.at("latency_ms"), "") << "trial " << i + 1 << ": " << row.at("note");
    expectWithinStated(row, video.truth[i], "trial " + std::to_string(i + 1));
    // The first green flash an exposure saw, and how many before it (the
    // first green itself, or the last red) fell between exposures. A flash
    // half seen may be taken as lit or dark: only a steady camera avoids them.
    bool missable = false, either = false;
    int missed = 0;
    if (c.lowPersistence) {
      double seen = video.truth[i].greenTime;
      const double length = scene.persistence;
      auto halfSeen = [&](double light) { return light >= 0.02 && light <= 0.3; };
      while (bestLight(frames, exposure, seen, length) < 0.3) {
        either = either || halfSeen(bestLight(frames, exposure, seen, length));
        seen += headset.period;
      }
      for (double before = seen - headset.period; bestLight(frames, exposure, before, length) < 0.3;
           before -= headset.period) {
        either = either || halfSeen(bestLight(frames, exposure, before, length));
        ++missed;
      }
      missable = missed > 0;
      if (!c.variableRate) {
        ASSERT_FALSE(either) << "trial " << i + 1 << ": a flash half seen";
      }
    }
    // Not told the exposure, or with more than one flash that may have
    // been missed, a trial may be known too loosely to average; it is timed
    // all the same, and within what it states.
    if (c.exposureGiven && missed + (either ? 1 : 0) <= 1) {
      EXPECT_EQ(row.at("measured"), "1") << "trial " << i + 1 << ": " << row.at("note");
    }
    missableTrials += missable ? 1 : 0;
    const bool noted = row.at("note").find("first green flash may have fallen between them") != std::string::npos;
    if (c.exposureGiven && !either) {
      EXPECT_EQ(noted, missable) << "trial " << i + 1 << ": " << row.at("note");
    } else {
      EXPECT_TRUE(noted || !missable) << "trial " << i + 1 << ": " << row.at("note");
    }
    // A flash interval more for each that may have been missed, and little else.
    const double widest = (missed + (either ? 1 : 0)) * headset.period + (c.lowPersistence ? 1.5 : 0.85) * period;
    if (c.exposureGiven) {
      EXPECT_LE(std::stod(row.at("latency_uncertainty_ms")), widest * 1000.0) << "trial " << i + 1;
    }
  }
  if (!c.exposureGiven) {
    // What the test knows, not what the tool was told.
  } else if (c.missed == Missed::Some) {
    EXPECT_GT(missableTrials, 0u) << "the phases do not show the case";
    EXPECT_LT(missableTrials, video.truth.size()) << "the phases do not show the case";
  } else {
    EXPECT_EQ(missableTrials, c.missed == Missed::All ? video.truth.size() : 0u) << "the phases do not show the case";
  }
  if (!HasFailure()) std::filesystem::remove(video.path);
}

const FlashCase kFlashCases[] = {
    // 2 ms flashes, exposures 1.25 ms long 4.17 ms apart: a flash fits in a gap.
    {"low_persistence_short_shutter", true, 2.0, 0.3, Missed::Some},
    // 4 ms flashes are longer than the gaps between 2.1 ms exposures: none is missed.
    {"flashes_longer_than_the_gaps", true, 4.0, 0.5, Missed::None},
    // Lit all the time, with the same short shutter: nothing flashes to miss.
    {"full_persistence_short_shutter", false, 0.0, 0.3, Missed::None},
    {"low_persistence_short_shutter_not_told", true, 2.0, 0.3, Missed::Some, false},
    // A 1 ms shutter at 120 frames/s catches one flash in three: 33 ms
    // between lit frames, longer than a lit display's dark moments.
    {"low_persistence_1ms_shutter_120fps", true, 2.0, 0.12, Missed::All, true, 120.0},
    // An unsteady camera: the flashes it catches come at random, with longer gaps still.
    {"low_persistence_short_shutter_variable_rate", true, 2.0, 0.24, Missed::Some, true, 240.0, true},
};

INSTANTIATE_TEST_SUITE_P(Clips, FlashingDisplay, ::testing::ValuesIn(kFlashCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
