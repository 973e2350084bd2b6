#pragma once
// Pairs motion onsets with the light's changes: a change within the
// longest latency after a motion is a trial; a change shortly before it is
// a false trigger; a motion without either is missed. With cue onsets,
// each cue starts one measurement, which gives one of the three and
// ignores the other movement in it; a motion the light answers that no cue
// started (its cue not recorded) is listed in its place, not averaged.
#include "light_channel.h"
#include "onsets.h"

#include <string>
#include <vector>

enum class TrialKind { Measured, FalseTrigger, Missed };

struct Trial {
  int number = 0;
  TrialKind kind = TrialKind::Missed;
  bool hasMotion = false, hasPhoton = false;
  double motion = 0.0, photon = 0.0;  // seconds
  double latencyMs = 0.0;
  double uncertaintyMs = 0.0;
  double cue = -1.0;  // seconds; negative without a cue channel
  // False for a motion the light answered that no cue started: listed with
  // its latency, left out of the summary.
  bool averaged = true;
  // Measured, but its uncertainty too wide to average (see leaveOutUncertain).
  bool uncertain = false;
  std::string note;
};

struct TrialOptions {
  double maxLatency = 0.5;  // seconds
};

std::vector<Trial> pairTrials(const std::vector<LightChange>& light, const std::vector<Onset>& motion,
                              const std::vector<Onset>* cues, const TrialOptions& options);

// A trial whose +- is wider than the display's timing can carry is listed
// with its latency and reason, not averaged: more than a frame of a pulsed
// display (so a change timed only to within a frame is listed), or, on a
// steadily lit display whose frames are not seen, more than a quarter of its
// latency.
void leaveOutUncertain(std::vector<Trial>* trials, const LightAnalysis& light);

const char* trialKindName(TrialKind kind);
