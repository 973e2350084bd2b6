// Decode-and-analyse speed of video-latency on a 1080p 240 fps H.264 clip,
// with its default options (the regions found and measured in the same
// decode) and with the regions given, beside the plain decode speed of the
// same clip with the same libraries: the limit the analysis can approach.
// Runs alternate so that the machine's load falls on all of them alike.
#include "analysis.h"
#include "synth/make_video.h"
#include "video_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 240.0;
constexpr int kRuns = 5;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool makeClip(const std::string& path, Rect* lens, Rect* controller) {
  SynthScene scene;
  scaleLayout(&scene, kWidth, kHeight);
  scene.fps = kFps;
  scene.timeSamples = 4;
  SynthTrial trial;
  trial.idleFrames = 10;
  const std::vector<SynthTrial> trials = {trial};
  const Headset headset = headsetFromTrials(trials, {60, 60, 60}, 90.0);
  const std::vector<SynthTruth> truth = truthOf(scene, headset, &trials);
  const Rect box = lensBox(scene);
  const int inset = box.w / 3;
  *lens = {box.x + inset, box.y + inset, box.w - 2 * inset, box.h - 2 * inset};
  const Rect path_ = controllerPath(scene);
  *controller = {path_.x - 4, path_.y - 4, path_.w + 8, path_.h + 8};
  if (std::filesystem::exists(path)) return true;
  WriterSettings settings;
  settings.codec = "libx264";
  settings.quality = 18;
  std::string error;
  std::printf("making %s ...\n", path.c_str());
  if (!makeVideo(path, scene, headset, truth, settings, &error)) {
    std::fprintf(stderr, "video-latency-bench: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Frames a second of decoding alone: every frame decoded, nothing converted.
double decodeRate(const std::string& path, int64_t* frames) {
  VideoReader reader;
  std::string error;
  if (!reader.open(path, 0, &error)) return 0.0;
  const auto start = std::chrono::steady_clock::now();
  VideoFrame f;
  int64_t n = 0;
  while (reader.next(&f)) ++n;
  *frames = n;
  return static_cast<double>(n) / seconds(start);
}

double analyseRate(const AnalysisOptions& o, size_t* trials) {
  const auto start = std::chrono::steady_clock::now();
  const Analysis a = analyseVideo(o);
  const double s = seconds(start);
  *trials = a.summary.count;
  return static_cast<double>(a.recording.frames()) / s;
}

double best(std::vector<double> v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  const std::string clip = argc > 1 ? argv[1] : "video_latency_bench_1080p240.mp4";
  AnalysisOptions o;
  o.video = clip;
  if (!makeClip(clip, &o.lens, &o.controller)) return 1;
  o.lensGiven = o.controllerGiven = true;

  AnalysisOptions automatic = o;
  automatic.lensGiven = automatic.controllerGiven = false;
  std::vector<double> decode, analyse, search;
  int64_t frames = 0;
  size_t measured = 0, found = 0;
  for (int run = 0; run < kRuns; ++run) {
    decode.push_back(decodeRate(clip, &frames));
    search.push_back(analyseRate(automatic, &found));
    analyse.push_back(analyseRate(o, &measured));
  }
  if (frames == 0 || measured != 1 || found != 1) {
    std::fprintf(stderr, "video-latency-bench: the clip did not measure (%zu and %zu trials)\n", measured, found);
    return 1;
  }
  const double d = best(decode), a = best(analyse), s = best(search);
  std::printf("1080p 240 fps H.264, %lld frames, best of %d runs each, same libraries and decoder threads:\n",
              static_cast<long long>(frames), kRuns);
  std::printf("  %-52s %8.1f frames/s\n", "plain decoding", d);
  std::printf("  %-52s %8.1f frames/s (%.2f of decoding)\n", "video-latency, defaults (regions found, one pass)", s,
              s / d);
  std::printf("  %-52s %8.1f frames/s (%.2f of decoding)\n", "video-latency, regions given", a, a / d);
  return 0;
}
