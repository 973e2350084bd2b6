#pragma once
// From a video file to the trials and their latencies: regions, the decoding
// pass, the lens trials and each trial's motion onset.
#include "cue_finder.h"
#include "frame_times.h"
#include "lens_trials.h"
#include "motion_onset.h"
#include "movement_lag.h"
#include "recording.h"
#include "shutter.h"
#include "summary.h"

#include <functional>
#include <string>
#include <vector>

// The headset display's refresh when the lens does not show it (a flashing
// display shows it in its flashes).
constexpr double kDefaultDisplayHz = 90.0;

struct Analysis;
struct TrialResult;

struct AnalysisOptions {
  std::string video;
  bool lensGiven = false;
  Rect lens;
  bool controllerGiven = false;
  Rect controller;
  double madMultiple = kDefaultMadMultiple;
  int threads = 0;
  double exposure = 0.0;  // seconds; 0: not given
  double readout = 0.0;   // seconds; 0: a global shutter
  bool readoutGiven = false;  // (a readout above 0 counts as given too)
  double displayHz = kDefaultDisplayHz;
  // The scale of the controller's plane and the Required Move of each trial
  // (metres; one value for all): both given, each trial is also timed from
  // the moment the controller had moved that far.
  double pxPerMm = 0.0;
  std::vector<double> requiredMoves;
  // Called while the trials are measured, as soon as a trial's rest before
  // its motion is known (its pictures' frames may begin to be read there).
  // The trials are measured at once: it is called from their threads, in no
  // set order, and `partial` holds all but the trials, still being measured.
  std::function<void(const Analysis& partial, const TrialResult& trial)> restFound;
};

struct TrialResult {
  int number = 0;  // 1-based, in video order
  bool timed = false;     // both onsets placed
  bool measured = false;  // timed, trusted and averaged
  std::string note;  // why a trial was not measured, or what to mind in it
  LensTrial lens;
  MotionOnset motion;
  double photonTime = 0.0;  // seconds, with the exposure taken
  double latencyMs = 0.0;
  // Half-widths that hold the truth for every exposure and fit considered.
  double photonUncertaintyMs = 0.0;
  double motionUncertaintyMs = 0.0;
  double uncertaintyMs = 0.0;  // of the latency
  const char* riseModel = "";  // the push start that fitted best
  // From the moment the controller had moved the Required Move.
  double requiredMove = 0.0;  // metres; 0: none given for this trial
  bool moveTimed = false;
  double moveTime = 0.0;  // seconds
  double moveUncertaintyMs = 0.0;
  double latencyAfterMoveMs = 0.0;
  double afterMoveUncertaintyMs = 0.0;
  // The controller's marker in the lens against the controller, over the push.
  MovementLag movementLag;
  // Quobbin's cue at the trial's test start, heard in the sound track.
  bool cueHeard = false;
  double cueTime = 0.0;  // seconds
};

enum class AnalysisOutcome { Measured, Unreadable, BadRegion, NoTrial };

struct Analysis {
  AnalysisOutcome outcome = AnalysisOutcome::Unreadable;
  std::string error;  // the message for every outcome but Measured
  bool lensFound = false;  // found by the tool rather than given
  bool controllerFound = false;
  Recording recording;
  Shutter shutter;
  FrameTiming timing;  // how finely the file stamps the frames' times
  double displayPeriod = 0.0;  // seconds: the flashes' interval, or the display rate given
  // A flashing display's flash length (seconds), from the flashes around
  // each change to green; 0 to 0 when the display does not flash.
  Interval persistence;
  LensAnalysis lens;
  std::vector<TrialResult> trials;
  Summary summary;  // of the measured trials' latencies, milliseconds
  std::vector<std::string> warnings;  // about the whole video; each trial's are in its note
  std::string camera;  // how the camera moved and how its exposure drifted, as followed
  SoundTrack sound;  // its description; the samples are dropped once the cues are found
  CueSearch cues;
  std::vector<double> strayCues;  // cues that started no trial the video shows
};

Analysis analyseVideo(const AnalysisOptions& options);

// The trials and summary from a recording whose regions are set.
void measureTrials(Analysis* a, const AnalysisOptions& options);
