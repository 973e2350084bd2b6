#pragma once
// lag<N>.png: one trial's push as the camera saw it, the controller's
// displacement and its marker's in the lens mapped onto it, over the lag
// between them at each moment with its +-; ms from the motion onset.
#include "analysis.h"

#include <string>

bool writeLagPlot(const TrialResult& t, double pxPerMm, const std::string& path);
