#pragma once
// How far the controller has moved, in pixels: each frame's controller
// region matched against its picture at rest moved by a fraction of a
// block, and the moment that distance first reaches a given length.
#include "recording.h"
#include "shutter.h"

#include <cstddef>
#include <vector>

struct Shift {
  double x = 0.0;  // pixels, right
  double y = 0.0;  // pixels, down
};

// The shift of frames first..last from the rest picture (the mean of frames
// restFirst..restLast), each found near the one before it.
std::vector<Shift> trackController(const Recording& rec, size_t restFirst, size_t restLast, size_t first,
                                   size_t last);

// The matching's error for a sharp edge inside a block, in pixels.
double trackError(const Recording& rec);

struct MoveCrossing {
  bool found = false;
  double time = 0.0;  // when the distance moved first reached the length
  Interval interval;  // where that moment lies, for the error of the track and the curve
};

// From each frame's distance along the motion (pixels, frames exposed from
// time[i] + delay for `exposure` seconds): when it first reached `length`
// pixels, the distance known to +-error pixels.
MoveCrossing crossingTime(const std::vector<double>& time, const std::vector<double>& distance, double delay,
                          double exposure, double length, double error);
