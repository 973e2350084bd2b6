#include "light_channel.h"

#include "robust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// An edge is a rise (or fall) over this span, measured against the spread
// of such differences over the whole channel.
constexpr double kEdgeSpanSeconds = 40e-6;
constexpr float kEdgeSpreads = 8.0f;
constexpr float kEdgeFloor = 1e-4f;
constexpr double kMinRefreshHz = 40.0;
constexpr double kMaxRefreshHz = 250.0;
constexpr size_t kMinPulses = 30;
constexpr double kRegularShare = 0.3;
constexpr double kPeriodTolerance = 0.1;  // of a period
// Pulse heights are compared over this many pulses either side.
constexpr int kLevelWindow = 4;
constexpr float kLevelShare = 0.12f;     // a change is at least this share of the brighter level ...
constexpr float kLevelSpreads = 6.0f;    // ... and this many spreads of the pulse heights
constexpr float kBetweenShare = 0.25f;   // a pulse this far between two levels belongs to neither
constexpr size_t kSpreadSampleCap = 2000000;
// Where noise hides some of the pulses (more than this share of the slots
// dark, or no train at all), the channel is searched again through a moving
// average this long: shorter than the shortest persistence, and steadier.
constexpr double kDarkShare = 0.02;
constexpr double kSmoothSeconds = 0.2e-3;
// Without a pulse train, the noise is named when pulses this share of the
// channel's range could hide in it.
constexpr float kHiddenShare = 0.1f;

struct Edge {
  double time;
  float base, top;
  bool rising;
  bool clipped;
};

float median3(const std::vector<float>& x, long i) {
  const long n = static_cast<long>(x.size());
  auto at = [&](long k) { return x[static_cast<size_t>(std::clamp(k, 0L, n - 1))]; };
  float a = at(i), b = at(i + 1), c = at(i + 2);
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

float differenceSpread(const std::vector<float>& x, long span) {
  const size_t n = x.size();
  const size_t stride = std::max<size_t>(1, n / kSpreadSampleCap);
  std::vector<float> d;
  d.reserve(n / stride + 1);
  for (size_t i = static_cast<size_t>(span); i < n; i += stride) d.push_back(x[i] - x[i - static_cast<size_t>(span)]);
  return spreadOf(d, 0.0f);
}

// Every rise and fall steeper than the threshold, timed half way.
std::vector<Edge> findEdges(const std::vector<float>& x, int rate, long span, float* threshold) {
  const long n = static_cast<long>(x.size());
  const float e = std::max(kEdgeSpreads * differenceSpread(x, span), kEdgeFloor);
  *threshold = e;
  const float peak = *std::max_element(x.begin(), x.end());
  // Only a rail near full scale is known to clip: the brightest picture's
  // pulses reach the peak as well.
  const float clip = peak >= 0.98f ? peak - 0.002f : 2.0f;
  std::vector<Edge> edges;
  for (long i = span; i < n; ++i) {
    const float d = x[static_cast<size_t>(i)] - x[static_cast<size_t>(i - span)];
    if (std::fabs(d) <= e) continue;
    const bool rising = d > 0;
    long b = i;
    while (b + 1 < n) {
      const float next = x[static_cast<size_t>(b + 1)] - x[static_cast<size_t>(b + 1 - span)];
      if (rising ? next > e : next < -e)
        ++b;
      else
        break;
    }
    const long a = i;
    Edge edge{};
    edge.rising = rising;
    edge.base = median3(x, a - span - 2);
    edge.top = median3(x, b);
    edge.clipped = rising && edge.top >= clip;
    const float half = 0.5f * (edge.base + edge.top);
    double t = static_cast<double>(a);
    for (long j = std::max(1L, a - span); j <= std::min(n - 1, b + 2); ++j) {
      const float p = x[static_cast<size_t>(j - 1)], q = x[static_cast<size_t>(j)];
      if (rising ? (p < half && q >= half) : (p > half && q <= half)) {
        t = static_cast<double>(j - 1) + (q != p ? (half - p) / (q - p) : 1.0);
        break;
      }
    }
    edge.time = t / rate;
    edges.push_back(edge);
    i = b;
  }
  return edges;
}

double medianPeriod(const std::vector<double>& rises) {
  std::vector<double> gaps;
  for (size_t k = 1; k < rises.size(); ++k) {
    const double g = rises[k] - rises[k - 1];
    if (g >= 1.0 / kMaxRefreshHz && g <= 1.0 / kMinRefreshHz) gaps.push_back(g);
  }
  return gaps.size() < kMinPulses ? 0.0 : medianOf(gaps);
}

// One slot per display frame from the first pulse to the last: the pulses
// seen, and dark slots where whole periods passed without one.
std::vector<LightSlot> slotsOf(const std::vector<Edge>& rises, double period) {
  std::vector<LightSlot> slots;
  double local = period;
  for (const Edge& e : rises) {
    if (!slots.empty()) {
      const double gap = e.time - slots.back().time;
      const double m = std::round(gap / local);
      if (m < 1.0) {
        // A second rise within a frame (a bump on the pulse): keep the higher one.
        if (e.top - e.base > slots.back().amplitude) {
          slots.back().amplitude = e.top - e.base;
          slots.back().clipped = e.clipped;
        }
        continue;
      }
      if (m == 1.0 && std::fabs(gap - local) < kPeriodTolerance * local) local += 0.05 * (gap - local);
      const double step = gap / m;
      for (int k = 1; k < static_cast<int>(m); ++k) {
        LightSlot dark;
        dark.time = slots.back().time + step;
        slots.push_back(dark);
      }
    }
    LightSlot s;
    s.time = e.time;
    s.amplitude = e.top - e.base;
    s.seen = true;
    s.clipped = e.clipped;
    slots.push_back(s);
  }
  return slots;
}

float windowLevel(const std::vector<LightSlot>& s, long from, long to) {
  std::vector<float> v;
  for (long k = std::max(0L, from); k < std::min(static_cast<long>(s.size()), to); ++k)
    v.push_back(s[static_cast<size_t>(k)].amplitude);
  return medianOf(v);
}

std::vector<LightChange> pulseChanges(const std::vector<LightSlot>& s, double period, int rate, float edge) {
  std::vector<LightChange> out;
  const long n = static_cast<long>(s.size());
  if (n < 2 * kLevelWindow) return out;
  std::vector<float> steps;
  for (long k = 1; k < n; ++k)
    steps.push_back(s[static_cast<size_t>(k)].amplitude - s[static_cast<size_t>(k - 1)].amplitude);
  const float spread = spreadOf(steps, 0.0f) / std::sqrt(2.0f);
  auto differs = [&](long k) {
    const float before = windowLevel(s, k - kLevelWindow, k), after = windowLevel(s, k, k + kLevelWindow);
    const float need = std::max({kLevelShare * std::max(std::fabs(before), std::fabs(after)), kLevelSpreads * spread, edge});
    return std::fabs(after - before) > need;
  };
  long earliest = 1;  // a change begins after the one before it
  for (long k = kLevelWindow; k + kLevelWindow <= n; ++k) {
    if (!differs(k)) continue;
    long last = k;
    while (last + 1 + kLevelWindow <= n && differs(last + 1)) ++last;
    const float from = windowLevel(s, k - kLevelWindow, k);
    const float to = windowLevel(s, last, last + kLevelWindow);
    // Levels closer than the smallest edge seen are one level in noise that
    // hides some of its pulses, not a change.
    if (std::fabs(to - from) <= edge) {
      k = last + kLevelWindow - 1;
      continue;
    }
    earliest = std::max(earliest, k - kLevelWindow);
    long first = std::max(earliest, k - kLevelWindow);
    while (first < last + kLevelWindow - 1 &&
           std::fabs(s[static_cast<size_t>(first)].amplitude - to) >= std::fabs(s[static_cast<size_t>(first)].amplitude - from))
      ++first;
    // Pulses between the two levels belong to the change: it begins with
    // the first that left the old level.
    const float jump = std::fabs(to - from);
    bool between = std::fabs(s[static_cast<size_t>(first)].amplitude - to) > kBetweenShare * jump;
    while (first > earliest && std::fabs(s[static_cast<size_t>(first - 1)].amplitude - from) > kBetweenShare * jump) {
      --first;
      between = true;
    }
    const LightSlot& at = s[static_cast<size_t>(first)];
    const LightSlot& before = s[static_cast<size_t>(first - 1)];
    LightChange c;
    c.time = at.time;
    c.from = from;
    c.to = to;
    c.uncertainty = 1.0 / rate;
    c.clipped = at.clipped || before.clipped;
    if (between) {
      c.uncertainty = period;
      c.note = "the pulses change over more than one frame: timed at the first that left the old level, within a frame";
    } else if (!at.seen) {
      c.uncertainty = std::max(1.0 / rate, kPeriodTolerance * period);
      c.note = "dark at the new level: timed when its pulse was due";
    }
    if (c.clipped && c.note.empty()) c.note = "clipped pulses";
    out.push_back(c);
    earliest = first + 1;
    k = last + kLevelWindow - 1;
  }
  return out;
}

std::vector<LightChange> stepChanges(const std::vector<Edge>& edges, int rate) {
  std::vector<LightChange> out;
  for (const Edge& e : edges) {
    // A step and the overshoot that follows it within a millisecond are one change.
    if (!out.empty() && e.time - out.back().time < 1e-3) continue;
    LightChange c;
    c.time = e.time;
    c.from = e.base;
    c.to = e.top;
    c.uncertainty = 1.0 / rate;
    c.clipped = e.clipped;
    if (c.clipped) c.note = "clipped step";
    out.push_back(c);
  }
  return out;
}

std::string text(const char* format, double a, double b = 0.0) {
  char t[160];
  std::snprintf(t, sizeof t, format, a, b);
  return t;
}

// A centred moving average: a step stays where it was, half way up.
std::vector<float> smoothed(const std::vector<float>& x, long width) {
  std::vector<float> y(x.size());
  const long n = static_cast<long>(x.size()), half = width / 2;
  double sum = 0.0;
  long from = 0, to = 0;  // the samples summed: [from, to)
  for (long i = 0; i < n; ++i) {
    const long lo = std::max(0L, i - half), hi = std::min(n, i + half + 1);
    while (to < hi) sum += x[static_cast<size_t>(to++)];
    while (from < lo) sum -= x[static_cast<size_t>(from++)];
    y[static_cast<size_t>(i)] = static_cast<float>(sum / static_cast<double>(to - from));
  }
  return y;
}

double darkShare(const LightAnalysis& a) {
  if (a.slots.empty()) return 0.0;
  const auto dark = std::count_if(a.slots.begin(), a.slots.end(), [](const LightSlot& s) { return !s.seen; });
  return static_cast<double>(dark) / static_cast<double>(a.slots.size());
}

// A slot without an edge may still hold a pulse lower than the edges could
// show: its height is read from the samples, the pulse's mean less the dark
// just before it (about 0 for a picture that is truly dark).
void measureDarkSlots(std::vector<LightSlot>* slots, const std::vector<float>& x, double width, double period, int rate) {
  const long n = static_cast<long>(x.size());
  const long lit = std::max(1L, std::lround(width * rate) - 2);
  const long before = std::max(1L, std::min(lit, std::lround((period - width) * rate) / 2));
  for (LightSlot& slot : *slots) {
    if (slot.seen) continue;
    const long at = std::lround(slot.time * rate);
    if (at - before - 1 < 0 || at + 1 + lit > n) continue;
    double on = 0.0, off = 0.0;
    for (long i = at + 1; i < at + 1 + lit; ++i) on += x[static_cast<size_t>(i)];
    for (long i = at - before - 1; i < at - 1; ++i) off += x[static_cast<size_t>(i)];
    slot.amplitude = static_cast<float>(on / static_cast<double>(lit) - off / static_cast<double>(before));
  }
}

LightAnalysis fromEdges(const std::vector<Edge>& edges, float edge, const std::vector<float>& x, int rate) {
  const size_t samples = x.size();
  LightAnalysis a;
  std::vector<Edge> rises;
  std::vector<double> riseTimes;
  for (const Edge& e : edges)
    if (e.rising) {
      rises.push_back(e);
      riseTimes.push_back(e.time);
    }
  const double period = medianPeriod(riseTimes);
  const double seconds = static_cast<double>(samples) / rate;
  if (period > 0.0) {
    size_t regular = 0;
    for (size_t k = 1; k < riseTimes.size(); ++k)
      if (std::fabs(riseTimes[k] - riseTimes[k - 1] - period) < kPeriodTolerance * period) ++regular;
    a.regularShare = static_cast<double>(regular) * period / seconds;
  }
  if (period > 0.0 && a.regularShare >= kRegularShare) {
    a.pulsed = true;
    a.refreshHz = 1.0 / period;
    a.pulses = rises.size();
    // Persistence: from each rise to the fall that follows it within the frame.
    std::vector<double> widths;
    for (size_t k = 0; k + 1 < edges.size(); ++k)
      if (edges[k].rising && !edges[k + 1].rising && edges[k + 1].time - edges[k].time < 0.95 * period)
        widths.push_back(edges[k + 1].time - edges[k].time);
    const double width = widths.empty() ? period : medianOf(widths);
    a.persistenceMs = 1000.0 * width;
    a.pulseWidthSamples = width * rate;
    a.slots = slotsOf(rises, period);
    // The whole train times the refresh better than any one gap.
    if (a.slots.size() > 1)
      a.refreshHz = static_cast<double>(a.slots.size() - 1) / (a.slots.back().time - a.slots.front().time);
    // Pulses too low to show an edge before the first seen or after the
    // last are frames as well: the slots run over the whole recording.
    const double frame = 1.0 / a.refreshHz, end = seconds - width - 2.0 / rate;
    std::vector<LightSlot> lead;
    for (double t = a.slots.front().time - frame; t - frame > 0.0; t -= frame) lead.insert(lead.begin(), LightSlot{t, 0.0f, false, false});
    a.slots.insert(a.slots.begin(), lead.begin(), lead.end());
    for (double t = a.slots.back().time + frame; t < end; t += frame) a.slots.push_back(LightSlot{t, 0.0f, false, false});
    measureDarkSlots(&a.slots, x, width, period, rate);
    a.changes = pulseChanges(a.slots, period, rate, edge);
    a.description = text("a pulse train at %.2f Hz, lit %.2f ms a frame", a.refreshHz, a.persistenceMs) + ", " +
                    std::to_string(a.changes.size()) +
                    (a.changes.size() == 1 ? " brightness change" : " brightness changes");
  } else {
    a.steps = edges.size();
    a.changes = stepChanges(edges, rate);
  }
  return a;
}

float rangeOf(const std::vector<float>& x) {
  const size_t stride = std::max<size_t>(1, x.size() / kSpreadSampleCap);
  std::vector<float> v;
  for (size_t i = 0; i < x.size(); i += stride) v.push_back(x[i]);
  return quantileOf(v, 0.999) - quantileOf(v, 0.001);
}

}  // namespace

LightAnalysis analyseLight(const std::vector<float>& x, int rate) {
  if (x.size() < 16 || rate <= 0) return LightAnalysis{};
  float edge = 0.0f;
  const long span = std::max(2L, std::lround(rate * kEdgeSpanSeconds));
  const std::vector<Edge> edges = findEdges(x, rate, span, &edge);
  LightAnalysis a = fromEdges(edges, edge, x, rate);
  if (a.pulsed && darkShare(a) <= kDarkShare) return a;
  // Pulses lost in the noise: the average over a part of each pulse shows
  // them, timed half way up as before (a centred average keeps the time).
  const long width = std::max(span, std::lround(rate * kSmoothSeconds));
  const std::vector<float> steady = smoothed(x, width);
  float steadyEdge = 0.0f;
  const std::vector<Edge> steadyEdges = findEdges(steady, rate, width, &steadyEdge);
  LightAnalysis b = fromEdges(steadyEdges, steadyEdge, x, rate);
  if (b.pulsed && (!a.pulsed || darkShare(b) < darkShare(a))) return b;
  if (a.pulsed) return a;
  a.description = "no pulse train (a steadily lit display or none): ";
  if (steadyEdge > kHiddenShare * rangeOf(steady))
    a.description = text("no pulse train seen (a steadily lit display, or pulses lower than %.3f hidden by the noise): ",
                         steadyEdge);
  a.description += std::to_string(a.changes.size()) + (a.changes.size() == 1 ? " brightness step" : " brightness steps");
  return a;
}
