#pragma once
// Made-up sound-card recordings of a latency measurement with a known truth:
// a photodiode on a low-persistence (or steadily lit) display, a motion
// sensor and, optionally, the app's cue, through an AC-coupled input with
// mains hum, noise, drift and clipping. The tests and the benchmark measure
// these.
#include <cstdint>
#include <string>
#include <vector>

enum class SynthMotion { Step, Ramp, Burst };

struct SynthTrial {
  double latency = 0.030;      // seconds from the motion to the earliest frame that may show it
  bool falseTrigger = false;   // the picture changes this long before the motion instead
  double earlyBy = 0.080;
  bool missed = false;         // the picture never changes
  // The first changed frame shows this share of the way to the new picture
  // (a slow panel): 1 is a clean change.
  float firstFrameShare = 1.0f;
};

struct SynthSpec {
  int rate = 48000;
  int subformat = 0;  // libsndfile subformat; 0: 16-bit PCM
  int majorFormat = 0;  // libsndfile major format; 0: WAV
  int channelCount = 2;
  int lightChannel = 0, motionChannel = 1, cueChannel = -1;  // from 0; -1 none
  double refreshHz = 90.0;
  double persistenceMs = 1.0;  // 0: lit the whole frame
  double framePhaseMs = 0.37;
  // Pulse heights the sensor sees for the idle, armed and triggered pictures.
  float idle = 0.08f, armed = 0.2f, triggered = 0.6f;
  double acCutoffHz = 0.0;  // 0: DC coupled
  double humHz = 50.0;
  float hum = 0.0f;
  float noise = 0.0f;  // standard deviation, every channel
  float driftPerSecond = 0.0f;
  float clip = 1.0f;  // samples are held inside +-clip
  SynthMotion motion = SynthMotion::Step;
  float motionSize = 0.3f;
  double trialSpacing = 3.0;  // seconds from one trial's start to the next
  uint64_t seed = 7;
  std::vector<SynthTrial> trials;
};

struct SynthTruth {
  double motion = 0.0;  // seconds
  double photon = 0.0;  // start of the first pulse of the changed picture; the early one of a false trigger
  bool falseTrigger = false, missed = false;
  double latencyMs() const { return 1000.0 * (photon - motion); }
};

struct SynthRecording {
  std::vector<std::vector<float>> channels;
  std::vector<SynthTruth> truth;
};

SynthRecording synthesise(const SynthSpec& recipe);
bool writeSynthFile(const std::string& path, const SynthSpec& recipe, const SynthRecording& r, std::string* error);
