// Every trial of a made-up recording measured within 0.1 ms of its truth,
// over the conditions a real sound card and sensor bring: AC coupling,
// refresh rate and persistence, hum, noise, drift, bit depth and sample
// rate, a steadily lit display, a darker new picture, clipping, a cue
// channel and channels to be found among silent ones.
#include "analysis.h"
#include "sensor_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>

namespace {

using ::testing::HasSubstr;

// In milliseconds; onset times are in seconds, so those checks divide it by 1000. At 48000 Hz a
// sample lasts 0.0208 ms, so 0.1 ms is 4.8 samples.
constexpr double kToleranceMs = 0.1;

// setUp changes only the fields that differ from SynthSpec's defaults. The name ends up in the
// test's name and in its work directory, so it must be unique and hold only letters, digits and
// underscores: 0.3 is written 0p3.
struct AccuracyCase {
  const char* name;
  std::function<void(SynthSpec&)> setUp;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in AccuracyCase's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

const AccuracyCase kCases[] = {
    {"dc_90hz_1ms_16bit_48k", [](SynthSpec& s) { s.noise = 0.001f; }},
    {"ac3_72hz_0p3ms_hum50_24bit_44k", [](SynthSpec& s) {
       // At 44100 Hz a 72 Hz frame lasts 612.5 samples, so successive pulses fall at alternating
       // half-sample offsets.
       s.rate = 44100;
       s.subformat = SF_FORMAT_PCM_24;
       s.refreshHz = 72.0;
       s.persistenceMs = 0.3;
       s.acCutoffHz = 3.0;
       s.hum = 0.03f;
       s.noise = 0.002f;
       s.motion = SynthMotion::Ramp;
     }},
    {"ac5_120hz_3ms_hum60_float_96k_drift", [](SynthSpec& s) {
       s.rate = 96000;
       s.subformat = SF_FORMAT_FLOAT;
       s.refreshHz = 120.0;
       s.persistenceMs = 3.0;
       s.acCutoffHz = 5.0;
       s.humHz = 60.0;
       s.hum = 0.02f;
       s.noise = 0.003f;
       s.driftPerSecond = 0.004f;
       s.motion = SynthMotion::Burst;
     }},
    {"ac2_144hz_0p5ms_darker_16bit_48k", [](SynthSpec& s) {
       s.refreshHz = 144.0;
       s.persistenceMs = 0.5;
       s.acCutoffHz = 2.0;
       s.armed = 0.5f;
       // Below armed: the change to be timed is a drop in light, from 0.5 to 0.2, not a rise.
       s.triggered = 0.2f;
       s.idle = 0.1f;
       s.noise = 0.002f;
     }},
    {"ac3_80hz_2ms_burst_hum50_24bit_48k", [](SynthSpec& s) {
       s.subformat = SF_FORMAT_PCM_24;
       s.refreshHz = 80.0;
       s.persistenceMs = 2.0;
       s.acCutoffHz = 3.0;
       s.hum = 0.05f;
       s.noise = 0.002f;
       s.motion = SynthMotion::Burst;
     }},
    {"steadily_lit_ac3_90hz_48k", [](SynthSpec& s) {
       // Zero means no pulses: the test then expects pulsed to be false and leaves refreshHz and
       // persistenceMs unchecked.
       s.persistenceMs = 0.0;
       s.acCutoffHz = 3.0;
       s.noise = 0.001f;
       s.hum = 0.01f;
     }},
    {"clipped_new_picture_flac_48k", [](SynthSpec& s) {
       s.majorFormat = SF_FORMAT_FLAC;
       s.triggered = 0.9f;
       // Below the 0.9 of the triggered picture, so the limit cuts into the very level whose onset
       // is timed.
       s.clip = 0.7f;
       s.noise = 0.001f;
       s.acCutoffHz = 3.0;
     }},
    {"cue_channel_three_channels_96k", [](SynthSpec& s) {
       s.rate = 96000;
       s.channelCount = 3;
       // Recipe channels count from 0 and the analysis reports them from 1: light 2, motion 0 and
       // cue 1 must be found as 3, 1 and 2.
       s.lightChannel = 2;
       s.motionChannel = 0;
       s.cueChannel = 1;
       s.noise = 0.002f;
       s.acCutoffHz = 3.0;
       s.hum = 0.01f;
       s.motion = SynthMotion::Burst;
     }},
    {"eight_channels_light_on_5_16bit_44k", [](SynthSpec& s) {
       s.rate = 44100;
       s.channelCount = 8;
       s.lightChannel = 4;
       s.motionChannel = 6;
       s.noise = 0.0f;
     }},
};

class Accuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(Accuracy, EveryTrialWithinATenthOfAMillisecond) {
  SynthSpec recipe;
  recipe.trials = ordinaryTrials(5);
  // The trials are filled in before setUp runs, so a case could still alter them.
  GetParam().setUp(recipe);
  const std::string dir = workDir(std::string("accuracy_") + GetParam().name);
  // The extension has to follow the container that the recipe selects.
  const std::string path = dir + (recipe.majorFormat == SF_FORMAT_FLAC ? "/run.flac" : "/run.wav");
  const std::vector<SynthTruth> truth = writeRecording(path, recipe);

  AnalysisOptions o;
  o.recording = path;
  const Analysis a = analyseRecording(o);
  ASSERT_EQ(a.outcome, AnalysisOutcome::Measured) << a.error;
  EXPECT_EQ(a.light, recipe.lightChannel + 1);
  EXPECT_EQ(a.motion, recipe.motionChannel + 1);
  // A recipe without a cue has cueChannel -1, which makes the expected value 0.
  EXPECT_EQ(a.cue, recipe.cueChannel + 1);
  if (recipe.persistenceMs > 0.0) {
    EXPECT_NEAR(a.lightAnalysis.refreshHz, recipe.refreshHz, 0.01);
    EXPECT_NEAR(a.lightAnalysis.persistenceMs, recipe.persistenceMs, 0.05);
  } else {
    EXPECT_FALSE(a.lightAnalysis.pulsed);
  }
  // Trials are paired with their truth by index, so a missed or extra one must stop the test here
  // before the loop misaligns or reads past the end.
  ASSERT_EQ(a.trials.size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i) {
    const Trial& t = a.trials[i];
    ASSERT_EQ(t.kind, TrialKind::Measured) << "trial " << i + 1 << ": " << t.note;
    EXPECT_NEAR(t.motion, truth[i].motion, kToleranceMs / 1000.0) << "trial " << i + 1;
    EXPECT_NEAR(t.photon, truth[i].photon, kToleranceMs / 1000.0) << "trial " << i + 1;
    // Not implied by the two checks above: a motion 0.08 ms early and a photon 0.08 ms late both
    // pass, yet the latency is 0.16 ms off.
    EXPECT_NEAR(t.latencyMs, truth[i].latencyMs(), kToleranceMs) << "trial " << i + 1;
    // The stated uncertainty is what the tool claims: the error keeps inside
    // it plus a sample's worth of the truth's own rounding.
    EXPECT_LE(std::fabs(t.latencyMs - truth[i].latencyMs()), t.uncertaintyMs + 1000.0 / recipe.rate)
        << "trial " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Accuracy, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AccuracyCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A slow panel: the first changed frame lies between the two pictures. The
// trial is timed from it, says so, and states a frame's uncertainty.
TEST(Accuracy, WhereThePulsesHideTheOnsetTheTrialSaysSo) {
  SynthSpec recipe;
  recipe.noise = 0.002f;
  recipe.acCutoffHz = 3.0;
  recipe.trials = ordinaryTrials(5);
  // One share per trial: 1.0 shows the new picture fully in its first frame, while trials 2, 3 and
  // 5 begin with a partial one.
  const float shares[] = {1.0f, 0.5f, 0.3f, 1.0f, 0.75f};
  for (size_t i = 0; i < 5; ++i) recipe.trials[i].firstFrameShare = shares[i];
  const std::string path = workDir("accuracy_slow_panel") + "/run.wav";
  const std::vector<SynthTruth> truth = writeRecording(path, recipe);
  AnalysisOptions o;
  o.recording = path;
  const Analysis a = analyseRecording(o);
  ASSERT_EQ(a.outcome, AnalysisOutcome::Measured) << a.error;
  ASSERT_EQ(a.trials.size(), 5u);
  // One display frame, about 11.1 ms at 90 Hz.
  const double periodMs = 1000.0 / recipe.refreshHz;
  for (size_t i = 0; i < 5; ++i) {
    const Trial& t = a.trials[i];
    ASSERT_EQ(t.kind, TrialKind::Measured) << t.note;
    const double error = std::fabs(t.latencyMs - truth[i].latencyMs());
    if (shares[i] < 1.0f) {
      EXPECT_THAT(t.note, HasSubstr("more than one frame")) << "trial " << i + 1 << ": " << t.note;
      EXPECT_GE(t.uncertaintyMs, periodMs);
      EXPECT_LE(error, periodMs) << "trial " << i + 1;
    } else {
      // The full-share trials are the control: they must carry no note and meet the strict
      // tolerance, so marking every trial as uncertain would fail.
      EXPECT_TRUE(t.note.empty()) << "trial " << i + 1 << ": " << t.note;
      EXPECT_LE(error, kToleranceMs) << "trial " << i + 1;
    }
  }
}

}  // namespace
