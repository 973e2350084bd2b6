#include "synth_recording.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLeadSeconds = 1.0;     // idle before the first trial
constexpr double kArmedAfter = 0.3;      // the armed picture follows the trial's start
constexpr double kMotionAfter = 1.2;     // the movement follows the trial's start
constexpr double kTriggeredFor = 1.0;    // the triggered picture stays this long
constexpr double kCueLead = 0.098;       // the cue's silent start
constexpr double kCueHz = 880.0;
constexpr double kCueDecay = 0.25;
constexpr double kRampSeconds = 0.002;
constexpr double kBurstHz = 120.0;  // a piezo disc's ring
constexpr double kBurstDecay = 0.08;

struct Span {
  double from, to;
  float level;
};

// Adds `level` over [a, b) seconds to x, each sample taking the share of its
// own interval [n - 1/2, n + 1/2) / rate that the span covers.
void addBox(std::vector<float>& x, int rate, double a, double b, float level) {
  const double fa = a * rate + 0.5, fb = b * rate + 0.5;
  const long first = static_cast<long>(std::floor(fa)), last = static_cast<long>(std::floor(fb));
  for (long n = std::max(first, 0L); n <= last && n < static_cast<long>(x.size()); ++n) {
    const double lo = std::max(fa, static_cast<double>(n)), hi = std::min(fb, static_cast<double>(n + 1));
    if (hi > lo) x[static_cast<size_t>(n)] += static_cast<float>(level * (hi - lo));
  }
}

}  // namespace

SynthRecording synthesise(const SynthSpec& s) {
  SynthRecording r;
  const double seconds = kLeadSeconds + s.trialSpacing * static_cast<double>(s.trials.size()) + 1.0;
  const size_t n = static_cast<size_t>(seconds * s.rate);
  r.channels.assign(static_cast<size_t>(s.channelCount), std::vector<float>(n, 0.0f));
  std::vector<float>& light = r.channels[static_cast<size_t>(s.lightChannel)];
  std::vector<float>& motion = r.channels[static_cast<size_t>(s.motionChannel)];

  // The pictures over time, and the truth of each trial.
  const double period = 1.0 / s.refreshHz;
  const double phase = s.framePhaseMs / 1000.0;
  auto frameAtOrAfter = [&](double t) { return phase + std::ceil((t - phase) / period - 1e-9) * period; };
  std::vector<Span> pictures;
  double cursor = 0.0;
  float motionLevel = 0.0f;
  for (size_t i = 0; i < s.trials.size(); ++i) {
    const SynthTrial& tr = s.trials[i];
    const double start = kLeadSeconds + s.trialSpacing * static_cast<double>(i);
    const double armed = start + kArmedAfter, moved = start + kMotionAfter + 0.0137 * static_cast<double>(i % 7);
    SynthTruth truth;
    truth.motion = moved;
    truth.falseTrigger = tr.falseTrigger;
    truth.missed = tr.missed;
    pictures.push_back({cursor, armed, s.idle});
    if (tr.missed) {
      pictures.push_back({armed, moved + kTriggeredFor, s.armed});
      cursor = moved + kTriggeredFor;
    } else {
      const double change = frameAtOrAfter(tr.falseTrigger ? moved - tr.earlyBy : moved + tr.latency);
      truth.photon = change;
      pictures.push_back({armed, change, s.armed});
      if (tr.firstFrameShare < 1.0f) {
        pictures.push_back({change, change + period, s.armed + tr.firstFrameShare * (s.triggered - s.armed)});
        pictures.push_back({change + period, change + kTriggeredFor, s.triggered});
      } else {
        pictures.push_back({change, change + kTriggeredFor, s.triggered});
      }
      cursor = change + kTriggeredFor;
    }
    r.truth.push_back(truth);
    // The movement: a contact or a marker holds its new place until the
    // next trial, which moves it back; a piezo's burst dies away.
    const float size = (i % 2 == 0 ? 1.0f : -1.0f) * s.motionSize;
    const long from = static_cast<long>(std::floor(moved * s.rate));
    for (long k = std::max(from - 1, 0L); k < static_cast<long>(n); ++k) {
      const double t = static_cast<double>(k) / s.rate - moved;
      if (s.motion == SynthMotion::Step) {
        motion[static_cast<size_t>(k)] = motionLevel + size * static_cast<float>(std::clamp(t * s.rate + 0.5, 0.0, 1.0));
      } else if (s.motion == SynthMotion::Ramp) {
        motion[static_cast<size_t>(k)] = motionLevel + size * static_cast<float>(std::clamp(t / kRampSeconds, 0.0, 1.0));
      } else {
        if (t > 1.5) break;
        if (t > 0.0)
          motion[static_cast<size_t>(k)] += size * static_cast<float>(std::sin(2 * kPi * kBurstHz * t) * std::exp(-t / kBurstDecay));
      }
    }
    if (s.motion != SynthMotion::Burst) motionLevel += size;
    if (s.cueChannel >= 0) {
      std::vector<float>& cue = r.channels[static_cast<size_t>(s.cueChannel)];
      const double c0 = start + kCueLead;
      for (long k = static_cast<long>(c0 * s.rate); k < static_cast<long>(std::min(static_cast<double>(n), (c0 + 1.5) * s.rate)); ++k) {
        const double t = static_cast<double>(k) / s.rate - c0;
        if (t >= 0) cue[static_cast<size_t>(k)] += 0.5f * static_cast<float>(std::sin(2 * kPi * kCueHz * t) * std::exp(-t / kCueDecay));
      }
    }
  }
  pictures.push_back({cursor, seconds, s.idle});

  // The display: one pulse per frame at the brightness of the picture it shows.
  const double lit = s.persistenceMs > 0.0 ? std::min(period, s.persistenceMs / 1000.0) : period;
  size_t p = 0;
  for (double t = phase; t < seconds; t += period) {
    while (p + 1 < pictures.size() && t >= pictures[p].to - 1e-12) ++p;
    addBox(light, s.rate, t, t + lit, pictures[p].level);
  }

  std::mt19937_64 random(s.seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const double alpha = s.acCutoffHz > 0.0 ? 1.0 / (1.0 + 2.0 * kPi * s.acCutoffHz / s.rate) : 1.0;
  for (size_t c = 0; c < r.channels.size(); ++c) {
    std::vector<float>& x = r.channels[c];
    if (s.acCutoffHz > 0.0) {
      // A first-order high-pass: the input's coupling capacitor.
      double prevIn = x.empty() ? 0.0 : x[0], prevOut = 0.0;
      for (float& v : x) {
        const double in = v;
        prevOut = alpha * (prevOut + in - prevIn);
        prevIn = in;
        v = static_cast<float>(prevOut);
      }
    }
    const double humPhase = 0.7 + static_cast<double>(c);
    for (size_t k = 0; k < x.size(); ++k) {
      const double t = static_cast<double>(k) / s.rate;
      float v = x[k];
      v += s.hum * static_cast<float>(std::sin(2 * kPi * s.humHz * t + humPhase));
      v += s.driftPerSecond * static_cast<float>(t) * (c % 2 ? -1.0f : 1.0f);
      if (s.noise > 0.0f) v += s.noise * gauss(random);
      x[k] = std::clamp(v, -s.clip, s.clip);
    }
  }
  return r;
}

bool writeSynthFile(const std::string& path, const SynthSpec& s, const SynthRecording& r, std::string* error) {
  SF_INFO info{};
  info.samplerate = s.rate;
  info.channels = s.channelCount;
  info.format = (s.majorFormat ? s.majorFormat : SF_FORMAT_WAV) | (s.subformat ? s.subformat : SF_FORMAT_PCM_16);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    *error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  const size_t frames = r.channels.empty() ? 0 : r.channels[0].size();
  const size_t cc = r.channels.size();
  std::vector<float> chunk;
  constexpr size_t kChunk = 65536;
  bool ok = true;
  for (size_t at = 0; at < frames && ok; at += kChunk) {
    const size_t m = std::min(kChunk, frames - at);
    chunk.resize(m * cc);
    for (size_t i = 0; i < m; ++i)
      for (size_t c = 0; c < cc; ++c) chunk[i * cc + c] = r.channels[c][at + i];
    ok = sf_writef_float(f, chunk.data(), static_cast<sf_count_t>(m)) == static_cast<sf_count_t>(m);
  }
  ok = sf_close(f) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}
