#pragma once
// The overview plot: lens colour and green share, controller departure from
// rest, and each trial's motion and photon onsets, over the whole video.
#include "analysis.h"

#include <string>

bool writeOverviewPlot(const Analysis& a, const std::string& path);
