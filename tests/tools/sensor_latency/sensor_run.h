#pragma once
// Writes made-up recordings and runs the built sensor-latency on them,
// reading back what it printed and wrote.
#include "synth/synth_recording.h"

#include <map>
#include <string>
#include <vector>

// A fresh folder for one test under the build tree.
std::string workDir(const std::string& name);
std::string readText(const std::string& path);
std::vector<std::map<std::string, std::string>> readCsv(const std::string& path);

struct SensorRun {
  int exitCode = -1;
  std::string out, err;
  std::vector<std::map<std::string, std::string>> trials;  // trials.csv
  std::vector<std::map<std::string, std::string>> summary;  // summary.csv
};

SensorRun runSensorLatency(const std::vector<std::string>& args, const std::string& outDir);

// Writes the recording of a recipe to dir/name; the truth comes back.
std::vector<SynthTruth> writeRecording(const std::string& path, const SynthSpec& recipe);

// n ordinary trials with latencies from 20 ms up in uneven steps.
std::vector<SynthTrial> ordinaryTrials(int n);
