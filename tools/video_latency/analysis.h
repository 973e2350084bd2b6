#pragma once
// From a video file to the trials and their latencies: regions, the decoding
// pass, the lens trials and each trial's motion onset.
#include "lens_trials.h"
#include "motion_onset.h"
#include "recording.h"
#include "summary.h"

#include <string>
#include <vector>

struct AnalysisOptions {
  std::string video;
  bool lensGiven = false;
  Rect lens;
  bool controllerGiven = false;
  Rect controller;
  double madMultiple = kDefaultMadMultiple;
  int threads = 0;
};

struct TrialResult {
  int number = 0;  // 1-based, in video order
  bool measured = false;
  std::string note;  // why a trial was not measured
  LensTrial lens;
  MotionOnset motion;
  double latencyMs = 0.0;
};

enum class AnalysisOutcome { Measured, Unreadable, BadRegion, NoTrial };

struct Analysis {
  AnalysisOutcome outcome = AnalysisOutcome::Unreadable;
  std::string error;  // the message for every outcome but Measured
  bool lensFound = false;  // found by the tool rather than given
  bool controllerFound = false;
  Recording recording;
  LensAnalysis lens;
  std::vector<TrialResult> trials;
  Summary summary;  // of the measured trials' latencies, milliseconds
};

Analysis analyseVideo(const AnalysisOptions& options);

// The trials and summary from a recording whose regions are set.
void measureTrials(Analysis* a, double madMultiple);
