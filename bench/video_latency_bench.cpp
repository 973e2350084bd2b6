// Decode-and-analyse speed of video-latency on a 1080p 240 fps H.264 clip,
// with its default options (the regions found and measured in the same
// decode) and with the regions given, beside the plain decode speed of the
// same clip with the same libraries: the limit the analysis can approach.
// Runs alternate so that the machine's load falls on all of them alike; on a
// shared machine the medians of the rounds are given, with the load and the
// processor time each frame took (the decoder's threads alone may keep every
// free core busy: then the analysis can only come near decoding by costing
// little processor time beside it).
#include "analysis.h"
#include "synth/make_video.h"
#include "video_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 240.0;
constexpr int kRuns = 9;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds of this process so far, every thread's, user and system.
double processorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A run's speed and the processor time it took a frame.
struct Rate {
  double framesPerSecond = 0.0;
  double processorMs = 0.0;
};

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
Rate decodeRate(const std::string& path, int64_t* frames) {
  const double cpu = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  VideoReader reader;
  std::string error;
  if (!reader.open(path, 0, &error)) return {};
  VideoFrame f;
  int64_t n = 0;
  while (reader.next(&f)) ++n;
  *frames = n;
  const double count = static_cast<double>(std::max<int64_t>(1, n));
  return {count / seconds(start), 1000.0 * (processorSeconds() - cpu) / count};
}

Rate analyseRate(const AnalysisOptions& o, size_t* trials) {
  const double cpu = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  const Analysis a = analyseVideo(o);
  const double s = seconds(start);
  *trials = a.summary.count;
  const double frames = static_cast<double>(std::max<size_t>(1, a.recording.frames()));
  return {frames / s, 1000.0 * (processorSeconds() - cpu) / frames};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double load() {
  double l[1] = {0.0};
  return getloadavg(l, 1) == 1 ? l[0] : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string clip = argc > 1 ? argv[1] : "video_latency_bench_1080p240.mp4";
  AnalysisOptions o;
  o.video = clip;
  if (!makeClip(clip, &o.lens, &o.controller)) return 1;
  o.lensGiven = o.controllerGiven = true;

  AnalysisOptions automatic = o;
  automatic.lensGiven = automatic.controllerGiven = false;
  // Per round: speeds, each analysis's speed over the round's decoding, processor time a frame.
  std::vector<double> decode, analyse, search, searchShare, analyseShare, decodeMs, searchMs, analyseMs;
  int64_t frames = 0;
  size_t measured = 0, found = 0;
  const double loadBefore = load();
  for (int run = 0; run < kRuns; ++run) {
    const Rate d = decodeRate(clip, &frames);
    const Rate s = analyseRate(automatic, &found);
    const Rate a = analyseRate(o, &measured);
    decode.push_back(d.framesPerSecond);
    search.push_back(s.framesPerSecond);
    analyse.push_back(a.framesPerSecond);
    searchShare.push_back(s.framesPerSecond / d.framesPerSecond);
    analyseShare.push_back(a.framesPerSecond / d.framesPerSecond);
    decodeMs.push_back(d.processorMs);
    searchMs.push_back(s.processorMs);
    analyseMs.push_back(a.processorMs);
  }
  if (frames == 0 || measured != 1 || found != 1) {
    std::fprintf(stderr, "video-latency-bench: the clip did not measure (%zu and %zu trials)\n", measured, found);
    return 1;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("1080p 240 fps H.264, %lld frames, %d rounds (each: decoding, defaults, regions given), the same\n"
              "libraries and decoder threads; load %.1f before, %.1f after, on %u cores; medians of the rounds:\n",
              static_cast<long long>(frames), kRuns, loadBefore, load(), cores);
  std::printf("  %-50s %8s %14s %14s\n", "", "frames/s", "of decoding", "CPU ms/frame");
  std::printf("  %-50s %8.1f %14s %14.2f\n", "plain decoding", median(decode), "1", median(decodeMs));
  std::printf("  %-50s %8.1f %8.2f (%.2f-%.2f) %8.2f\n", "video-latency, defaults (regions found, one pass)",
              median(search), median(searchShare), *std::min_element(searchShare.begin(), searchShare.end()),
              *std::max_element(searchShare.begin(), searchShare.end()), median(searchMs));
  std::printf("  %-50s %8.1f %8.2f (%.2f-%.2f) %8.2f\n", "video-latency, regions given", median(analyse),
              median(analyseShare), *std::min_element(analyseShare.begin(), analyseShare.end()),
              *std::max_element(analyseShare.begin(), analyseShare.end()), median(analyseMs));
  // Where the decoder's threads alone fill the cores the others leave, the
  // tool's speed is bound by its processor time: decoding's over its own.
  std::printf("  processor-bound limit of the defaults: %.2f of decoding (decoding's CPU time over the defaults')\n",
              median(decodeMs) / median(searchMs));
  return 0;
}
