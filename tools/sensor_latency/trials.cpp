#include "trials.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string ms(const char* format, double seconds) {
  char t[128];
  std::snprintf(t, sizeof t, format, seconds * 1000.0);
  return t;
}

// The first unused change in (from, to].
int changeAfter(const std::vector<LightChange>& light, const std::vector<bool>& used, double from, double to) {
  for (size_t i = 0; i < light.size(); ++i)
    if (!used[i] && light[i].time > from && light[i].time <= to) return static_cast<int>(i);
  return -1;
}

// The last unused change in [from, to].
int changeBefore(const std::vector<LightChange>& light, const std::vector<bool>& used, double from, double to) {
  int found = -1;
  for (size_t i = 0; i < light.size(); ++i)
    if (!used[i] && light[i].time >= from && light[i].time <= to) found = static_cast<int>(i);
  return found;
}

Trial measured(const Onset& m, const LightChange& c) {
  Trial t;
  t.kind = TrialKind::Measured;
  t.hasMotion = t.hasPhoton = true;
  t.motion = m.time;
  t.photon = c.time;
  t.latencyMs = 1000.0 * (c.time - m.time);
  t.uncertaintyMs = 1000.0 * (c.uncertainty + m.uncertainty);
  t.note = c.note;
  return t;
}

Trial falseTrigger(const Onset& m, const LightChange& c) {
  Trial t;
  t.kind = TrialKind::FalseTrigger;
  t.hasMotion = t.hasPhoton = true;
  t.motion = m.time;
  t.photon = c.time;
  t.note = ms("false trigger: the light changed %.2f ms before the motion", m.time - c.time);
  return t;
}

Trial missed(const Onset& m, double maxLatency) {
  Trial t;
  t.kind = TrialKind::Missed;
  t.hasMotion = true;
  t.motion = m.time;
  t.note = ms("missed: no light change within %.0f ms", maxLatency);
  return t;
}

// Frames of a pulsed display, or shares of the latency on a steadily lit
// one, beyond which a trial's +- is too wide to average.
constexpr double kUncertainFrames = 1.0;
constexpr double kUncertainLatencyShare = 0.25;

}  // namespace

void leaveOutUncertain(std::vector<Trial>* trials, const LightAnalysis& light) {
  for (Trial& t : *trials) {
    if (t.kind != TrialKind::Measured || !t.averaged) continue;
    char why[160];
    if (light.pulsed && light.refreshHz > 0.0) {
      const double limitMs = kUncertainFrames * 1000.0 / light.refreshHz;
      if (t.uncertaintyMs <= limitMs) continue;
      std::snprintf(why, sizeof why, "not averaged: its +- of %.2f ms is more than a display frame (%.2f ms)",
                    t.uncertaintyMs, limitMs);
    } else {
      if (t.uncertaintyMs <= kUncertainLatencyShare * std::fabs(t.latencyMs)) continue;
      std::snprintf(why, sizeof why, "not averaged: its +- of %.2f ms is more than a quarter of its latency",
                    t.uncertaintyMs);
    }
    t.averaged = false;
    t.uncertain = true;
    t.note = t.note.empty() ? std::string(why) : why + std::string("; ") + t.note;
  }
}

const char* trialKindName(TrialKind kind) {
  switch (kind) {
    case TrialKind::Measured: return "measured";
    case TrialKind::FalseTrigger: return "false trigger";
    case TrialKind::Missed: return "missed";
  }
  return "?";
}

std::vector<Trial> pairTrials(const std::vector<LightChange>& light, const std::vector<Onset>& motion,
                              const std::vector<Onset>* cues, const TrialOptions& o) {
  std::vector<Trial> out;
  std::vector<bool> used(light.size(), false);
  const double window = o.maxLatency;
  if (!cues) {
    for (const Onset& m : motion) {
      const int after = changeAfter(light, used, m.time, m.time + window);
      if (after >= 0) {
        used[static_cast<size_t>(after)] = true;
        out.push_back(measured(m, light[static_cast<size_t>(after)]));
        continue;
      }
      const int before = changeBefore(light, used, m.time - window, m.time);
      if (before >= 0) {
        used[static_cast<size_t>(before)] = true;
        out.push_back(falseTrigger(m, light[static_cast<size_t>(before)]));
      } else {
        out.push_back(missed(m, window));
      }
    }
  } else {
    for (size_t q = 0; q < cues->size(); ++q) {
      const double start = (*cues)[q].time;
      const double end = q + 1 < cues->size() ? (*cues)[q + 1].time : 1e300;
      Trial result;
      bool found = false;
      // The first motion the light answers is the measurement's trial.
      for (const Onset& m : motion) {
        if (m.time < start || m.time >= end) continue;
        const int after = changeAfter(light, used, m.time, std::min(m.time + window, end));
        if (after < 0) continue;
        used[static_cast<size_t>(after)] = true;
        result = measured(m, light[static_cast<size_t>(after)]);
        found = true;
        break;
      }
      if (!found)
        for (const Onset& m : motion) {
          if (m.time < start || m.time >= end) continue;
          const int before = changeBefore(light, used, std::max(m.time - window, start), m.time);
          if (before < 0) continue;
          used[static_cast<size_t>(before)] = true;
          result = falseTrigger(m, light[static_cast<size_t>(before)]);
          found = true;
          break;
        }
      if (!found) {
        const Onset* first = nullptr;
        for (const Onset& m : motion)
          if (m.time >= start && m.time < end) {
            first = &m;
            break;
          }
        if (first) {
          result = missed(*first, window);
        } else {
          result.kind = TrialKind::Missed;
          result.note = "missed: no motion after this cue";
        }
      }
      result.cue = start;
      out.push_back(result);
    }
    // A trial whose cue was not heard would vanish from the summary unseen:
    // a motion the light answers that no result took is listed, in order.
    std::vector<bool> taken(motion.size(), false);
    for (const Trial& t : out)
      for (size_t i = 0; i < motion.size(); ++i)
        if (t.hasMotion && motion[i].time == t.motion) taken[i] = true;
    for (size_t i = 0; i < motion.size(); ++i) {
      if (taken[i]) continue;
      const Onset& m = motion[i];
      const int after = changeAfter(light, used, m.time, m.time + window);
      if (after < 0) continue;
      used[static_cast<size_t>(after)] = true;
      Trial t = measured(m, light[static_cast<size_t>(after)]);
      t.averaged = false;
      t.note = "not averaged: no cue started it (the cue not recorded, or other movement the light answered)";
      const auto at = std::find_if(out.begin(), out.end(), [&](const Trial& other) {
        return (other.hasMotion ? other.motion : other.cue) > m.time;
      });
      out.insert(at, t);
    }
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].number = static_cast<int>(i) + 1;
  return out;
}
