/*
 * Builds the made-up measurement: the headset's frames, the exact truth of each trial, the
 * camera's frame times and the cue sound. headsetFromTrials lays out the frames, truthOf and
 * cueTimes read the presses and greens back from the frame colours, and cameraTimes needs that
 * truth to place its dropped frames. Frame starts count from the headset's first frame, while the
 * truth, the cues and the camera times count from the video's first frame, which comes scene.lead
 * earlier. Random parts are seeded from scene.seed, so equal inputs give equal results.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// cueTimes and truthOf find events by classifying these colours again, so kBlack has to read as
// Dark, kRed as Red and kGreen as Green. Grey has to stay clear of Dark, or the idle frames would
// count as a press.
constexpr Linear kGrey = {0.1f, 0.1f, 0.1f};
constexpr Linear kBlack = {0.0f, 0.0f, 0.0f};
constexpr Linear kBlue = {0.0f, 0.0f, 1.0f};
constexpr Linear kRed = {1.0f, 0.0f, 0.0f};
constexpr Linear kGreen = {0.0f, 1.0f, 0.0f};
// Irregular intervals of a variable-rate camera: +-this part of the period.
constexpr double kIntervalJitter = 0.2;

// The start comes from the frame's index, not from a running sum, so rounding does not build up
// over thousands of frames. A count of zero or less adds nothing.
void append(Headset* h, int count, Linear colour) {
  for (int i = 0; i < count; ++i) {
    HeadsetFrame f;
    f.start = static_cast<double>(h->frames.size()) * h->period;
    f.colour = colour;
    h->frames.push_back(f);
  }
}

}  // namespace

// Scales from a fresh default scene, so a second call does not compound the first. The radius
// takes the smaller factor, which keeps the disc round: at 320x120 the centre moves to x = 224 but
// the radius stays 22. Speed and travel follow the width, as the controller moves sideways.
void scaleLayout(SynthScene* s, int width, int height) {
  const SynthScene base;
  const double sx = static_cast<double>(width) / base.width, sy = static_cast<double>(height) / base.height;
  s->width = width;
  s->height = height;
  s->lensX = base.lensX * sx;
  s->lensY = base.lensY * sy;
  s->lensRadius = base.lensRadius * std::min(sx, sy);
  s->controller = {static_cast<int>(base.controller.x * sx), static_cast<int>(base.controller.y * sy),
                   static_cast<int>(base.controller.w * sx), static_cast<int>(base.controller.h * sy)};
  s->speed = base.speed * sx;
  s->travel = base.travel * sx;
}

double timeMoved(const SynthScene& scene, const SynthTruth& truth, double pixels) {
  if (scene.pushTime <= 0.0) return truth.motionTime + pixels / scene.speed;
  // The minimum-jerk push rises monotonically: its part u of the push time by bisection.
  const double share = std::clamp(pixels / scene.travel, 0.0, 1.0);
  // Sixty halvings take the bracket down to the precision of a double. A share of 0.5, 13 of 26
  // pixels, gives u = 0.5: 0.125 * (10 - 7.5 + 1.5) = 0.5.
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double u = (lo + hi) / 2.0;
    (u * u * u * (10.0 - 15.0 * u + 6.0 * u * u) < share ? lo : hi) = u;
  }
  return truth.motionTime + (lo + hi) / 2.0 * scene.pushTime;
}

double markerLag(const SynthScene& scene, const SynthTruth& truth, double displayTime) {
  const double latency = truth.latency();
  if (displayTime <= truth.greenTime || scene.markerCatchUp <= 0.0) return latency;
  const double u = std::min(1.0, (displayTime - truth.greenTime) / scene.markerCatchUp);
  // A smoothstep, flat at both ends, so the lag neither jumps nor kinks. From 30 ms to 8 ms over
  // 60 ms, the lag 30 ms after the green is 30 - 22 * 0.5 = 19 ms.
  return latency + (scene.markerSettledLag - latency) * u * u * (3.0 - 2.0 * u);
}

double markerLagAtMotion(const SynthScene& scene, const SynthTruth& truth, double controllerTime) {
  // The display time whose frame shows the controller of controllerTime:
  // displayTime - lag(displayTime) rises monotonically while the lag eases
  // slower than time passes.
  double lo = controllerTime, hi = controllerTime + 1.0;
  // The one-second bracket holds the answer only for lags between 0 and 1 s. For the motion time
  // itself the search ends at the green time, where the lag is still the whole latency.
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2.0;
    (mid - markerLag(scene, truth, mid) < controllerTime ? lo : hi) = mid;
  }
  return markerLag(scene, truth, (lo + hi) / 2.0);
}

std::vector<double> cueTimes(const SynthScene& scene, const Headset& headset) {
  std::vector<double> cues;
  int press = 0;
  bool dark = false;
  // Only the change into Dark is a press, so 300 black frames give one cue. A headset that starts
  // dark counts as pressed on its first frame.
  for (const HeadsetFrame& f : headset.frames) {
    const bool nowDark = classifyLens(f.colour, 1.0f) == LensColour::Dark;
    if (nowDark && !dark) {
      if (std::find(scene.silentPresses.begin(), scene.silentPresses.end(), press) == scene.silentPresses.end())
        cues.push_back(scene.lead + f.start + scene.cueDelay);
      // Silent presses are counted too, so the indices in silentPresses refer to all presses, not
      // just to those heard.
      ++press;
    }
    dark = nowDark;
  }
  // Stray cues are already in video time and get neither lead nor cueDelay; they may fall anywhere
  // between the others, hence the sort.
  cues.insert(cues.end(), scene.strayCues.begin(), scene.strayCues.end());
  std::sort(cues.begin(), cues.end());
  return cues;
}

std::vector<float> soundTrack(const SynthScene& scene, const Headset& headset, double duration, int rate) {
  // A 1.2 kHz tone rising in 3 ms and dying away over about 0.3 s.
  constexpr double kToneHz = 1200.0, kRise = 0.003, kDecay = 0.08, kLength = 0.6, kLevel = 0.4;
  const size_t n = static_cast<size_t>(std::max(0.0, duration) * rate);
  std::vector<float> sound(n);
  std::mt19937 random(scene.seed * 131u + 7u);
  std::normal_distribution<float> hiss(0.0f, static_cast<float>(scene.soundNoise));
  for (float& v : sound) v = hiss(random);
  for (double cue : cueTimes(scene, headset)) {
    // Rounding down can put the first sample just before the cue, which the t < 0 test skips. A
    // cue before the video starts at sample 0 with t already above zero, so its tone is heard
    // partly died away.
    const size_t from = static_cast<size_t>(std::max(0.0, cue * rate));
    for (size_t i = from; i < n && i < from + static_cast<size_t>(kLength * rate); ++i) {
      const double t = static_cast<double>(i) / rate - cue;
      if (t < 0.0) continue;
      const double envelope = std::min(1.0, t / kRise) * std::exp(-t / kDecay);
      // Added to the hiss and to any earlier tone still sounding, so the sum is not bounded here.
      sound[i] += static_cast<float>(kLevel * envelope * std::sin(2.0 * M_PI * kToneHz * t));
    }
  }
  return sound;
}

Headset headsetFromTrials(const std::vector<SynthTrial>& trials, HeadsetPhases phases, double hz) {
  Headset h;
  h.period = 1.0 / hz;
  for (const SynthTrial& t : trials) {
    append(&h, t.idleFrames, kGrey);
    append(&h, phases.settle, kBlack);
    append(&h, phases.sampling, kBlue);
    append(&h, t.armedFrames, kRed);
    if (t.greenComes) append(&h, phases.hold, kGreen);
  }
  append(&h, 30, kGrey);
  return h;
}

std::vector<SynthTruth> truthOf(const SynthScene& scene, const Headset& headset,
                                const std::vector<SynthTrial>* trials) {
  std::vector<SynthTruth> truth;
  std::vector<double> latencies;
  // Trials without a green are left out, so that the nth latency belongs to the nth change from
  // red to green found below.
  if (trials) {
    for (const SynthTrial& t : *trials)
      if (t.greenComes) latencies.push_back(t.latency);
  } else {
    latencies = scene.latencies;
  }
  for (size_t i = 1; i < headset.frames.size(); ++i) {
    const bool wasRed = classifyLens(headset.frames[i - 1].colour, 1.0f) == LensColour::Red;
    const bool isGreen = classifyLens(headset.frames[i].colour, 1.0f) == LensColour::Green;
    // The red and the green have to be neighbours; a frame of another colour between them makes no
    // trial.
    if (!wasRed || !isGreen) continue;
    SynthTruth t;
    t.greenTime = scene.lead + headset.frames[i].start;
    const size_t n = truth.size();
    const double latency = latencies.empty() ? 0.03 : latencies[std::min(n, latencies.size() - 1)];
    // The green is fixed by the frames and the motion is placed back from it: a green at 7.928 s
    // with 30 ms of latency began at 7.898 s.
    t.motionTime = t.greenTime - latency;
    truth.push_back(t);
  }
  return truth;
}

std::vector<double> cameraTimes(const SynthScene& scene, const Headset& headset,
                                const std::vector<SynthTruth>& truth) {
  const double end = scene.lead + (headset.frames.empty() ? 0.0 : headset.frames.back().start + headset.period) +
                     scene.tail;
  const double period = 1.0 / scene.fps;
  std::vector<double> times;
  std::mt19937 random(scene.seed);
  std::uniform_real_distribution<double> jitter(-kIntervalJitter, kIntervalJitter);
  size_t nextTruth = 0;
  for (double t = 0.0; t < end;) {
    times.push_back(t);
    double step = period;
    if (scene.variableRate) {
      // At 240 fps the period is 4.167 ms, so steps run from 3.333 to 5 ms. Each step adds to the
      // last, so the times wander off the nominal grid.
      step *= 1.0 + jitter(random);
      // One frame the camera drops between each trial's motion and its green.
      if (nextTruth < truth.size() && t > truth[nextTruth].motionTime &&
          t + step < truth[nextTruth].greenTime) {
        step += period;
        ++nextTruth;
      }
    }
    t += step;
  }
  return times;
}

// Rounded outwards so that the whole disc is inside: the default centre (112, 44) and radius 22
// give {90, 22, 44, 44}.
Rect lensBox(const SynthScene& s) {
  const int x0 = static_cast<int>(std::floor(s.lensX - s.lensRadius));
  const int y0 = static_cast<int>(std::floor(s.lensY - s.lensRadius));
  const int x1 = static_cast<int>(std::ceil(s.lensX + s.lensRadius));
  const int y1 = static_cast<int>(std::ceil(s.lensY + s.lensRadius));
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect controllerPath(const SynthScene& s) {
  Rect r = s.controller;
  // The controller moves to the right only, so the box grows on that side: 40 + 26 = 66 pixels
  // wide by default. Camera shake is not counted in.
  r.w += static_cast<int>(std::ceil(s.travel));
  return r;
}
