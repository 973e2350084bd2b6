#pragma once
// The lag through the movement as text: a table on standard output and
// lag.csv, one row a moment of each push (one empty row for a trial without
// a curve, with the reason).
#include "analysis.h"

#include <cstdio>
#include <string>

void printLagReport(const Analysis& a, std::FILE* out);
bool writeLagCsv(const Analysis& a, double pxPerMm, const std::string& path);
