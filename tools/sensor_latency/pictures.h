#pragma once
// plot.png: every trial's window of the light and motion channels on one
// time axis from its motion onset, the onsets marked. histogram.png: the
// measured latencies.
#include "analysis.h"

#include <string>

bool writeTrialPlot(const Analysis& a, const std::string& path);
bool writeHistogram(const Analysis& a, const std::string& path);
