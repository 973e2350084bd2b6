#pragma once
// Writes trials.csv, summary.csv, plot.png and histogram.png into a folder:
// each is written under a temporary name first and renamed once all are
// complete, so a failure leaves none of them half-written.
#include "analysis.h"

#include <string>

bool writeResults(const Analysis& a, const std::string& folder, std::string* error);
