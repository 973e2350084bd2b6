#pragma once
// onset<N>.png, what a person checks one trial's onsets against: the
// controller region at full resolution in the frame of the motion onset and
// in the frame of the change to green, each beside its difference from the
// picture at rest; the controller's displacement (mm where a scale is given)
// frame by frame; and the lens signal, a flashing display's dark frames
// between its flashes included.
#include "trial_picture.h"

#include <map>
#include <string>
#include <vector>

// The controller region's mean picture at rest, packed RGB as floats.
using RestPicture = std::vector<float>;

bool writeOnsetPicture(const Analysis& a, const TrialResult& t, const std::map<size_t, FrameCrops>& crops,
                       const RestPicture& rest, double pxPerMm, const std::string& path);
