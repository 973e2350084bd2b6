// Speed of video-latency on a 1080p 240 fps H.264 clip, beside the plain
// decode speed of the same clip with the same libraries (the limit the
// analysis can approach): what a user waits for with the default options,
// the analysis (regions found and measured in one decode) and the pictures
// (the frames they show decoded again); the analysis alone; the regions
// given. Trials lie as far apart as Quobbin's own phases put them, so the
// pictures' share is what it is on a real recording. Runs alternate so that
// the machine's load falls on all of them alike.
#include "analysis.h"
#include "pictures.h"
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
constexpr size_t kTrials = 2;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool makeClip(const std::string& path, Rect* lens, Rect* controller) {
  SynthScene scene;
  scaleLayout(&scene, kWidth, kHeight);
  scene.fps = kFps;
  scene.timeSamples = 4;
  // Trials with Quobbin's phases (settle, sampling, hold) at 90 Hz.
  std::vector<SynthTrial> trials(kTrials);
  for (size_t i = 0; i < trials.size(); ++i) trials[i].latency = 0.025 + 0.01 * static_cast<double>(i);
  const Headset headset = headsetFromTrials(trials, {300, 301, 300}, 90.0);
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

// Frames a second of the video, the analysis alone or with its pictures
// written as video-latency writes them (into folder).
double analyseRate(const AnalysisOptions& o, const std::string& pictures, size_t* trials,
                   PictureCrops* read = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  const Analysis a = analyseVideo(o);
  std::string error;
  if (!pictures.empty()) {
    std::filesystem::create_directories(pictures);
    if (!writePictures(a, pictures, o.threads, o.pxPerMm, &error)) {
      std::fprintf(stderr, "video-latency-bench: cannot write %s\n", error.c_str());
      return 0.0;
    }
  }
  const double s = seconds(start);
  if (read != nullptr && !readPictureFrames(a, o.threads, a.recording.skippedFrames == 0, read, &error))
    std::fprintf(stderr, "video-latency-bench: %s\n", error.c_str());
  *trials = a.summary.count;
  return static_cast<double>(a.recording.frames()) / s;
}

double best(std::vector<double> v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  const std::string clip = argc > 1 ? argv[1] : "video_latency_bench_1080p240_trials.mp4";
  AnalysisOptions o;
  o.video = clip;
  if (!makeClip(clip, &o.lens, &o.controller)) return 1;
  o.lensGiven = o.controllerGiven = true;

  AnalysisOptions automatic = o;
  automatic.lensGiven = automatic.controllerGiven = false;
  const std::string pictures = std::filesystem::path(clip).replace_extension("").string() + "-pictures";
  std::vector<double> decode, analyse, search, waited;
  int64_t frames = 0;
  size_t measured = 0, found = 0, pictured = 0;
  PictureCrops read;
  for (int run = 0; run < kRuns; ++run) {
    decode.push_back(decodeRate(clip, &frames));
    waited.push_back(analyseRate(automatic, pictures, &pictured, run == 0 ? &read : nullptr));
    search.push_back(analyseRate(automatic, "", &found));
    analyse.push_back(analyseRate(o, "", &measured));
  }
  if (frames == 0 || measured != kTrials || found != kTrials || pictured != kTrials) {
    std::fprintf(stderr, "video-latency-bench: the clip did not measure (%zu, %zu and %zu trials of %zu)\n",
                 measured, found, pictured, kTrials);
    return 1;
  }
  const double d = best(decode), a = best(analyse), s = best(search), w = best(waited);
  std::printf("1080p 240 fps H.264, %lld frames, %zu trials, best of %d runs each, same libraries and decoder threads:\n",
              static_cast<long long>(frames), kTrials, kRuns);
  std::printf("  %-58s %8.1f frames/s\n", "plain decoding", d);
  std::printf("  %-58s %8.1f frames/s (%.2f of decoding)\n", "video-latency, defaults (regions found, one pass; pictures)",
              w, w / d);
  std::printf("  %-58s %8.1f frames/s (%.2f of decoding)\n", "video-latency, defaults, --no-pictures", s, s / d);
  std::printf("  %-58s %8.1f frames/s (%.2f of decoding)\n", "video-latency, regions given, --no-pictures", a, a / d);
  std::printf("  the pictures decoded %lld frames (%.2f of the video) for the %zu they show, %lld seeks\n",
              static_cast<long long>(read.decoded), static_cast<double>(read.decoded) / static_cast<double>(frames),
              read.shown, static_cast<long long>(read.jumps));
  return 0;
}
