#pragma once
// From a recording to its trials: the channels (named or found by their
// content), the light's changes, the motion and cue onsets, the pairing and
// the summary.
#include "light_channel.h"
#include "onsets.h"
#include "sound_file.h"
#include "statistics.h"
#include "trials.h"

#include <cstdio>
#include <string>
#include <vector>

struct AnalysisOptions {
  std::string recording;
  // Channel numbers from 1; 0: found by content.
  int light = 0, motion = 0, cue = 0;
  double maxLatencyMs = 500.0;
  std::FILE* progress = nullptr;
};

enum class AnalysisOutcome {
  Measured,
  NotAudio,
  Unsupported,      // sample rate or channel count outside what is read
  BadChannel,       // a named channel does not exist, or two names share one
  RateTooLow,       // the display's pulses are too short for the sample rate
  UnusableChannel,  // a channel needed is silent or clipped throughout
  ChannelsNotFound,
  NoTrial,
};

// What the tool made of one channel, for the report.
struct ChannelFacts {
  float peak = 0.0f;
  double clippedShare = 0.0;
  bool silent = false;
  bool clipped = false;
  std::string role;  // "light", "motion", "cue" or empty
  std::string why;
};

struct Analysis {
  AnalysisOutcome outcome = AnalysisOutcome::NotAudio;
  std::string error;
  SoundFile sound;
  std::vector<ChannelFacts> channels;
  int light = 0, motion = 0, cue = 0;  // from 1; cue 0 without one
  LightAnalysis lightAnalysis;
  OnsetAnalysis motionAnalysis;
  OnsetAnalysis cueAnalysis;
  std::vector<Trial> trials;
  LatencySummary summary;
  double maxLatencyMs = 500.0;
};

Analysis analyseRecording(const AnalysisOptions& options);
// The same on samples already in memory (the live recorder's).
void analyseSound(Analysis* a, const AnalysisOptions& options);
