// Speed of video-latency on a 1080p 240 fps H.264 clip, beside the plain
// decode speed of the same clip with the same libraries (the limit the
// analysis can approach): what a user waits for with the default options,
// the analysis (regions found and measured in one decode), its report and
// CSV files and the pictures (the frames they show decoded again); the same
// without the pictures; the regions given. Trials lie as far apart as Quobbin's own phases put them, so the
// pictures' share is what it is on a real recording. Runs alternate so that
// the machine's load falls on all of them alike; on a shared machine the
// medians of the rounds are given, with the load and the processor time
// each frame took (the decoder's threads alone may keep every free core
// busy: then the analysis can only come near decoding by costing little
// processor time beside it).
#include "analysis.h"
#include "pictures.h"
#include "results.h"
#include "synth/make_video.h"
#include "video_reader.h"
#include "work_threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 240.0;
constexpr int kRuns = 9;
constexpr size_t kTrials = 2;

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

// Frames a second of FFmpeg's own command decoding the clip as a user times
// plain decoding (`ffmpeg -i CLIP -f null -`, its default threads), with
// the processor time it took; none when the command is not installed.
Rate ffmpegRate(const std::string& path, int64_t frames) {
  const std::string program = "ffmpeg";
  std::vector<std::string> args = {program, "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  const double s = seconds(start);
  const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                     1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  const double count = static_cast<double>(std::max<int64_t>(1, frames));
  return {count / s, 1000.0 * cpu / count};
}

// Frames a second of the video as video-latency gives it: the analysis and
// its results written (the report, the CSV files and, with pictures, the
// PNG files) into folder.
Rate analyseRate(const AnalysisOptions& o, const std::string& folder, bool pictures, size_t* trials,
                 PictureCrops* read = nullptr) {
  std::FILE* report = std::fopen("/dev/null", "w");
  const double cpu = processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  // As video-latency runs: the pictures' readers set off during the measurement.
  PictureHeadStart headStart;
  AnalysisOptions options = o;
  if (pictures)
    options.restFound = [&](const Analysis& partial, const TrialResult& t) {
      headStart.restFound(partial, t, o.threads);
    };
  const Analysis a = analyseVideo(options);
  std::string error;
  const bool written =
      writeResults(a, resultsWanted(o, folder, pictures, &headStart), report != nullptr ? report : stdout, &error);
  const double s = seconds(start);
  const double ms = 1000.0 * (processorSeconds() - cpu);
  if (report != nullptr) std::fclose(report);
  if (!written) {
    std::fprintf(stderr, "video-latency-bench: cannot write %s to %s\n", error.empty() ? "the results" : error.c_str(),
                 folder.c_str());
    return {};
  }
  if (read != nullptr && !readPictureFrames(a, o.threads, a.recording.skippedFrames == 0, read, &error))
    std::fprintf(stderr, "video-latency-bench: %s\n", error.c_str());
  *trials = a.summary.count;
  const double frames = static_cast<double>(std::max<size_t>(1, a.recording.frames()));
  return {frames / s, ms / frames};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double load() {
  double l[1] = {0.0};
  return getloadavg(l, 1) == 1 ? l[0] : 0.0;
}

// One kind of run over the rounds: its speeds, its speed over the round's
// decoding, its processor time a frame.
struct Series {
  std::vector<double> speed, share, processorMs;
  void add(const Rate& r, const Rate& decoding) {
    speed.push_back(r.framesPerSecond);
    share.push_back(decoding.framesPerSecond > 0.0 ? r.framesPerSecond / decoding.framesPerSecond : 0.0);
    processorMs.push_back(r.processorMs);
  }
};

void printSeries(const char* name, const Series& s) {
  std::printf("  %-60s %8.1f %8.2f (%.2f-%.2f) %8.2f\n", name, median(s.speed), median(s.share),
              *std::min_element(s.share.begin(), s.share.end()), *std::max_element(s.share.begin(), s.share.end()),
              median(s.processorMs));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string clip = argc > 1 ? argv[1] : "video_latency_bench_1080p240_trials.mp4";
  AnalysisOptions o;
  o.video = clip;
  if (!makeClip(clip, &o.lens, &o.controller)) return 1;
  o.lensGiven = o.controllerGiven = true;

  AnalysisOptions automatic = o;
  automatic.lensGiven = automatic.controllerGiven = false;
  const std::string results = std::filesystem::path(clip).replace_extension("").string() + "-latency";
  Series decode, command, waited, search, analyse;
  int64_t frames = 0;
  size_t measured = 0, found = 0, pictured = 0;
  PictureCrops read;
  const double loadBefore = load();
  for (int run = 0; run < kRuns; ++run) {
    const Rate d = decodeRate(clip, &frames);
    decode.add(d, d);
    const Rate c = ffmpegRate(clip, frames);
    if (c.framesPerSecond > 0.0) command.add(c, d);
    waited.add(analyseRate(automatic, results, true, &pictured, run == 0 ? &read : nullptr), d);
    search.add(analyseRate(automatic, results + "-no-pictures", false, &found), d);
    analyse.add(analyseRate(o, results + "-regions-given", false, &measured), d);
  }
  if (frames == 0 || measured != kTrials || found != kTrials || pictured != kTrials) {
    std::fprintf(stderr, "video-latency-bench: the clip did not measure (%zu, %zu and %zu trials of %zu)\n",
                 measured, found, pictured, kTrials);
    return 1;
  }
  const int cores = usableCores();
  std::printf("1080p 240 fps H.264, %lld frames, %zu trials, %d rounds (each: decoding, then the runs below),\n"
              "the same libraries and decoder threads; load %.1f before, %.1f after, on %d cores; medians of the rounds:\n",
              static_cast<long long>(frames), kTrials, kRuns, loadBefore, load(), cores);
  std::printf("  %-60s %8s %14s %14s\n", "", "frames/s", "of decoding", "CPU ms/frame");
  std::printf("  %-60s %8.1f %14s %14.2f\n", "plain decoding", median(decode.speed), "1", median(decode.processorMs));
  if (!command.speed.empty())
    printSeries("ffmpeg -i CLIP -f null - (as a user times decoding)", command);
  else
    std::printf("  (FFmpeg's command is not installed: bash scripts/install-deps.sh bench)\n");
  printSeries("video-latency, defaults (regions found, one pass; pictures)", waited);
  printSeries("video-latency, defaults, --no-pictures", search);
  printSeries("video-latency, regions given, --no-pictures", analyse);
  std::printf("  the pictures decoded %lld frames (%.2f of the video) for the %zu they show, %lld seeks\n",
              static_cast<long long>(read.decoded), static_cast<double>(read.decoded) / static_cast<double>(frames),
              read.shown, static_cast<long long>(read.jumps));
  // Where the decoder's threads alone fill the cores the others leave, the
  // tool's speed is bound by its processor time: decoding's over its own.
  std::printf("  processor-bound limit of the defaults: %.2f of decoding with the pictures, %.2f without (decoding's\n"
              "  CPU time a frame over theirs)\n",
              median(decode.processorMs) / median(waited.processorMs),
              median(decode.processorMs) / median(search.processorMs));
  if (!command.speed.empty())
    std::printf("  against FFmpeg's command: the defaults at %.2f of its speed with the pictures, %.2f without\n",
                median(waited.speed) / median(command.speed), median(search.speed) / median(command.speed));
  return 0;
}
