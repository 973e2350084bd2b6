#pragma once
// The printed report: a summary of the inputs, one table row per
// measurement, one verdict line per measurement, the run's own findings
// and the overall result.
#include "judge.h"

#include <ostream>
#include <string>

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoMeasurement = 3;

// consolePath is null when no console output was given.
void writeReport(std::ostream& out, const RunJudgement& run, const std::string& tracePath,
                 const std::string* consolePath);

int exitCodeOf(const RunJudgement& run);
