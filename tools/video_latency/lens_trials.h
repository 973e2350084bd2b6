#pragma once
// The lens signal: each frame's lens colour, the runs of one colour, and the
// trials in them. A trial is a red run (the armed test waiting for motion);
// its photon onset is the change to green.
#include "colour.h"
#include "display_flashes.h"
#include "shutter.h"

#include <cstddef>
#include <string>
#include <vector>

struct LensRun {
  LensColour colour;
  size_t first;  // frames, inclusive
  size_t last;
};

struct LensTrial {
  size_t redFirst = 0;
  size_t redLast = 0;
  size_t stillFirst = 0;  // first frame of the blue run just before the red, else redFirst
  bool green = false;     // the lens turned green after the red
  size_t greenFirst = 0;
  size_t greenLast = 0;  // the green run's last frame
  size_t photonFrame = 0;  // first lit frame at least half green
  // The green part (0 red, 1 green) of the photon frame and of the frame
  // before it (NaN when that one was dark), and how much that part wavers
  // at rest: what places the change within the exposures.
  float partAt = 1.0f;
  float partBefore = 0.0f;
  float partNoise = 0.0f;
  bool afterDark = false;  // the photon frame follows dark frames: a flashing display
  size_t lastLit = 0;      // the last lit frame before the photon frame
  // The change to green with frames exposed for a whole frame interval;
  // photonInterval places it for other exposures.
  double photonTime = 0.0;
  float redLevel = 0.0f;  // green share of the red and of the green lens
  float greenLevel = 1.0f;
  // When green never came: the colour that followed the red, or the end of the video.
  bool videoEnded = false;
  LensColour instead = LensColour::Dark;
};

struct LensAnalysis {
  float brightness = 0.0f;         // lens brightness of a lit primary
  double flashPeriod = 0.0;        // seconds between a flashing display's flashes; 0 when it does not flash
  // Dark stretches up to mergeGap inside one colour belong to it, and up to
  // transitionGap lie between red and the colour after it (seconds): longer
  // where a flashing display leaves the camera longer between lit frames.
  double mergeGap = 0.0;
  double transitionGap = 0.0;
  std::vector<LensColour> colours;  // per frame
  std::vector<float> greenShare;    // per frame, G / (R + G): 0 red, 1 green
  std::vector<float> lightSum;      // per frame, R + G + B
  std::vector<LensRun> runs;
  std::vector<LensTrial> trials;
};

// hintHz: the display refresh that settles refreshes the camera cannot tell apart.
LensAnalysis analyseLens(const std::vector<double>& time, const std::vector<Linear>& light, double hintHz = 90.0);

// Where the change to green lies when each frame was exposed for `exposure`
// seconds from its timestamp. After a flashing display's dark frames, the
// flashes fitted around the change (in *flashes when not null) place it: the
// flash that lit the first green exposure, or one before it that may have
// fallen between exposures (flashes->missable). rowSpread: how much later a
// rolling shutter starts the region's bottom row than its top one (seconds).
Interval photonInterval(const LensAnalysis& lens, const LensTrial& t, const std::vector<double>& time,
                        double exposure, FlashFit* flashes, double rowSpread = 0.0);

// "grey 0.00-1.20 s, black 1.20-4.53 s, ..." for a message on what the lens showed.
std::string describeRuns(const LensAnalysis& lens, const std::vector<double>& time);
