#pragma once
// onset<N>.png, what a person checks one trial's onsets against: the
// controller region at full resolution in the frame of the motion onset and
// in the frame of the change to green, each beside its difference from the
// picture at rest; the controller's displacement (mm where a scale is given)
// frame by frame; and the lens signal, a flashing display's dark frames
// between its flashes included.
#include "controller_track.h"
#include "trial_picture.h"

#include <map>
#include <string>
#include <vector>

// The controller region's mean picture at rest, packed RGB as floats.
using RestPicture = std::vector<float>;

// The controller's displacement the picture charts, from the measurement
// alone: worked out while the frames it shows are still being read.
struct OnsetTrack {
  size_t first = 0;           // the frame of shifts[0]
  std::vector<Shift> shifts;  // frame by frame from first
};
OnsetTrack trackForOnsetPicture(const Analysis& a, const TrialResult& t);

// track: trackForOnsetPicture's for this trial.
bool writeOnsetPicture(const Analysis& a, const TrialResult& t, const OnsetTrack& track,
                       const std::map<size_t, FrameCrops>& crops, const RestPicture& rest, double pxPerMm,
                       const std::string& path);
