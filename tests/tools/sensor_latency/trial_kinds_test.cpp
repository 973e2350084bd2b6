// False triggers and missed motions are listed in their place and never
// averaged; other movement between cues is left out of the trials, and a
// trial whose cue went unrecorded is listed, not averaged.
#include "analysis.h"
#include "sensor_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using ::testing::HasSubstr;

Analysis measure(const std::string& name, const SynthSpec& recipe, std::vector<SynthTruth>* truth) {
  const std::string path = workDir(name) + "/run.wav";
  *truth = writeRecording(path, recipe);
  AnalysisOptions o;
  o.recording = path;
  return analyseRecording(o);
}

TEST(TrialKinds, FalseTriggersAndMissedAreListedNotAveraged) {
  SynthSpec recipe;
  recipe.noise = 0.002f;
  recipe.acCutoffHz = 3.0;
  recipe.trials = ordinaryTrials(5);
  recipe.trials[1].falseTrigger = true;
  recipe.trials[3].missed = true;
  std::vector<SynthTruth> truth;
  const Analysis a = measure("kinds", recipe, &truth);
  ASSERT_EQ(a.outcome, AnalysisOutcome::Measured) << a.error;
  ASSERT_EQ(a.trials.size(), 5u);
  EXPECT_EQ(a.trials[1].kind, TrialKind::FalseTrigger) << a.trials[1].note;
  EXPECT_NEAR(a.trials[1].photon, truth[1].photon, 1e-4);
  EXPECT_THAT(a.trials[1].note, HasSubstr("false trigger"));
  EXPECT_EQ(a.trials[3].kind, TrialKind::Missed) << a.trials[3].note;
  double sum = 0.0;
  for (size_t i : {0u, 2u, 4u}) {
    EXPECT_EQ(a.trials[i].kind, TrialKind::Measured);
    sum += truth[i].latencyMs();
  }
  EXPECT_EQ(a.summary.count, 3u);
  EXPECT_NEAR(a.summary.mean, sum / 3.0, 0.1);
  EXPECT_LE(a.summary.ciLow, a.summary.mean);
  EXPECT_GE(a.summary.ciHigh, a.summary.mean);
}

TEST(TrialKinds, WithACueOnlyTheMotionTheLightAnswersIsATrial) {
  // A wobble 0.3 s before each real motion: with no cue it is a missed
  // trial of its own; the cue makes it other movement.
  SynthSpec recipe;
  recipe.channelCount = 3;
  recipe.cueChannel = 2;
  recipe.noise = 0.002f;
  recipe.motion = SynthMotion::Burst;
  recipe.trials = ordinaryTrials(4);
  const SynthRecording r = synthesise(recipe);
  SynthRecording busy = r;
  for (const SynthTruth& t : r.truth) {
    const size_t at = static_cast<size_t>((t.motion - 0.3) * recipe.rate);
    for (size_t k = 0; k < 2400; ++k)
      busy.channels[1][at + k] += 0.2f * static_cast<float>(std::sin(static_cast<double>(k) * 2.0 * 3.14159265 * 25.0 / recipe.rate));
  }
  const std::string path = workDir("cue_other_movement") + "/run.wav";
  std::string error;
  ASSERT_TRUE(writeSynthFile(path, recipe, busy, &error)) << error;
  AnalysisOptions o;
  o.recording = path;
  o.maxLatencyMs = 250.0;
  const Analysis withCue = analyseRecording(o);
  ASSERT_EQ(withCue.outcome, AnalysisOutcome::Measured) << withCue.error;
  EXPECT_EQ(withCue.cue, 3);
  ASSERT_EQ(withCue.trials.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(withCue.trials[i].kind, TrialKind::Measured) << withCue.trials[i].note;
    EXPECT_NEAR(withCue.trials[i].latencyMs, r.truth[i].latencyMs(), 0.1);
  }
  EXPECT_EQ(withCue.motionAnalysis.onsets.size(), 8u);

  o.cue = 0;
  o.light = 1;
  o.motion = 2;
  const Analysis noCue = [&] {
    Analysis a;
    const ReadResult read = readSoundFile(path, &a.sound, nullptr);
    EXPECT_EQ(read.outcome, ReadOutcome::Read);
    a.sound.channels.pop_back();
    analyseSound(&a, o);
    return a;
  }();
  ASSERT_EQ(noCue.outcome, AnalysisOutcome::Measured) << noCue.error;
  size_t missed = 0;
  for (const Trial& t : noCue.trials) missed += t.kind == TrialKind::Missed;
  EXPECT_EQ(missed, 4u);
  EXPECT_EQ(noCue.summary.count, 4u);
}

// The cue of one trial not recorded (the first, or one in the middle, whose
// motion then falls in the window of the cue before): its measurement is
// listed in its place with its latency and left out of the summary, never
// dropped unseen.
class UncuedTrial : public ::testing::TestWithParam<size_t> {};

TEST_P(UncuedTrial, IsListedInItsPlaceNotAveraged) {
  const size_t silent = GetParam();
  SynthSpec recipe;
  recipe.channelCount = 3;
  recipe.cueChannel = 2;
  recipe.noise = 0.002f;
  recipe.acCutoffHz = 3.0;
  recipe.trials = ordinaryTrials(4);
  SynthRecording r = synthesise(recipe);
  SynthSpec quiet = recipe;
  quiet.cueChannel = -1;
  const SynthRecording without = synthesise(quiet);
  // That trial's stretch of the cue channel as it sounds with no cue: the same noise.
  const double start = r.truth[silent].motion - 1.25;
  for (size_t k = static_cast<size_t>(start * recipe.rate); k < static_cast<size_t>((start + 1.6) * recipe.rate); ++k)
    r.channels[2][k] = without.channels[2][k];
  const std::string path = workDir("uncued_" + std::to_string(silent)) + "/run.wav";
  std::string error;
  ASSERT_TRUE(writeSynthFile(path, recipe, r, &error)) << error;
  AnalysisOptions o;
  o.recording = path;
  const Analysis a = analyseRecording(o);
  ASSERT_EQ(a.outcome, AnalysisOutcome::Measured) << a.error;
  ASSERT_EQ(a.cue, 3);
  EXPECT_EQ(a.cueAnalysis.onsets.size(), 3u);
  ASSERT_EQ(a.trials.size(), 4u);
  double sum = 0.0;
  for (size_t i = 0; i < 4; ++i) {
    const Trial& t = a.trials[i];
    ASSERT_EQ(t.kind, TrialKind::Measured) << "trial " << i + 1 << ": " << t.note;
    EXPECT_NEAR(t.latencyMs, r.truth[i].latencyMs(), 0.1) << "trial " << i + 1;
    EXPECT_EQ(t.averaged, i != silent) << "trial " << i + 1 << ": " << t.note;
    if (i == silent) EXPECT_THAT(t.note, HasSubstr("no cue started it"));
    else sum += r.truth[i].latencyMs();
  }
  EXPECT_EQ(a.summary.count, 3u);
  EXPECT_NEAR(a.summary.mean, sum / 3.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Cues, UncuedTrial, ::testing::Values(0u, 2u),
                         [](const auto& param) { return "cue_" + std::to_string(param.param + 1) + "_not_heard"; });

}  // namespace
