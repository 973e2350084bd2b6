#pragma once
// The results as text: the table on standard output, and CSV files of the
// trials, the summary and the per-frame signals.
#include "analysis.h"

#include <cstdio>
#include <string>

void printReport(const Analysis& a, std::FILE* out);

// Each returns false when the file cannot be written.
bool writeTrialsCsv(const Analysis& a, const std::string& path);
bool writeSummaryCsv(const Analysis& a, const std::string& path);
bool writeSignalsCsv(const Analysis& a, const std::string& path);
