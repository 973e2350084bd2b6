// sensor-latency's speed on a 10-minute, 48 kHz, two-channel recording, as
// a multiple of real time: the whole run a user waits for (the program
// reading, analysing and writing its four files) beside the floor of only
// reading the samples through libsndfile.
#include "sound_file.h"
#include "synth/synth_recording.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kTrials = 200;  // 3 s apart: 10 minutes and 2 seconds
constexpr int kRuns = 3;

double secondsOf(const std::chrono::steady_clock::duration& d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sensor-latency-bench SENSOR-LATENCY WORK-DIR\n");
    return 1;
  }
  const std::string tool = argv[1], dir = argv[2];
  const std::string wav = dir + "/sensor_latency_bench_10min.wav";
  SynthSpec recipe;
  recipe.acCutoffHz = 3.0;
  recipe.hum = 0.02f;
  recipe.noise = 0.002f;
  for (int i = 0; i < kTrials; ++i) {
    SynthTrial t;
    t.latency = 0.02 + 0.0003 * (i % 37);
    recipe.trials.push_back(t);
  }
  const SynthRecording r = synthesise(recipe);
  std::string error;
  if (!writeSynthFile(wav, recipe, r, &error)) {
    std::fprintf(stderr, "sensor-latency-bench: %s\n", error.c_str());
    return 1;
  }
  const double length = static_cast<double>(r.channels[0].size()) / recipe.rate;
  double bestTool = 1e9, bestRead = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    const std::string command = "'" + tool + "' '" + wav + "' --out '" + dir + "/bench-out' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "sensor-latency-bench: the tool failed on %s\n", wav.c_str());
      return 1;
    }
    bestTool = std::min(bestTool, secondsOf(std::chrono::steady_clock::now() - t0));
    t0 = std::chrono::steady_clock::now();
    SoundFile s;
    if (readSoundFile(wav, &s, nullptr).outcome != ReadOutcome::Read) return 1;
    bestRead = std::min(bestRead, secondsOf(std::chrono::steady_clock::now() - t0));
  }
  std::printf("recording: %.1f s, %d Hz, 2 channels, 16-bit WAV, %d trials\n", length, recipe.rate, kTrials);
  std::printf("%-44s %9s %14s\n", "", "best of 3", "x real time");
  std::printf("%-44s %8.3fs %13.0fx\n", "sensor-latency (read, analyse, write files)", bestTool, length / bestTool);
  std::printf("%-44s %8.3fs %13.0fx\n", "floor: reading the samples (libsndfile)", bestRead, length / bestRead);
  return 0;
}
