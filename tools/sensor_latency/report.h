#pragma once
// The printed table and summary, and the CSV files.
#include "analysis.h"

#include <cstdio>
#include <string>

void printHeader(const Analysis& a, std::FILE* out);
void printTrial(const Trial& t, std::FILE* out);
void printTable(const Analysis& a, std::FILE* out);
void printSummary(const Analysis& a, std::FILE* out);

bool writeTrialsCsv(const Analysis& a, const std::string& path);
bool writeSummaryCsv(const Analysis& a, const std::string& path);
