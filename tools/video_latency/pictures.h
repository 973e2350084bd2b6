#pragma once
// The pictures a person checks a measurement with: plot.png, the two
// signals over the whole video with every onset marked, and trial<N>.png,
// the frames around each onset beside a close-up of the signals; lag<N>.png,
// the lag through the movement where the marker was followed.
#include "analysis.h"

#include <cstdint>
#include <string>

// How the trial pictures' frames were read: the frames shown (or averaged
// for a rest), the frames decoded for them, the seeks made.
struct PictureFrames {
  size_t shown = 0;
  int64_t decoded = 0;
  int64_t jumps = 0;
};

// The trial pictures decode only the frames they show and those that lead
// to them (from the keyframe before), where the file can seek.
bool writePictures(const Analysis& a, const std::string& folder, int threads, double pxPerMm, std::string* error,
                   PictureFrames* read = nullptr);
