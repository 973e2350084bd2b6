#include "lens_trials.h"

#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Dark or grey moments shorter than this inside one colour belong to it
// (flashes of a low-persistence display, a noisy frame).
constexpr double kMergeGap = 0.03;
// Mixed or dark frames between red and the next colour, at most.
constexpr double kTransitionGap = 0.06;
// A flashing display's gaps between lit frames are merged up to at most
// this: the shortest black or blue phase between trials stays apart.
constexpr double kMaxFlashGap = 0.1;
constexpr size_t kMinRunFrames = 2;
// Frames each side of a change whose median gives the red and green levels.
constexpr size_t kLevelFrames = 30;
// The change to green is looked for this many frames into the green run.
constexpr size_t kFramesIntoGreen = 4;
// MAD to standard deviation of a normal distribution.
constexpr float kMadToSigma = 1.4826f;
// A green part this far from 0 or 1 (or three times its noise) is a
// frame whose exposure held the change.
constexpr float kMinPart = 0.03f;
// A part is known to this much of an exposure at best: a lossy codec
// blurs the lens's colour change over its neighbours.
constexpr float kPartError = 0.08f;
// What makes a lit lens after red the trial's green (relabelGreens): this
// much more of G/(R+G) than the red had, and at most this much more blue share.
constexpr float kGreenShift = 0.2f;
constexpr float kBlueShift = 0.1f;
// Frames each side of the change a flashing display's flashes are fitted to.
constexpr size_t kFlashFitFrames = 48;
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
std::vector<LensRun> mergeGaps(const std::vector<LensRun>& in, const std::vector<double>& time, double gap) {
  std::vector<LensRun> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const LensRun& r = in[i];
    if (!out.empty() && isPrimary(out.back().colour) && !isPrimary(r.colour) && i + 1 < in.size() &&
        in[i + 1].colour == out.back().colour && time[in[i + 1].first] - time[out.back().last] <= gap) {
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

// The per-channel median light of the lit frames of [first, last].
Linear lightLevel(const LensAnalysis& a, const std::vector<Linear>& light, size_t first, size_t last) {
  Linear level{};
  for (size_t c = 0; c < 3; ++c) {
    std::vector<float> v;
    for (size_t i = first; i <= last; ++i)
      if (a.colours[i] != LensColour::Dark) v.push_back(light[i][c]);
    level[c] = middleValue(v);
  }
  return level;
}

// How much of a frame's light is the trial's green: the frame as a mix of
// its red and its green light, whatever the brightness. Light adds, so this
// is the part of the exposure that saw green.
float greenPart(const Linear& l, const Linear& red, const Linear& green) {
  double rr = 0, gg = 0, rg = 0, lr = 0, lg = 0;
  for (size_t c = 0; c < 3; ++c) {
    rr += red[c] * red[c];
    gg += green[c] * green[c];
    rg += red[c] * green[c];
    lr += l[c] * red[c];
    lg += l[c] * green[c];
  }
  const double det = rr * gg - rg * rg;
  if (det <= 0.0) return 0.5f;
  const double a = (lr * gg - lg * rg) / det, b = (lg * rr - lr * rg) / det;
  if (a + b <= 0.0) return 0.5f;
  return static_cast<float>(b / (a + b));
}

// The photon frame is the first lit frame at least half green; the green
// parts of it and of the frame before it place the change in the exposures
// (photonInterval).
void photonOnset(const LensAnalysis& a, const std::vector<double>& time, const std::vector<Linear>& light,
                 LensTrial* t, size_t greenLast) {
  const size_t redFrom =
      t->redLast + 1 > kLevelFrames ? std::max(t->redFirst, t->redLast + 1 - kLevelFrames) : t->redFirst;
  const float red = shareLevel(a, redFrom, t->redLast);
  const float green = shareLevel(a, t->greenFirst, std::min(greenLast, t->greenFirst + kLevelFrames - 1));
  const float span = green - red;
  t->redLevel = red;
  t->greenLevel = green;
  t->photonFrame = t->greenFirst;
  t->lastLit = t->redLast;
  const Linear redLight = lightLevel(a, light, redFrom, t->redLast);
  const Linear greenLight = lightLevel(a, light, t->greenFirst, std::min(greenLast, t->greenFirst + kLevelFrames - 1));
  auto part = [&](size_t k) { return greenPart(light[k], redLight, greenLight); };
  if (span > 0.0f) {
    std::vector<float> deviation;
    for (size_t k = redFrom; k <= t->redLast; ++k)
      if (a.colours[k] != LensColour::Dark) deviation.push_back(std::fabs(part(k)));
    t->partNoise = kMadToSigma * middleValue(deviation);
    const size_t end = std::min(greenLast, t->greenFirst + kFramesIntoGreen);
    for (size_t k = t->redLast + 1; k <= end; ++k) {
      if (a.colours[k] == LensColour::Dark) continue;
      const float p = part(k);
      if (p < 0.5f) {
        t->lastLit = k;
        continue;
      }
      t->photonFrame = k;
      t->partAt = std::clamp(p, 0.0f, 1.0f);
      break;
    }
  }
  const size_t k = t->photonFrame;
  t->afterDark = k > 0 && a.colours[k - 1] == LensColour::Dark;
  t->partBefore = t->afterDark || span <= 0.0f ? NAN : std::clamp(part(k - 1), 0.0f, 1.0f);
  t->photonTime = photonInterval(a, *t, time, medianInterval(time), nullptr).mid();
}

// The frames a flashing display's refresh is found from: those of the
// primary colours (a dim grey may be dark in part of its flashes), and the
// short dark stretches between them.
std::vector<bool> primaryFrames(const std::vector<LensRun>& runs, const std::vector<double>& time, double gap) {
  std::vector<bool> use(time.size(), false);
  for (size_t i = 0; i < runs.size(); ++i) {
    const bool between = runs[i].colour == LensColour::Dark && i > 0 && i + 1 < runs.size() &&
                         isPrimary(runs[i - 1].colour) && isPrimary(runs[i + 1].colour) &&
                         time[runs[i].last] - time[runs[i].first] <= gap;
    if (!isPrimary(runs[i].colour) && !between) continue;
    for (size_t k = runs[i].first; k <= runs[i].last; ++k) use[k] = true;
  }
  return use;
}

// A lit lens after red that is much greener than that red, and no bluer, is
// the green of the trial even where no primary dominates it: the wall of red
// cubes in front of the green, a tinted lens, light on the lens, the
// camera's white balance. Idle grey has its blue.
void relabelGreens(std::vector<LensColour>* colours, const std::vector<Linear>& light) {
  const std::vector<LensRun> runs = rawRuns(*colours);
  auto shares = [&](size_t k, float* green, float* blue) {
    const Linear& l = light[k];
    const float sum = l[0] + l[1] + l[2];
    *green = greenOverRed(l);
    *blue = sum > 0.0f ? l[2] / sum : 0.0f;
  };
  auto levels = [&](size_t first, size_t last, float* green, float* blue) {
    std::vector<float> g, b;
    for (size_t k = first; k <= last; ++k) {
      float gk, bk;
      shares(k, &gk, &bk);
      g.push_back(gk);
      b.push_back(bk);
    }
    *green = middleValue(g);
    *blue = middleValue(b);
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].colour != LensColour::Red || runFrames(runs[i]) < kMinRunFrames) continue;
    // The trial's red: the start of the red run.
    float redGreen = 0, redBlue = 0;
    const size_t head = std::clamp<size_t>(runFrames(runs[i]) / 4, kMinRunFrames, kLevelFrames);
    levels(runs[i].first, std::min(runs[i].last, runs[i].first + head - 1), &redGreen, &redBlue);
    auto greener = [&](size_t k) {
      float g, b;
      shares(k, &g, &b);
      return g >= redGreen + kGreenShift && b <= redBlue + kBlueShift;
    };
    // A greener end of the red run itself (a camera tinted towards red calls the wall red) ...
    size_t from = runs[i].last + 1;
    for (size_t k = runs[i].first + head; k + kMinRunFrames <= runs[i].last + 1; ++k) {
      bool held = true;
      for (size_t j = k; j <= runs[i].last && held; ++j) held = greener(j);
      if (held) {
        from = k;
        break;
      }
    }
    // ... and the lit runs after it.
    size_t j = i + 1;
    while (j < runs.size() && (runs[j].colour == LensColour::Grey || runs[j].colour == LensColour::Green)) ++j;
    const size_t to = j > i + 1 ? runs[j - 1].last : runs[i].last;
    if (to + 1 - from < kMinRunFrames) continue;
    // Its start decides; it lasts while each frame stays that green (idle
    // grey, or a dim lens between phases, ends it).
    float green = 0, blue = 0;
    levels(from, std::min(to, from + kLevelFrames - 1), &green, &blue);
    if (green >= redGreen + kGreenShift && blue <= redBlue + kBlueShift)
      for (size_t k = from; k <= to && (greener(k) || (*colours)[k] == LensColour::Green); ++k)
        (*colours)[k] = LensColour::Green;
  }
}

void findTrials(LensAnalysis* a, const std::vector<double>& time, const std::vector<Linear>& light) {
  const std::vector<LensRun>& runs = a->runs;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].colour != LensColour::Red || runFrames(runs[i]) < kMinRunFrames) continue;
    LensTrial t;
    t.redFirst = t.stillFirst = runs[i].first;
    t.redLast = runs[i].last;
    for (size_t b = i; b-- > 0;) {
      if (runs[b].colour == LensColour::Blue) {
        if (time[t.redFirst] - time[runs[b].last] <= a->transitionGap) t.stillFirst = runs[b].first;
        break;
      }
      if (isPrimary(runs[b].colour) || time[t.redFirst] - time[runs[b].last] > a->transitionGap) break;
    }
    size_t j = i + 1;
    while (j < runs.size() && !isPrimary(runs[j].colour) && j + 1 < runs.size() &&
           time[runs[j + 1].first] - time[t.redLast] <= a->transitionGap)
      ++j;
    if (j < runs.size() && runs[j].colour == LensColour::Green && runFrames(runs[j]) >= kMinRunFrames &&
        time[runs[j].first] - time[t.redLast] <= a->transitionGap) {
      t.green = true;
      t.greenFirst = runs[j].first;
      t.greenLast = runs[j].last;
      photonOnset(*a, time, light, &t, runs[j].last);
    } else if (i + 1 < runs.size()) {
      t.instead = runs[i + 1].colour;
    } else {
      t.videoEnded = true;
    }
    a->trials.push_back(t);
  }
}

// The part of an exposure after a change `after` seconds past its start,
// as the mean over rows that start spread evenly over +-spread seconds (a
// rolling shutter): each row's part clamped to [0, 1], smoothed.
double partAfter(double after, double exposure, double spread) {
  // The integral of a row's part over its start.
  auto area = [&](double w) { return w <= 0.0 ? 0.0 : w <= exposure ? w * w / (2.0 * exposure) : w - exposure / 2.0; };
  const double w = exposure - after;
  if (spread <= 0.0) return exposure > 0.0 ? std::clamp(w / exposure, 0.0, 1.0) : (w > 0.0 ? 1.0 : 0.0);
  return (area(w + spread) - area(w - spread)) / (2.0 * spread);
}

// How long after an exposure's start (its middle row's) the change came,
// from the part it saw: partAfter inverted. Read as one row's part, a change
// near the edge of a rolling shutter's exposures would come out late or
// early by up to a quarter of the rows' spread.
double changeAfter(double part, double exposure, double spread) {
  if (spread <= 0.0) return exposure * (1.0 - part);
  double lo = -spread, hi = exposure + spread;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2.0;
    (partAfter(mid, exposure, spread) > part ? lo : hi) = mid;
  }
  return (lo + hi) / 2.0;
}

}  // namespace

LensAnalysis analyseLens(const std::vector<double>& time, const std::vector<Linear>& light, double hintHz) {
  LensAnalysis a;
  a.brightness = litBrightness(light);
  for (const Linear& l : light) {
    a.colours.push_back(classifyLens(l, a.brightness));
    a.greenShare.push_back(greenOverRed(l));
    a.lightSum.push_back(l[0] + l[1] + l[2]);
  }
  relabelGreens(&a.colours, light);
  const std::vector<LensRun> raw = rawRuns(a.colours);
  a.mergeGap = kMergeGap;
  a.transitionGap = kTransitionGap;
  a.runs = mergeGaps(raw, time, a.mergeGap);
  const std::vector<bool> primary = primaryFrames(a.runs, time, a.transitionGap);
  a.flashPeriod = flashPeriodOf(time, a.colours, primary, hintHz);
  if (a.flashPeriod > 0.0) {
    // A short shutter, a camera rate near a multiple of the refresh or an
    // unsteady one can leave more than kMergeGap between the flashes seen:
    // the gaps the flashes' phases allow, and a frame more, join them.
    std::vector<bool> lit(time.size(), false);
    for (size_t i = 0; i < time.size(); ++i) lit[i] = primary[i] && isPrimary(a.colours[i]);
    const double gap = longestFlashGap(time, lit, a.flashPeriod) + medianInterval(time);
    a.mergeGap = std::clamp(gap, kMergeGap, kMaxFlashGap);
    a.transitionGap = std::max(kTransitionGap, a.mergeGap);
    a.runs = mergeGaps(raw, time, a.mergeGap);
  }
  findTrials(&a, time, light);
  return a;
}

Interval photonInterval(const LensAnalysis& lens, const LensTrial& t, const std::vector<double>& time,
                        double exposure, FlashFit* flashes, double rowSpread) {
  if (flashes) *flashes = FlashFit{};
  const size_t k = t.photonFrame;
  const double at = time[k];
  const double before = k > 0 ? time[k - 1] : at - exposure;
  const double ends = std::min(before + exposure, at);  // end of the exposure before
  if (t.afterDark) {
    // The first green flash lit this exposure, or fell before it where no
    // exposure saw it: the flashes around the change say which.
    if (lens.flashPeriod > 0.0) {
      const size_t first = std::max(t.redFirst, k > kFlashFitFrames ? k - kFlashFitFrames : 0);
      const size_t last = std::min(t.greenLast, k + kFlashFitFrames);
      const FlashFit fit = fitFlashes(time, lens.colours, lens.lightSum, first, last, k, lens.flashPeriod, exposure);
      if (flashes) *flashes = fit;
      if (fit.fitted) return fit.onset;
    }
    // Flashes that no one length and phase explain: between the last red
    // light (its flash ended after that exposure began) and this exposure's end.
    Interval seen{ends, at + exposure};
    if (ends < at - 0.02 * (at - before)) {
      seen.lo = std::min(time[t.lastLit], at);
      if (flashes) flashes->missable = true;
    }
    return seen;
  }
  const double noise = std::max(kMinPart, 3.0f * t.partNoise);
  const double known = std::max(static_cast<double>(kPartError), noise);  // a part's error
  const double slack = exposure * known;
  // A part between 0 and 1 is the share of that exposure after the change
  // (its rows' mean where a rolling shutter spreads their exposures).
  auto changeIn = [&](double start, double part) { return start + changeAfter(part, exposure, rowSpread / 2.0); };
  const double partBefore = std::isnan(t.partBefore) ? 0.0 : static_cast<double>(t.partBefore);
  const double partAt = static_cast<double>(t.partAt);
  // The part known to its error: where the rows' spread flattens the mean
  // part, that error spans more time. Even about the change (its middle is
  // the onset taken).
  auto around = [&](double start, double part) {
    const double change = changeIn(start, part);
    const double half = std::max({slack, change - changeIn(start, std::min(1.0, part + known)),
                                  changeIn(start, std::max(0.0, part - known)) - change});
    return Interval{change - half, change + half};
  };
  if (partBefore > noise && partBefore > 1.0 - partAt) return around(before, partBefore);
  if (partAt < 1.0 - noise) return around(at, partAt);
  // Neither exposure held more of it than its part's error: between them,
  // or within that error of either.
  return {std::min(ends, changeIn(before, std::min(1.0, known))), std::max(at, changeIn(at, std::max(0.0, 1.0 - known)))};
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
