#pragma once
// A flashing (low-persistence) display seen through the camera: each refresh
// lights the lens for a short flash, so an exposure is lit only when it
// overlaps one. The refresh comes from the phase the lit frames keep over the
// whole video; the flash length and where the flashes fall from which frames
// are lit and which dark around each change of colour.
#include "colour.h"
#include "shutter.h"

#include <cstddef>
#include <vector>

// The flash interval (seconds) of a display that flashes, 0 when the lit
// frames keep no phase (a display lit all the time). lit: per frame, the
// frames to use (the lit and dark frames of the primary colours). Refreshes
// the camera's frames cannot tell apart (90 and 150 Hz filmed at 240 frames/s)
// are settled by the one nearest hintHz.
double flashPeriodOf(const std::vector<double>& time, const std::vector<LensColour>& colours,
                     const std::vector<bool>& use, double hintHz);

// The longest a display flashing every `period` seconds can leave the camera
// between two lit frames: the lit frames' phases in the refresh give the
// part of it an exposure catches a flash in, and every frame whose phase
// lies there is taken as lit. lit: per frame, the frames lit by a flash (of
// a primary colour). About a frame interval when the lit phases fill the
// refresh; 0 when too few frames are lit.
double longestFlashGap(const std::vector<double>& time, const std::vector<bool>& lit, double period);

// Where the flashes lay around one change to green, for one exposure time.
struct FlashFit {
  bool fitted = false;  // the lit and dark frames agree with flashes of one length and phase
  double persistenceLo = 0.0;  // the flash lengths they agree with, seconds
  double persistenceHi = 0.0;
  // The first green flash's start: the flash that lit the first green
  // exposure, or an earlier one that fell between exposures.
  Interval onset;
  bool missable = false;  // a flash before the one seen may have fallen between exposures
};

// first..last: the frames around the change (inclusive, all of them inside
// the red and the green); photonFrame: the first lit green frame;
// brightness: each frame's lens light (R+G+B).
FlashFit fitFlashes(const std::vector<double>& time, const std::vector<LensColour>& colours,
                    const std::vector<float>& brightness, size_t first,
                    size_t last, size_t photonFrame, double period, double exposure);
