#include "lens_trials.h"

#include "summary.h"

#include <algorithm>
#include <cstdio>

namespace {

// Dark or grey moments shorter than this inside one colour belong to it
// (flashes of a low-persistence display, a noisy frame).
constexpr double kMergeGap = 0.03;
// Mixed or dark frames between red and the next colour, at most.
constexpr double kTransitionGap = 0.06;
constexpr size_t kMinRunFrames = 2;
// Frames each side of a change whose median gives the red and green levels.
constexpr size_t kLevelFrames = 30;
// The change to green is looked for this many frames into the green run.
constexpr size_t kFramesIntoGreen = 4;
// How many runs a description names before it stops.
constexpr size_t kDescribedRuns = 14;

bool isPrimary(LensColour c) { return c == LensColour::Red || c == LensColour::Green || c == LensColour::Blue; }

// The brightness of a fully lit lens: a high percentile of R+G+B, so that a
// few bright noise frames do not set it.
float litBrightness(const std::vector<Linear>& light) {
  std::vector<float> sums;
  sums.reserve(light.size());
  for (const Linear& l : light) sums.push_back(l[0] + l[1] + l[2]);
  if (sums.empty()) return 0.0f;
  const size_t at = std::min(sums.size() - 1, sums.size() * 99 / 100);
  std::nth_element(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(at), sums.end());
  return sums[at];
}

std::vector<LensRun> rawRuns(const std::vector<LensColour>& colours) {
  std::vector<LensRun> runs;
  for (size_t i = 0; i < colours.size(); ++i) {
    if (!runs.empty() && runs.back().colour == colours[i])
      runs.back().last = i;
    else
      runs.push_back({colours[i], i, i});
  }
  return runs;
}

// Joins A, short gap, A into one run of A.
std::vector<LensRun> mergeGaps(const std::vector<LensRun>& in, const std::vector<double>& time) {
  std::vector<LensRun> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const LensRun& r = in[i];
    if (!out.empty() && isPrimary(out.back().colour) && !isPrimary(r.colour) && i + 1 < in.size() &&
        in[i + 1].colour == out.back().colour && time[in[i + 1].first] - time[out.back().last] <= kMergeGap) {
      out.back().last = in[i + 1].last;
      ++i;
      continue;
    }
    if (!out.empty() && out.back().colour == r.colour)
      out.back().last = r.last;
    else
      out.push_back(r);
  }
  return out;
}

size_t runFrames(const LensRun& r) { return r.last - r.first + 1; }

// Green share levels of the lit frames of [first, last].
float shareLevel(const LensAnalysis& a, size_t first, size_t last) {
  std::vector<float> v;
  for (size_t i = first; i <= last; ++i)
    if (a.colours[i] != LensColour::Dark) v.push_back(a.greenShare[i]);
  return middleValue(v);
}

// Time at which the lens became half green: between the last frame below
// half and the first at or above it, in proportion to their green parts.
// After dark frames (a flashing display between its flashes) the first
// green light is the flash inside the first green frame: its time.
void photonOnset(const LensAnalysis& a, const std::vector<double>& time, LensTrial* t, size_t greenLast) {
  const size_t redFrom =
      t->redLast + 1 > kLevelFrames ? std::max(t->redFirst, t->redLast + 1 - kLevelFrames) : t->redFirst;
  const float red = shareLevel(a, redFrom, t->redLast);
  const float green = shareLevel(a, t->greenFirst, std::min(greenLast, t->greenFirst + kLevelFrames - 1));
  const float span = green - red;
  t->redLevel = red;
  t->greenLevel = green;
  t->photonFrame = t->greenFirst;
  t->photonTime = time[t->greenFirst];
  if (span <= 0.0f) return;
  float held = 0.0f;
  const size_t end = std::min(greenLast, t->greenFirst + kFramesIntoGreen);
  for (size_t k = t->redLast; k <= end; ++k) {
    if (a.colours[k] == LensColour::Dark) continue;
    const float p = (a.greenShare[k] - red) / span;
    if (k > t->redLast && p >= 0.5f) {
      const float f = std::clamp((0.5f - held) / std::max(p - held, 1e-6f), 0.0f, 1.0f);
      t->photonFrame = k;
      t->photonTime = a.colours[k - 1] == LensColour::Dark
                          ? time[k]
                          : time[k - 1] + static_cast<double>(f) * (time[k] - time[k - 1]);
      return;
    }
    held = std::min(p, 0.5f);
  }
}

void findTrials(LensAnalysis* a, const std::vector<double>& time) {
  const std::vector<LensRun>& runs = a->runs;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].colour != LensColour::Red || runFrames(runs[i]) < kMinRunFrames) continue;
    LensTrial t;
    t.redFirst = t.stillFirst = runs[i].first;
    t.redLast = runs[i].last;
    for (size_t b = i; b-- > 0;) {
      if (runs[b].colour == LensColour::Blue) {
        if (time[t.redFirst] - time[runs[b].last] <= kTransitionGap) t.stillFirst = runs[b].first;
        break;
      }
      if (isPrimary(runs[b].colour) || time[t.redFirst] - time[runs[b].last] > kTransitionGap) break;
    }
    size_t j = i + 1;
    while (j < runs.size() && !isPrimary(runs[j].colour) && j + 1 < runs.size() &&
           time[runs[j + 1].first] - time[t.redLast] <= kTransitionGap)
      ++j;
    if (j < runs.size() && runs[j].colour == LensColour::Green && runFrames(runs[j]) >= kMinRunFrames &&
        time[runs[j].first] - time[t.redLast] <= kTransitionGap) {
      t.green = true;
      t.greenFirst = runs[j].first;
      photonOnset(*a, time, &t, runs[j].last);
    } else if (i + 1 < runs.size()) {
      t.instead = runs[i + 1].colour;
    } else {
      t.videoEnded = true;
    }
    a->trials.push_back(t);
  }
}

}  // namespace

LensAnalysis analyseLens(const std::vector<double>& time, const std::vector<Linear>& light) {
  LensAnalysis a;
  a.brightness = litBrightness(light);
  for (const Linear& l : light) {
    a.colours.push_back(classifyLens(l, a.brightness));
    a.greenShare.push_back(greenOverRed(l));
  }
  a.runs = mergeGaps(rawRuns(a.colours), time);
  findTrials(&a, time);
  return a;
}

std::string describeRuns(const LensAnalysis& lens, const std::vector<double>& time) {
  std::string text;
  size_t named = 0;
  for (const LensRun& r : lens.runs) {
    if (runFrames(r) < kMinRunFrames) continue;
    if (named == kDescribedRuns) {
      text += ", ...";
      break;
    }
    char piece[96];
    std::snprintf(piece, sizeof piece, "%s%s %.2f-%.2f s", named ? ", " : "", lensColourName(r.colour),
                  time[r.first], time[r.last]);
    text += piece;
    ++named;
  }
  return text.empty() ? "nothing steady" : text;
}
