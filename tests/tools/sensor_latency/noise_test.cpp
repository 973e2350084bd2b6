// Recordings far noisier than a careful set-up gives, against their truth:
// every averaged trial lies within its +- of the truth, a trial whose +- is
// too wide is listed with its reason and left out of the summary, the
// display's pulses are still seen (or the noise is named for hiding them)
// and a cue is still told from a movement.
#include "analysis.h"
#include "sensor_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct NoisyCase {
  const char* name;
  float noise;
  double persistenceMs;  // 0: a steadily lit display
  bool cue;
  uint64_t seed;
};

void PrintTo(const NoisyCase& c, std::ostream* os) { *os << c.name; }

// The seeds are ones whose noise, before these rules, timed a change a frame
// or three early or hid the pulses.
const NoisyCase kCases[] = {
    {"pulsed_0p015", 0.015f, 1.0, false, 4},
    {"pulsed_0p02", 0.02f, 1.0, false, 2},
    {"pulsed_0p02_cue", 0.02f, 1.0, true, 3},
    {"pulsed_0p03", 0.03f, 1.0, false, 1},
    {"steady_0p01_cue", 0.01f, 0.0, true, 1},
    {"steady_0p03", 0.03f, 0.0, false, 2},
};

SynthSpec noisyRecipe(float noise, double persistenceMs, bool cue, uint64_t seed) {
  SynthSpec s;
  s.acCutoffHz = 3.0;
  s.hum = 0.02f;
  s.noise = noise;
  s.seed = seed;
  s.persistenceMs = persistenceMs;
  if (cue) {
    s.channelCount = 3;
    s.cueChannel = 2;
  }
  s.trials = ordinaryTrials(10);
  return s;
}

Analysis measureInMemory(const SynthSpec& recipe, std::vector<SynthTruth>* truth) {
  const SynthRecording r = synthesise(recipe);
  *truth = r.truth;
  Analysis a;
  a.sound.path = "noisy.wav";
  a.sound.sampleRate = recipe.rate;
  a.sound.channels = r.channels;
  analyseSound(&a, AnalysisOptions{});
  return a;
}

const SynthTruth& truthOf(const Trial& t, const std::vector<SynthTruth>& truth) {
  const SynthTruth* best = &truth.front();
  for (const SynthTruth& x : truth)
    if (std::fabs(x.motion - t.motion) < std::fabs(best->motion - t.motion)) best = &x;
  return *best;
}

// What an averaged trial may claim: within a frame of a pulsed display, or a
// quarter of its latency on a steadily lit one.
double limitMs(const Analysis& a, const Trial& t) {
  return a.lightAnalysis.pulsed ? 1000.0 / a.lightAnalysis.refreshHz : 0.25 * t.latencyMs;
}

class Noisy : public testing::TestWithParam<NoisyCase> {};

TEST_P(Noisy, AveragedTrialsHoldTheirUncertaintyAndTheDisplayIsSeen) {
  const NoisyCase& c = GetParam();
  const SynthSpec recipe = noisyRecipe(c.noise, c.persistenceMs, c.cue, c.seed);
  std::vector<SynthTruth> truth;
  const Analysis a = measureInMemory(recipe, &truth);
  ASSERT_EQ(a.outcome, AnalysisOutcome::Measured) << a.error;
  EXPECT_EQ(a.cue, c.cue ? 3 : 0);
  EXPECT_EQ(a.lightAnalysis.pulsed, c.persistenceMs > 0.0) << a.lightAnalysis.description;
  if (c.persistenceMs > 0.0) {
    EXPECT_NEAR(a.lightAnalysis.refreshHz, recipe.refreshHz, 0.01);
    // Each trial shows three pictures after the idle one (armed, triggered,
    // idle again), in order: the noise makes no change of its own.
    const std::vector<LightChange>& changes = a.lightAnalysis.changes;
    EXPECT_EQ(changes.size(), 3 * truth.size()) << a.lightAnalysis.description;
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_GT(changes[i].time, changes[i - 1].time) << "change " << i;
  }
  // A steadily lit display is not claimed to have no pulses where the noise
  // would hide them.
  if (c.persistenceMs == 0.0 && c.noise >= 0.03f) {
    EXPECT_THAT(a.lightAnalysis.description, HasSubstr("hidden by the noise"));
  }
  size_t averaged = 0;
  for (const Trial& t : a.trials) {
    if (t.kind != TrialKind::Measured) continue;
    const double error = std::fabs(t.latencyMs - truthOf(t, truth).latencyMs());
    if (t.averaged) {
      ++averaged;
      EXPECT_LE(error, t.uncertaintyMs + 1000.0 / recipe.rate) << "trial " << t.number << ": " << t.note;
      EXPECT_LE(t.uncertaintyMs, limitMs(a, t)) << "trial " << t.number;
    } else {
      EXPECT_THAT(t.note, StartsWith("not averaged: ")) << "trial " << t.number;
    }
  }
  EXPECT_EQ(a.summary.count, averaged);
  // Listing every trial would keep the rule above trivially.
  EXPECT_GE(averaged, 8u);
}

INSTANTIATE_TEST_SUITE_P(Recordings, Noisy, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NoisyCase>& i) { return std::string(i.param.name); });

// At a noise that buries some motion onsets, their trials' +- grows to tens
// of milliseconds and more: each is listed with its reason, counted on the
// summary line, and the summary holds only the others.
TEST(Noisy, TrialsTooUncertainAreListedWithTheirReasonNotAveraged) {
  const SynthSpec recipe = noisyRecipe(0.05f, 1.0, false, 2);
  const std::string dir = workDir("noisy_too_uncertain");
  writeRecording(dir + "/run.wav", recipe);
  const SensorRun run = runSensorLatency({dir + "/run.wav"}, dir + "/out");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("a pulse train at 90.00 Hz"));
  ASSERT_EQ(run.summary.size(), 1u);
  const double frameMs = 1000.0 / recipe.refreshHz;
  size_t averaged = 0, listed = 0;
  for (const auto& row : run.trials) {
    if (row.at("latency_ms").empty()) continue;
    const double pm = std::stod(row.at("uncertainty_ms"));
    const bool left = row.at("note").rfind("measured: not averaged: ", 0) == 0;
    if (pm > frameMs) {
      EXPECT_TRUE(left) << "trial " << row.at("trial") << " +- " << pm << ": " << row.at("note");
      EXPECT_THAT(row.at("note"), HasSubstr("is more than a display frame"));
    } else {
      EXPECT_FALSE(left) << "trial " << row.at("trial") << ": " << row.at("note");
    }
    (left ? listed : averaged) += 1;
  }
  EXPECT_GE(listed, 2u);
  EXPECT_GE(averaged, 2u);
  EXPECT_EQ(run.summary[0].at("count"), std::to_string(averaged));
  EXPECT_THAT(run.out, HasSubstr("too uncertain: " + std::to_string(listed) + " (not averaged)"));
}

}  // namespace
