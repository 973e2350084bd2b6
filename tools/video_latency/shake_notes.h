#pragma once
// What the camera's shake and exposure did, as a researcher must be told:
// a line for the report, warnings about the whole video and a note for a
// trial whose push started while the camera moved.
#include "recording.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// "moved up to 3.2 px, exposure x0.95 to x1.12, followed from 14 background patches", or why not.
std::string describeShake(const Recording& rec);

std::vector<std::string> shakeWarnings(const Recording& rec);

// For each stretch of frames (first, last): over which the camera kept
// still, the controller's blocks as they lie in the frame; and all of them
// divided by the exposure's gain averaged over a few frames, only where it
// changed.
void keepStillStretches(Recording* rec, const std::vector<std::pair<size_t, size_t>>& stretches);

// About frames first..last (a trial's push start): empty when the camera
// kept still there and was followed throughout.
std::string shakeNote(const Recording& rec, size_t first, size_t last);
