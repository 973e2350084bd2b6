#pragma once
// The start of a push from the early rise of the controller's displacement.
// Each frame sees the mean of the displacement over its exposure; models of
// how a push starts (a brisk one at a steady speed, a steadily accelerating
// one, a smooth one, a hand's minimum-jerk push of any duration) are fitted
// to the frames for every start time on a fine grid. The onset is the best
// fit's start; its interval holds every start whose fit is about as good
// (within the rest's noise), whichever the model, widened where a shaken
// camera's wander could hide the push's first motion.
#include "shutter.h"

#include <string>
#include <vector>

struct RiseFrames {
  std::vector<double> time;          // when each frame's exposure starts (its rows, for a rolling shutter)
  std::vector<double> displacement;  // each frame's displacement, in any unit, 0 at rest
  double noise = 0.0;                // its standard deviation at rest
  // A shaken camera leaves a slow wander in the displacement besides that
  // noise, correlated from frame to frame: its variance (0: none).
  double wander = 0.0;
};

struct OnsetFit {
  bool found = false;
  std::string problem;
  double onset = 0.0;    // seconds, the best fit
  Interval interval;     // every start time that fits about as well
  const char* model = "";  // of the best fit
  double hidden = 0.0;   // seconds of the push's start a wander may hide (the interval widened by them)
};

// Start times are searched between from and to.
OnsetFit fitOnset(const RiseFrames& frames, double exposure, double from, double to);
