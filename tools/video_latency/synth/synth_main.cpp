// video-latency-synth: writes a made-up high-speed video of a latency
// measurement, and prints each trial's true motion, green and latency.
#include "eye_pictures.h"
#include "make_video.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// The defaults quoted here are written out by hand; the values themselves are set in main,
// SynthScene, HeadsetPhases and WriterSettings, so a change there needs one here.
const char* const kUsage =
    "usage: video-latency-synth [options] OUT.(nut|mkv|mp4|avi|...)\n"
    "  --size WxH            picture size (default 160x120; the layout scales with it)\n"
    "  --fps F               camera rate (default 240)\n"
    "  --vfr                 irregular frame intervals and a dropped frame in every latency\n"
    "  --codec NAME          FFmpeg encoder: ffv1 (default), libx264, mpeg4, ...\n"
    "  --quality Q           libx264 crf or mpeg4 quantiser (default 20)\n"
    "  --noise S             sensor noise in 8-bit codes (default 2)\n"
    "  --exposure E          shutter open for this part of a frame from its time on (default 1)\n"
    "  --push-ms T           a smooth (minimum-jerk) push taking T ms instead of a constant speed\n"
    "  --latency MS[,MS...]  latency of each trial in milliseconds (default 30)\n"
    "  --trials N            number of trials (default: one per latency)\n"
    "  --phases S,B,H        headset frames of settle, sampling and hold (default 300,301,300)\n"
    "  --armed N             headset frames of red before the green (default 60)\n"
    "  --low-persistence     the display flashes for 2 ms each frame\n"
    "  --cube-wall           red cubes in front of the green (B on)\n"
    "  --lens-glow L         room light on the lens (linear, each channel)\n"
    "  --cue-sound           a sound track with the cue at each press of A\n"
    "  --sound-codec NAME    its FFmpeg encoder: aac, libopus, ... (default 16-bit PCM, ALAC in .mp4)\n"
    "  --marker SETTLED_MS[,CATCH_MS]  the controller's marker in the lens, lagging by the latency\n"
    "                        until the green, then easing to SETTLED_MS over CATCH_MS (default 60)\n"
    "  --hand-ms T           a hand slides in behind the controller T ms before each push\n"
    "  --shake PX            camera shake: a wander of about PX pixels, bumps of twice that\n"
    "                        (the room behind gets texture for it to be followed)\n"
    "  --exposure-drift D    the exposure's gain swings by up to D (0.1: 10%)\n"
    "  --readout-ms R        a rolling shutter reading the frame top to bottom in R ms\n"
    "  --seed N              the noise, shake and drift (default 1)\n"
    "  --eye-pictures DIR TIMELINE  the lens shows the headset's own eye pictures\n";

// Splits at commas and wants each field to be a number to its last character: "30,40" gives two
// values, while "30,,40", "30ms" and an empty text fail. A single comma at the end passes, as
// getline yields no field after it. On failure `out` may hold part of the list, so callers use it
// only after true, when it has at least one value.
bool numbers(const std::string& text, std::vector<double>* out) {
  std::stringstream in(text);
  out->clear();
  for (std::string f; std::getline(in, f, ',');) {
    char* end = nullptr;
    out->push_back(std::strtod(f.c_str(), &end));
    if (f.empty() || *end != '\0') return false;
  }
  return !out->empty();
}

}  // namespace

// Reads the options, builds the headset from trials or from eye pictures, derives the truth from
// its frames, writes the video and only then prints the results. A failure therefore leaves
// standard output empty, with the reason on standard error and exit code 1.
int main(int argc, char** argv) {
  SynthScene scene;
  WriterSettings settings;
  // Kept in milliseconds until the trials or the scene are filled. It is never empty after
  // parsing, which the size() - 1 lookup below relies on.
  std::vector<double> latencies = {30.0};
  int trialCount = 0;
  HeadsetPhases phases;
  int armed = 60;
  std::string pictures, timeline, out;
  int width = 160, height = 120;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The value an option would take, or null at the end of the line. Branches that use it test it
    // first and step i past it themselves; a missing or out-of-range value matches no branch and
    // ends in the usage message.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    std::vector<double> n;
    if (a == "--vfr") {
      scene.variableRate = true;
    } else if (a == "--cube-wall") {
      scene.cubeWall = true;
    } else if (a == "--lens-glow" && v && numbers(v, &n) && n[0] >= 0) {
      scene.lensGlow = n[0], ++i;
    } else if (a == "--hand-ms" && v && numbers(v, &n) && n[0] > 0) {
      scene.handLead = n[0] / 1000.0, ++i;
    } else if (a == "--shake" && v && numbers(v, &n) && n[0] >= 0) {
      // Any shake above zero also turns on the textured room; a later --shake 0 turns both off
      // again.
      scene.shake = n[0], scene.texturedRoom = n[0] > 0, ++i;
    } else if (a == "--exposure-drift" && v && numbers(v, &n) && n[0] >= 0 && n[0] < 0.5) {
      scene.exposureDrift = n[0], ++i;
    } else if (a == "--readout-ms" && v && numbers(v, &n) && n[0] >= 0) {
      scene.readout = n[0] / 1000.0, ++i;
    } else if (a == "--seed" && v && numbers(v, &n) && n[0] >= 0) {
      scene.seed = static_cast<unsigned>(n[0]), ++i;
    } else if (a == "--marker" && v && numbers(v, &n) && n[0] >= 0 && n.size() <= 2) {
      scene.marker = true;
      scene.markerSettledLag = n[0] / 1000.0;
      // With one value given, the catch-up time keeps what it had, 60 ms by default.
      if (n.size() == 2) scene.markerCatchUp = n[1] / 1000.0;
      ++i;
    } else if (a == "--cue-sound") {
      scene.cueSound = true;
    } else if (a == "--low-persistence") {
      scene.lowPersistence = true;
    } else if (a == "--size" && v && std::sscanf(v, "%dx%d", &width, &height) == 2 && width >= 64 && height >= 48) {
      // sscanf may already have changed width or height when a size is refused, but the refusal
      // ends the program.
      ++i;
    } else if (a == "--fps" && v && numbers(v, &n) && n[0] > 0) {
      scene.fps = n[0], ++i;
    } else if (a == "--sound-codec" && v) {
      settings.audioCodec = v, ++i;
    } else if (a == "--codec" && v) {
      settings.codec = v, ++i;
    } else if (a == "--quality" && v && numbers(v, &n)) {
      settings.quality = static_cast<int>(n[0]), ++i;
    } else if (a == "--noise" && v && numbers(v, &n)) {
      scene.noise = n[0], ++i;
    } else if (a == "--exposure" && v && numbers(v, &n) && n[0] > 0 && n[0] <= 1) {
      scene.exposure = n[0], ++i;
    } else if (a == "--push-ms" && v && numbers(v, &n) && n[0] > 0) {
      scene.pushTime = n[0] / 1000.0, ++i;
    } else if (a == "--latency" && v && numbers(v, &latencies)) {
      ++i;
    } else if (a == "--trials" && v && numbers(v, &n) && n[0] >= 1) {
      trialCount = static_cast<int>(n[0]), ++i;
    } else if (a == "--phases" && v && numbers(v, &n) && n.size() == 3) {
      // Fractions are cut off, so 300.9 becomes 300 frames.
      phases = {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2])}, ++i;
    } else if (a == "--armed" && v && numbers(v, &n) && n[0] >= 1) {
      armed = static_cast<int>(n[0]), ++i;
    } else if (a == "--eye-pictures" && i + 2 < argc) {
      // Takes two values, so the test above asks for two more arguments and i moves by two.
      pictures = argv[i + 1], timeline = argv[i + 2], i += 2;
    } else if (a[0] != '-' && out.empty()) {
      // Only the first bare name is the output; a second one is refused as a bad argument.
      out = a;
    } else {
      std::fprintf(stderr, "video-latency-synth: bad argument %s\n%s", a.c_str(), kUsage);
      return 1;
    }
  }
  if (out.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // Runs after the loop so that --size may stand anywhere among the options. It sets only the
  // layout, speed and travel; the shake stays in pixels as given.
  scaleLayout(&scene, width, height);

  Headset headset;
  std::vector<SynthTrial> trials;
  // With eye pictures the colours and their timing come from the recording, so --trials, --phases
  // and --armed have no effect. Only the latencies are passed on, through the scene.
  if (!pictures.empty()) {
    std::string error;
    if (!headsetFromEyePictures(pictures, timeline, &headset, &error)) {
      std::fprintf(stderr, "video-latency-synth: %s\n", error.c_str());
      return 1;
    }
    for (double ms : latencies) scene.latencies.push_back(ms / 1000.0);
  } else {
    // Without --trials there is one trial per latency; with it, the last latency repeats or the
    // surplus ones go unused. "--latency 20,40 --trials 3" gives 20, 40 and 40 ms.
    const size_t count = trialCount > 0 ? static_cast<size_t>(trialCount) : latencies.size();
    for (size_t t = 0; t < count; ++t) {
      SynthTrial trial;
      trial.armedFrames = armed;
      trial.latency = latencies[std::min(t, latencies.size() - 1)] / 1000.0;
      trials.push_back(trial);
    }
    headset = headsetFromTrials(trials, phases, 90.0);
  }
  // A null pointer tells truthOf to take its latencies from the scene, which the eye-picture
  // branch has filled.
  const std::vector<SynthTruth> truth = truthOf(scene, headset, pictures.empty() ? &trials : nullptr);
  std::string error;
  if (!makeVideo(out, scene, headset, truth, settings, &error)) {
    std::fprintf(stderr, "video-latency-synth: %s\n", error.c_str());
    return 1;
  }
  std::printf("trial,motion_s,green_s,latency_ms\n");
  // One row for each change from red to green in the frames, so eye pictures may give more or
  // fewer rows than there are latencies.
  for (size_t t = 0; t < truth.size(); ++t)
    std::printf("%zu,%.6f,%.6f,%.4f\n", t + 1, truth[t].motionTime, truth[t].greenTime, truth[t].latency() * 1000.0);
  // Cue rows follow the trials in the same output but have two fields, the word cue and the
  // seconds, so a reader has to tell them apart by the first field.
  if (scene.cueSound)
    for (double cue : cueTimes(scene, headset)) std::printf("cue,%.6f\n", cue);
  return 0;
}
