// Notes a trial carries about its controller signal, on a recording made
// here block by block: a rest too noisy for the motion (camera shake,
// flicker), and a slow change below the motion's threshold before the rise
// (a hand approaching), each say so; the same push with a clean or slightly
// flickering rest carries neither note and is measured.
#include "analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

namespace {

using ::testing::HasSubstr;

constexpr double kFps = 240.0;
constexpr int kBlocks = 8;

struct NoteCase {
  const char* name;
  double flicker;     // codes, every block, a new value each frame
  double creep;       // codes the moving blocks creep by from 0.21 to 0.13 s before the push, then hold
  const char* note;   // expected in the trial's note, or "" for none of the two
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

// Blue 0.4 s, red 0.6 s, green 0.3 s; the controller's first half of blocks
// brightens at 1000 codes a second from 30 ms before the green, with the
// flicker shared by all blocks.
Recording recordingOf(const NoteCase& c) {
  Recording r;
  r.path = "made.nut";
  r.codec = "ffv1";
  r.width = 160;
  r.height = 120;
  r.lens = {100, 30, 20, 20};
  r.controller = {10, 80, kBlocks, 1};
  r.blockSize = 1;
  r.blockCols = kBlocks;
  r.blockRows = 1;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> flicker(-c.flicker, c.flicker);
  const double green = 1.0, motion = green - 0.030;
  for (int i = 0; i < static_cast<int>(1.3 * kFps); ++i) {
    const double t = i / kFps;
    r.time.push_back(t);
    r.lensLight.push_back(t < 0.4 ? Linear{0.03f, 0.08f, 0.85f} : t < green ? Linear{0.88f, 0.06f, 0.03f}
                                                                               : Linear{0.08f, 0.86f, 0.10f});
    // Each frame sees the mean of its exposure, the whole frame interval.
    const double after = std::max(0.0, t + 1.0 / kFps - motion), before = std::max(0.0, t - motion);
    const double creep = c.creep * std::clamp((t - (motion - 0.21)) / 0.08, 0.0, 1.0);
    const double moved = 1000.0 * (after * after - before * before) * kFps / 2.0 + creep;
    const double common = flicker(random);
    for (int b = 0; b < kBlocks; ++b) {
      const double v = 50.0 + common + (b < kBlocks / 2 ? moved : 0.0);
      r.blocks.push_back(static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 255.0) * kBlockScale)));
    }
  }
  return r;
}

class TrialNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(TrialNotes, SayWhatTheControllerSignalShowsBeforeTheRise) {
  const NoteCase& c = GetParam();
  Analysis a;
  a.recording = recordingOf(c);
  AnalysisOptions o;
  o.exposure = 1.0 / kFps;
  measureTrials(&a, o);
  ASSERT_EQ(a.trials.size(), 1u);
  const std::string& note = a.trials[0].note;
  ASSERT_TRUE(a.trials[0].timed) << note;
  const bool noisy = note.find("noisy at rest") != std::string::npos;
  const bool approach = note.find("changed slowly before the rise") != std::string::npos;
  if (std::string(c.note).empty()) {
    EXPECT_FALSE(noisy || approach) << note;
    EXPECT_NEAR(a.trials[0].latencyMs, 30.0, a.trials[0].uncertaintyMs) << "the fixture's push is not measured";
  } else {
    EXPECT_THAT(note, HasSubstr(c.note)) << note;
  }
}

const NoteCase kNotes[] = {
    {"clean_rest", 0.0, 0.0, ""},
    {"flickering_rest", 12.0, 0.0, "noisy at rest"},
    {"slight_flicker", 3.0, 0.0, ""},
    // Below the motion's threshold, so not taken for its start.
    {"creeping_before_the_push", 3.0, 14.0, "changed slowly before the rise"},
};

INSTANTIATE_TEST_SUITE_P(Signals, TrialNotes, ::testing::ValuesIn(kNotes),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
