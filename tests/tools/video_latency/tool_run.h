#pragma once
// Makes test videos with the synth library and runs the built video-latency
// tool on them, reading back what it printed and wrote.
#include "synth/make_video.h"

#include <map>
#include <string>
#include <vector>

// A fresh folder for one test under the build tree.
std::string workDir(const std::string& name);

std::string readText(const std::string& path);
// The rows of a CSV file with a header line, as name -> value.
std::vector<std::map<std::string, std::string>> readCsv(const std::string& path);

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::string outDir;
  std::vector<std::map<std::string, std::string>> trials;  // trials.csv
  std::map<std::string, std::string> summary;              // summary.csv
};

ToolRun runTool(const std::string& video, const std::vector<std::string>& args, const std::string& outDir);

// A video made from a scene: the file, and the truth of its trials.
struct MadeVideo {
  std::string path;
  std::vector<SynthTruth> truth;
  bool ok = false;
  std::string error;
};

MadeVideo makeTrialsVideo(const std::string& path, const SynthScene& scene, const std::vector<SynthTrial>& trials,
                          HeadsetPhases phases, const WriterSettings& settings);

// The phases cut short so that videos stay small: every phase is there, the
// rest before the red long enough for the rest picture.
constexpr HeadsetPhases kShortPhases = {10, 25, 40};

// A short clip of trials with these latencies (milliseconds), encoded with
// codec on two threads, the phases cut short: dir/clip.extension.
MadeVideo makeShortClip(const std::string& dir, const char* extension, const SynthScene& scene,
                        const std::vector<double>& latencyMs, const char* codec);

// A trials.csv row's latency, motion onset and photon onset each within the
// uncertainty it states of the truth (the CSV rounds to 0.1 microseconds).
void expectWithinStated(const std::map<std::string, std::string>& row, const SynthTruth& truth,
                        const std::string& label);

// "X,Y,W,H (found)" after a label in the tool's output.
bool reportedRegion(const std::string& out, const std::string& label, Rect* r);
