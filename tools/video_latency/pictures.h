#pragma once
// The pictures a person checks a measurement with: plot.png, the two
// signals over the whole video with every onset marked, and trial<N>.png,
// the frames around each onset beside a close-up of the signals; lag<N>.png,
// the lag through the movement where the marker was followed.
#include "analysis.h"

#include <string>

bool writePictures(const Analysis& a, const std::string& folder, int threads, double pxPerMm, std::string* error);
