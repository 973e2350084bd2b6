#pragma once
// --live: records from an ALSA capture device, prints each trial once it is
// complete, and on Ctrl+C (or SIGTERM) measures the whole recording,
// prints the summary and writes the results and the recording
// (recording.wav) into the output folder.
#include "analysis.h"

#include <string>

int runLive(const std::string& device, int channels, const AnalysisOptions& options, const std::string& outDir);
