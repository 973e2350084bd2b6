/*
 * Turns a recording, read from a file or already in memory, into latency trials, their summary and
 * an outcome. Channels are first measured for silence and clipping; then the light, motion and
 * optional cue channels are settled, the light first, because the choice of the other two depends
 * on what is left. The light's changes are then paired with the onsets, and the latencies fit for
 * averaging are summarised. The steps fill one shared Analysis in order, and the first failure
 * stores its outcome and message there and ends the run. Channel numbers count from 1 with 0 for
 * none, so lookups subtract one.
 */
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

// As a peak this is -80 dBFS (20 * log10(1e-4)); anything lower counts as silence.
constexpr float kSilentPeak = 1e-4f;
constexpr double kClippedShare = 0.5;  // at the rail this much of the time: clipped throughout
constexpr float kFullScale = 0.98f;
constexpr double kMinPulseSamples = 4.0;
constexpr double kToneHz = 150.0;  // a cue sounds above this, a movement mostly below

// The format must hold exactly one conversion for a double; a result longer than 95 characters is
// cut off.
std::string text(const char* format, double v) {
  char t[96];
  std::snprintf(t, sizeof t, format, v);
  return t;
}

ChannelFacts factsOf(const std::vector<float>& x) {
  ChannelFacts f;
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  f.peak = peak;
  f.silent = peak < kSilentPeak;
  if (!f.silent) {
    const float rail = peak * 0.999f;
    size_t at = 0;
    for (float v : x) at += std::fabs(v) >= rail;
    // Not silent means at least one sample, so the division has a nonzero divisor. With 6 of 10
    // samples at 0.99 the share is 0.6 and the channel is clipped; with all of them at 0.5 the
    // share is 1.0, yet it is not.
    f.clippedShare = static_cast<double>(at) / static_cast<double>(x.size());
    // A steady level is no clipping: only a rail near full scale is.
    f.clipped = f.clippedShare > kClippedShare && peak >= kFullScale;
  }
  return f;
}

std::string unusable(const Analysis& a, int channel) {
  const ChannelFacts& f = a.channels[static_cast<size_t>(channel - 1)];
  // A peak of exactly 0 has no finite level in decibels, so it gets its own wording.
  if (f.silent)
    return "channel " + std::to_string(channel) + " is silent (" +
           (f.peak > 0 ? text("peak %.1f dBFS", 20.0 * std::log10(f.peak)) : std::string("every sample 0")) + ")";
  return "channel " + std::to_string(channel) + " is clipped throughout (" + text("%.0f%%", 100.0 * f.clippedShare) +
         " of its samples at the rail)";
}

size_t measuredCount(const std::vector<Trial>& t) {
  return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](const Trial& x) { return x.kind == TrialKind::Measured; }));
}

// Returns false so that findChannels can record a failure and leave in one statement; analyseSound
// ignores the result and returns by itself.
bool fail(Analysis* a, AnalysisOutcome o, const std::string& why) {
  a->outcome = o;
  a->error = why;
  return false;
}

// Picks the channels not named, and says why.
bool findChannels(Analysis* a, const AnalysisOptions& o) {
  // The order matters: named channels are checked, the light is settled, then motion and cue come
  // from what remains. A missing cue is no failure, a missing light or motion is.
  const int n = static_cast<int>(a->sound.channels.size());
  std::set<int> named;
  for (int c : {o.light, o.motion, o.cue}) {
    if (c == 0) continue;
    if (c < 0 || c > n)
      return fail(a, AnalysisOutcome::BadChannel,
                  "channel " + std::to_string(c) + " was named, but the recording has " + std::to_string(n) +
                      (n == 1 ? " channel" : " channels"));
    // The insertion fails when the number is already in the set, as with light 2 and cue 2.
    if (!named.insert(c).second)
      return fail(a, AnalysisOutcome::BadChannel, "channel " + std::to_string(c) + " was named for two roles");
  }
  // A named channel is never replaced by a better one: if it is unusable the run ends, even for
  // the optional cue.
  for (int c : named)
    if (a->channels[static_cast<size_t>(c - 1)].silent || a->channels[static_cast<size_t>(c - 1)].clipped)
      return fail(a, AnalysisOutcome::UnusableChannel, unusable(*a, c));
  std::vector<int> free;
  for (int c = 1; c <= n; ++c) {
    ChannelFacts& f = a->channels[static_cast<size_t>(c - 1)];
    if (named.count(c)) continue;
    if (f.silent || f.clipped) {
      f.why = f.silent ? "silent" : "clipped throughout";
      continue;
    }
    // Only unnamed, usable channels get here, so the searches below cannot take a channel already
    // given a role by name.
    free.push_back(c);
  }
  const int rate = a->sound.sampleRate;
  // The explicit reference return type keeps the lambda from copying a whole channel at each call.
  auto samples = [&](int c) -> const std::vector<float>& { return a->sound.channels[static_cast<size_t>(c - 1)]; };
  a->light = o.light;
  a->motion = o.motion;
  a->cue = o.cue;
  // A named light is accepted whether or not it shows a pulse train; only the search below insists
  // on one.
  if (a->light) {
    a->lightAnalysis = analyseLight(samples(a->light), rate);
    a->channels[static_cast<size_t>(a->light - 1)].why = "named";
  } else {
    double best = 0.0;
    for (int c : free) {
      LightAnalysis l = analyseLight(samples(c), rate);
      // Strictly greater, so on a tie the lowest channel number wins.
      if (l.pulsed && l.regularShare > best) {
        best = l.regularShare;
        a->light = c;
        a->lightAnalysis = std::move(l);
      }
    }
    // The share is a count of regular gaps times the median period, which can come out slightly
    // above the recording's length; 1.02 is reported as 100%.
    if (a->light)
      a->channels[static_cast<size_t>(a->light - 1)].why =
          text("found: a regular pulse train over %.0f%% of the recording", 100.0 * std::min(1.0, a->lightAnalysis.regularShare));
  }
  if (a->light) a->channels[static_cast<size_t>(a->light - 1)].role = "light";
  free.erase(std::remove(free.begin(), free.end(), a->light), free.end());
  std::vector<std::pair<int, OnsetAnalysis>> quiet;
  // Onsets are found once for each remaining channel and kept, because the pairing and the choice
  // of motion and cue ask for them repeatedly.
  for (int c : free) quiet.emplace_back(c, findOnsets(samples(c), rate));
  // Returns a copy of the kept result, or computes it for a channel that is not in the list, such
  // as a named one.
  auto take = [&](int c) {
    for (auto& q : quiet)
      if (q.first == c) return q.second;
    return findOnsets(samples(c), rate);
  };
  if (!a->light) {
    // No pulse train anywhere: the light is the channel whose steps follow
    // another's onsets most often.
    size_t best = 0;
    // The partner channel only serves the explanation in the report; the motion channel is still
    // chosen by the rules further down.
    int bestLight = 0, bestMotion = 0;
    LightAnalysis bestAnalysis;
    for (int l : free) {
      LightAnalysis la = analyseLight(samples(l), rate);
      for (auto& [m, onsets] : quiet) {
        if (m == l || (a->motion && m != a->motion)) continue;
        const size_t got = measuredCount(pairTrials(la.changes, onsets.onsets, nullptr, {o.maxLatencyMs / 1000.0}));
        // Starting from 0 with a strict comparison, a pair needs at least one measured trial to
        // count, and the first pair found keeps a tie.
        if (got > best) {
          best = got;
          bestLight = l;
          bestMotion = m;
          // Copied, not moved: the same light analysis is still paired with the remaining channels
          // of the inner loop.
          bestAnalysis = la;
        }
      }
    }
    if (!bestLight)
      return fail(a, AnalysisOutcome::ChannelsNotFound,
                  "no channel shows a display's pulse train, and no channel's steps follow another's movements: "
                  "name the channels with --light and --motion");
    a->light = bestLight;
    a->lightAnalysis = std::move(bestAnalysis);
    a->channels[static_cast<size_t>(bestLight - 1)].why =
        "found: no pulse train anywhere, but its steps follow channel " + std::to_string(bestMotion) +
        "'s movements in " + std::to_string(best) + " trials";
    free.erase(std::remove(free.begin(), free.end(), bestLight), free.end());
  }
  std::vector<int> rest;
  for (int c : free)
    if (c != a->motion && c != a->cue) rest.push_back(c);
  // Channels without a single onset are no candidates for motion or cue, so a connected but idle
  // input does not make the choice ambiguous.
  std::vector<int> moving;
  for (int c : rest)
    if (!take(c).onsets.empty()) moving.push_back(c);
  if (!a->motion && !a->cue) {
    if (moving.size() == 1) {
      a->motion = moving[0];
      a->channels[static_cast<size_t>(a->motion - 1)].why = "found: the only other channel that leaves its rest";
    } else if (moving.size() == 2) {
      // The higher pitch becomes the cue if it reaches 150 Hz and is at least twice the other. 440
      // and 12 Hz pass; 200 and 120 Hz fail, since 200 is below 240; 140 and 20 Hz fail, since 140
      // is below 150.
      const double f0 = take(moving[0]).typicalHz, f1 = take(moving[1]).typicalHz;
      const int hi = f0 >= f1 ? moving[0] : moving[1], lo = f0 >= f1 ? moving[1] : moving[0];
      const double fh = std::max(f0, f1), fl = std::min(f0, f1);
      if (fh < kToneHz || fh < 2.0 * fl)
        return fail(a, AnalysisOutcome::ChannelsNotFound,
                    "channels " + std::to_string(moving[0]) + " and " + std::to_string(moving[1]) +
                        " both leave their rest and neither sounds like a cue: name them with --motion and --cue");
      a->cue = hi;
      a->motion = lo;
      a->channels[static_cast<size_t>(hi - 1)].why = text("found: bursts of tone (about %.0f Hz)", fh);
      // Below a hertz the estimate is the noise's leftovers: a step, no tone.
      a->channels[static_cast<size_t>(lo - 1)].why =
          fl >= 1.0 ? text("found: movements (about %.0f Hz at their onsets)", fl) : "found: movements (no tone at their onsets)";
    } else if (moving.size() > 2) {
      return fail(a, AnalysisOutcome::ChannelsNotFound,
                  std::to_string(moving.size()) +
                      " channels besides the light leave their rest: name them with --motion (and --cue)");
    }
  } else if (!a->motion) {
    // With the cue named, a single moving channel is the motion whatever its pitch. With none
    // moving, the report on the missing motion channel below takes over.
    if (moving.size() == 1) {
      a->motion = moving[0];
      a->channels[static_cast<size_t>(a->motion - 1)].why = "found: the only other channel that leaves its rest";
    } else if (moving.size() > 1) {
      return fail(a, AnalysisOutcome::ChannelsNotFound,
                  std::to_string(moving.size()) + " channels besides the light and the cue leave their rest: name the "
                  "motion channel with --motion");
    }
  } else if (!a->cue) {
    // The motion is known, so a cue is a bonus: it is taken only if it is the sole other moving
    // channel and sounds like a tone. Otherwise the cue stays 0 and the run goes on.
    for (int c : moving)
      if (take(c).typicalHz >= kToneHz && moving.size() == 1) {
        a->cue = c;
        a->channels[static_cast<size_t>(c - 1)].why = text("found: bursts of tone (about %.0f Hz)", take(c).typicalHz);
      }
  }
  // Channels found by content have their reason by now, so an empty one means the channel was
  // named.
  if (a->motion && a->channels[static_cast<size_t>(a->motion - 1)].why.empty())
    a->channels[static_cast<size_t>(a->motion - 1)].why = "named";
  if (a->cue && a->channels[static_cast<size_t>(a->cue - 1)].why.empty())
    a->channels[static_cast<size_t>(a->cue - 1)].why = "named";
  if (!a->motion) {
    // Only silent or clipped channels left: that is the trouble to report.
    std::vector<int> others;
    for (int c = 1; c <= n; ++c)
      if (c != a->light && c != a->cue) others.push_back(c);
    // The emptiness test is needed because all_of is true for an empty list, which would blame
    // unusable channels in a recording that has no others.
    const bool allUnusable = !others.empty() && std::all_of(others.begin(), others.end(), [&](int c) {
      return a->channels[static_cast<size_t>(c - 1)].silent || a->channels[static_cast<size_t>(c - 1)].clipped;
    });
    if (allUnusable) {
      std::string why = "no motion channel: ";
      for (size_t i = 0; i < others.size(); ++i) why += (i ? "; " : "") + unusable(*a, others[i]);
      return fail(a, AnalysisOutcome::UnusableChannel, why);
    }
    // Lists the reason for each remaining channel, for example "channel 2 silent; channel 3 never
    // leaves its rest".
    std::string why = "no motion channel: ";
    bool any = false;
    for (int c = 1; c <= n; ++c) {
      if (c == a->light || c == a->cue) continue;
      why += (any ? "; " : "") + std::string("channel ") + std::to_string(c) + " " +
             (a->channels[static_cast<size_t>(c - 1)].why.empty() ? "never leaves its rest"
                                                                   : a->channels[static_cast<size_t>(c - 1)].why);
      any = true;
    }
    if (!any) why += "the recording has only the light channel";
    return fail(a, AnalysisOutcome::ChannelsNotFound, why);
  }
  a->motionAnalysis = take(a->motion);
  if (a->cue) a->cueAnalysis = take(a->cue);
  // A light found through its steps has not been given its role yet; for the other cases this
  // repeats the same value.
  a->channels[static_cast<size_t>(a->light - 1)].role = "light";
  a->channels[static_cast<size_t>(a->motion - 1)].role = "motion";
  if (a->cue) a->channels[static_cast<size_t>(a->cue - 1)].role = "cue";
  return true;
}

}  // namespace

// The caller must have filled in the sound, its sample rate included. On failure the outcome and
// error tell why, and the later fields are not filled in.
void analyseSound(Analysis* a, const AnalysisOptions& o) {
  a->maxLatencyMs = o.maxLatencyMs;
  a->channels.clear();
  for (const auto& c : a->sound.channels) a->channels.push_back(factsOf(c));
  if (!findChannels(a, o)) return;
  const LightAnalysis& l = a->lightAnalysis;
  // A pulse of 0.3 ms lasts 2.4 samples at 8000 Hz and is refused, but 13.2 samples at 44100 Hz. A
  // light without a pulse train has no width to check.
  if (l.pulsed && l.pulseWidthSamples < kMinPulseSamples) {
    fail(a, AnalysisOutcome::RateTooLow,
         text("the display's pulses last %.2f ms, ", l.persistenceMs) + text("%.1f samples", l.pulseWidthSamples) +
             " at " + std::to_string(a->sound.sampleRate) +
             " Hz: too few to time a pulse's start; record at 44100 Hz or more");
    return;
  }
  a->trials = pairTrials(l.changes, a->motionAnalysis.onsets, a->cue ? &a->cueAnalysis.onsets : nullptr,
                         {o.maxLatencyMs / 1000.0});
  leaveOutUncertain(&a->trials, l);
  std::vector<double> latencies;
  for (const Trial& t : a->trials)
    if (t.kind == TrialKind::Measured && t.averaged) latencies.push_back(t.latencyMs);
  a->summary = summariseLatencies(latencies);
  const size_t answered = measuredCount(a->trials);
  // The light did answer, but none of the trials may be averaged. This is told apart from finding
  // no answer at all, and the first measured trial's note serves as the example.
  if (latencies.empty() && answered > 0) {
    const Trial& first =
        *std::find_if(a->trials.begin(), a->trials.end(), [](const Trial& t) { return t.kind == TrialKind::Measured; });
    const std::string prefix = "not averaged: ";
    // Drops the note's own prefix, if it starts with it, so that the message does not say "not
    // averaged" twice.
    const std::string why = first.note.rfind(prefix, 0) == 0 ? first.note.substr(prefix.size()) : first.note;
    fail(a, AnalysisOutcome::NoTrial,
         "no trial to average: the light answers " + std::to_string(answered) +
             (answered == 1 ? " movement" : " movements") + ", but " + (answered == 1 ? "its" : "each") +
             " trial is not averaged (" + why + (answered > 1 ? ", and so on" : "") + ")");
    return;
  }
  if (latencies.empty()) {
    fail(a, AnalysisOutcome::NoTrial,
         "no trial found: the light channel (" + std::to_string(a->light) + ") shows " + l.description +
             "; the motion channel (" + std::to_string(a->motion) + ") leaves its rest " +
             std::to_string(a->motionAnalysis.onsets.size()) + " times" +
             (a->cue ? "; the cue channel (" + std::to_string(a->cue) + ") sounds " +
                           std::to_string(a->cueAnalysis.onsets.size()) + " times"
                     : std::string()) +
             text("; no light change follows a movement within %.0f ms", o.maxLatencyMs));
    return;
  }
  // An Analysis starts out as NotAudio, so success has to be set explicitly, after the last check.
  a->outcome = AnalysisOutcome::Measured;
}

Analysis analyseRecording(const AnalysisOptions& o) {
  Analysis a;
  const ReadResult r = readSoundFile(o.recording, &a.sound, o.progress);
  // Any read failure other than NotAudio is reported as Unsupported, with the reader's own
  // message.
  if (r.outcome != ReadOutcome::Read) {
    a.outcome = r.outcome == ReadOutcome::NotAudio ? AnalysisOutcome::NotAudio : AnalysisOutcome::Unsupported;
    a.error = r.error;
    return a;
  }
  if (o.progress && a.sound.seconds() > 60.0) std::fprintf(o.progress, "sensor-latency: analysing\n");
  analyseSound(&a, o);
  return a;
}
