#pragma once
// lag<N>.png: one trial's push as the camera saw it, the controller's
// displacement and its marker's in the lens mapped onto it, over the lag
// between them at each moment with its +-; ms from the motion onset.
#include "analysis.h"

#include <string>

// lag.png: every followed trial's lag over its push on one chart, ms from
// each trial's own motion onset; nothing is written without one.
bool writeLagOverview(const Analysis& a, const std::string& path);

bool writeLagPlot(const TrialResult& t, double pxPerMm, const std::string& path);
