/*
 * Draws two pictures from a finished analysis: a page of trial rows with light and motion traces,
 * and a histogram of the averaged latencies. Each function starts a page, draws on its cairo
 * context and returns what finishPage reports; both take their title and figures from the same two
 * helpers. The trial rows share one time scale, set from the longest measured latency and counted
 * from each row's own origin, so latencies can be compared down the page. Heights are scaled for
 * each trace separately and cannot be compared between rows.
 */
#include "pictures.h"

#include "drawing.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

constexpr int kWidth = 1400;
constexpr double kLeft = 150.0, kRight = 30.0, kTop = 70.0;
constexpr double kRowHeight = 96.0, kRowGap = 10.0;
constexpr size_t kMaxRows = 24;
constexpr double kBeforeMs = 15.0;  // shown before each motion onset
constexpr double kAfterMs = 25.0;   // shown after the latest photon onset

// With 12 trials of which 9 entered the summary, the title reads "9 averaged of 12" if a measured
// one was left out, and "9 measured of 12" if the other three were not measured at all.
std::string heading(const Analysis& a) {
  // Trials measured but left out of the summary would hide in "measured".
  const bool leftOut = std::any_of(a.trials.begin(), a.trials.end(),
                                   [](const Trial& t) { return t.kind == TrialKind::Measured && !t.averaged; });
  return std::filesystem::path(a.sound.path).filename().string() + ": " + std::to_string(a.summary.count) +
         (leftOut ? " averaged of " : " measured of ") + std::to_string(a.trials.size());
}

// Returns an empty text when no trial was counted, so callers need not look at figures that mean
// nothing.
std::string figures(const Analysis& a) {
  const LatencySummary& s = a.summary;
  if (!s.count) return "";
  // One latency has no spread and no interval for its mean.
  if (s.count == 1) return formatted("%.2f ms (one trial: no spread, no confidence interval)", s.mean);
  return formatted("mean %.2f ms", s.mean) + formatted(" (95%% CI %.2f", s.ciLow) + formatted(" to %.2f)", s.ciHigh) +
         formatted(", median %.2f", s.median) + formatted(", sd %.2f", s.stddev) + formatted(", min %.2f", s.min) +
         formatted(", max %.2f ms", s.max);
}

// Lowest and highest sample of a span, for scaling a row.
std::pair<float, float> rangeOf(const std::vector<float>& x, long a, long b) {
  // A row near either end of the recording can reach past it. The start is clamped first and then
  // serves as the lower limit for the end, so the span never runs backwards: -300 to 500 becomes 0
  // to 500.
  a = std::clamp(a, 0L, static_cast<long>(x.size()));
  b = std::clamp(b, a, static_cast<long>(x.size()));
  // An empty span has no lowest or highest sample to dereference, so it gets an arbitrary range of
  // nonzero height.
  if (a == b) return {0.0f, 1.0f};
  const auto [lo, hi] = std::minmax_element(x.begin() + a, x.begin() + b);
  // Samples from -0.2 to 0.8 give a range of -0.25 to 0.85. The small floor gives a silent trace a
  // nonzero height too, so that scaling by it does not divide by zero.
  const float pad = 0.05f * std::max(*hi - *lo, 1e-6f);
  return {*lo - pad, *hi + pad};
}

}  // namespace

// The light and motion channels must both be set, counted from 1, because they index the sound's
// channels directly.
bool writeTrialPlot(const Analysis& a, const std::string& path) {
  const size_t rows = std::min(a.trials.size(), kMaxRows);
  // Without trials the page still has room for one row. With the full 24 rows it is 70 + 24 * 106
  // + 70 = 2684 pixels high.
  const int height = static_cast<int>(kTop + static_cast<double>(std::max<size_t>(rows, 1)) * (kRowHeight + kRowGap) + 70.0);
  Page page = startPage(kWidth, height);
  cairo_t* cr = page.cr;
  drawText(cr, 20, 28, heading(a) + (a.summary.count ? ": " + figures(a) : ""), 16, kText, true);
  std::string sub = "light: channel " + std::to_string(a.light) + " (blue), motion: channel " + std::to_string(a.motion) +
                    " (orange); orange line: motion onset, green line: photon onset; ms from each motion onset";
  if (a.trials.size() > rows) sub += "; the first " + std::to_string(rows) + " trials of " + std::to_string(a.trials.size());
  drawText(cr, 20, 50, sub, 12, kText);

  // Taken over all trials, including those beyond the last row drawn. If none was measured, the
  // longest latency allowed sets the scale.
  double latest = 0.0;
  for (const Trial& t : a.trials)
    if (t.kind == TrialKind::Measured) latest = std::max(latest, t.latencyMs);
  if (latest <= 0.0) latest = a.maxLatencyMs;
  // A longest latency of 45 ms gives an axis from -15 to 70 ms.
  const double t0 = -kBeforeMs, t1 = latest + kAfterMs;
  const double w = kWidth - kLeft - kRight;
  const double rate = a.sound.sampleRate;
  const auto& light = a.sound.channels[static_cast<size_t>(a.light - 1)];
  const auto& motion = a.sound.channels[static_cast<size_t>(a.motion - 1)];
  auto xOf = [&](double ms) { return kLeft + (ms - t0) / (t1 - t0) * w; };

  for (size_t r = 0; r < rows; ++r) {
    const Trial& t = a.trials[r];
    const double y = kTop + static_cast<double>(r) * (kRowHeight + kRowGap);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_rectangle(cr, kLeft, y, w, kRowHeight);
    cairo_fill(cr);
    // A row without a motion onset is lined up on its photon onset, then on its cue. A negative
    // cue time counts as no cue, and the row then starts from the beginning of the recording.
    const double origin = t.hasMotion ? t.motion : (t.hasPhoton ? t.photon : (t.cue >= 0 ? t.cue : 0.0));
    // In samples, and fractional so that traces line up with the onset lines: 85 ms at 48000 Hz is
    // 4080 samples. The start can be negative for an early trial. Whole sample numbers are used
    // only for finding the range.
    const double first = (origin + t0 / 1000.0) * rate, count = (t1 - t0) / 1000.0 * rate;
    const long fa = static_cast<long>(first), fb = static_cast<long>(first + count);
    const auto [llo, lhi] = rangeOf(light, fa, fb);
    const auto [mlo, mhi] = rangeOf(motion, fa, fb);
    // Light takes the upper half of the row and motion the lower, each with a margin of 2 pixels.
    const double half = kRowHeight / 2.0;
    drawTrace(cr, light, first, count, kLeft, y + 2, w, half - 4, llo, lhi, kLightInk);
    drawTrace(cr, motion, first, count, kLeft, y + half + 2, w, half - 4, mlo, mhi, kMotionInk);
    const Colour tag = t.kind == TrialKind::Measured ? kText : kFalseInk;
    drawText(cr, 12, y + 22, "#" + std::to_string(t.number), 14, tag, true);
    if (t.kind == TrialKind::Measured) {
      drawText(cr, 12, y + 42, formatted("%.2f ms", t.latencyMs), 13, kText);
      drawText(cr, 12, y + 60, formatted("+- %.2f", t.uncertaintyMs), 11, kText);
    } else {
      drawText(cr, 12, y + 42, trialKindName(t.kind), 12, kFalseInk);
    }
    // Both remarks use the same spot, so being left out of the average takes precedence over
    // having a note.
    if (t.kind == TrialKind::Measured && !t.averaged)
      drawText(cr, 12, y + 78, "not averaged", 10, kFalseInk);
    else if (!t.note.empty() && t.kind == TrialKind::Measured)
      drawText(cr, 12, y + 78, "see note", 10, kFalseInk);
    if (t.hasMotion) line(cr, xOf(0.0), y, xOf(0.0), y + kRowHeight, kMotionInk, 1.5);
    if (t.hasPhoton) {
      const double ms = 1000.0 * (t.photon - origin);
      // Outside the axis the line would land on the labels or off the page, so it is left out.
      if (ms >= t0 && ms <= t1) line(cr, xOf(ms), y, xOf(ms), y + kRowHeight, kPhotonInk, 1.5);
    }
  }
  // The shared axis under the rows.
  const double axisY = kTop + static_cast<double>(std::max<size_t>(rows, 1)) * (kRowHeight + kRowGap) + 4;
  const double span = t1 - t0;
  double step = 1.0;
  // Picks the smallest step that divides the span into at most 16 parts. For 85 ms, a step of 5
  // gives 17 and is too fine, so 10 is taken.
  for (double s : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0})
    if (span / s <= 16) {
      step = s;
      break;
    }
  // Starts at the first multiple of the step inside the axis, so that zero gets a tick: from -15
  // with a step of 10, the first is -10.
  for (double ms = std::ceil(t0 / step) * step; ms <= t1; ms += step) {
    line(cr, xOf(ms), axisY, xOf(ms), axisY + 6, kText, 1.0);
    drawText(cr, xOf(ms) - 10, axisY + 20, formatted("%.0f", ms), 11, kText);
  }
  drawText(cr, kLeft + w / 2 - 80, axisY + 40, "ms from the motion onset", 12, kText);
  return finishPage(page, path);
}

bool writeHistogram(const Analysis& a, const std::string& path) {
  constexpr int kW = 900, kH = 520;
  constexpr double x0 = 70, y0 = 70, w = 790, h = 370;
  Page page = startPage(kW, kH);
  cairo_t* cr = page.cr;
  drawText(cr, 20, 26, heading(a), 15, kText, true);
  drawText(cr, 20, 48, figures(a), 13, kText);
  std::vector<double> v;
  // Only averaged trials are counted, so the bars show the same latencies as the mean and interval
  // drawn over them.
  for (const Trial& t : a.trials)
    if (t.kind == TrialKind::Measured && t.averaged) v.push_back(t.latencyMs);
  // Without such a trial there is no range to divide into bins; the page is finished with just its
  // title.
  if (v.empty()) return finishPage(page, path);
  const LatencySummary& s = a.summary;
  // The margin of at least 1 ms on each side keeps the range from being empty when all latencies
  // are equal: 42.0 alone gives 41 to 43.
  double lo = std::floor(s.min) - 1.0, hi = std::ceil(s.max) + 1.0;
  // Twice the square root of the number of trials: 100 trials give 20 bins, while 9 would give 6
  // and are raised to 10.
  const int bins = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(v.size())) * 2.0), 10, 60);
  std::vector<int> counts(static_cast<size_t>(bins), 0);
  // From 40 to 50 ms in 10 bins, 43.7 ms falls into bin 3. The clamp keeps the index inside the
  // array whatever the rounding does.
  for (double x : v)
    counts[static_cast<size_t>(std::clamp(static_cast<int>((x - lo) / (hi - lo) * bins), 0, bins - 1))]++;
  const int top = std::max(1, *std::max_element(counts.begin(), counts.end()));
  auto xOf = [&](double ms) { return x0 + (ms - lo) / (hi - lo) * w; };
  // The confidence interval of the mean as a band behind the bars.
  if (s.count > 1) {
    cairo_set_source_rgb(cr, 0.85, 0.92, 1.0);
    // At least one pixel wide, so that a very narrow interval can still be seen.
    cairo_rectangle(cr, xOf(s.ciLow), y0, std::max(1.0, xOf(s.ciHigh) - xOf(s.ciLow)), h);
    cairo_fill(cr);
  }
  for (int b = 0; b < bins; ++b) {
    const double bx = x0 + w * b / bins, bw = w / bins;
    // The fullest bin takes the whole height of 370 pixels; with 8 trials there, a bin of 2 is
    // 92.5 high.
    const double bh = h * counts[static_cast<size_t>(b)] / top;
    setColour(cr, kLightInk);
    // Cairo's y grows downwards, so a bar starts at its top and reaches down to the baseline.
    cairo_rectangle(cr, bx + 1, y0 + h - bh, bw - 2, bh);
    cairo_fill(cr);
  }
  // Mean and median come after the bars, which would otherwise cover them.
  line(cr, xOf(s.mean), y0, xOf(s.mean), y0 + h, kText, 1.5);
  line(cr, xOf(s.median), y0, xOf(s.median), y0 + h, kPhotonInk, 1.5, true);
  line(cr, x0, y0 + h, x0 + w, y0 + h, kText, 1.0);
  // Nine ticks split the range into eight equal parts, wherever they fall: 40 to 48 ms gives one
  // per millisecond, other ranges give fractions.
  for (int k = 0; k <= 8; ++k) {
    const double ms = lo + (hi - lo) * k / 8;
    line(cr, xOf(ms), y0 + h, xOf(ms), y0 + h + 5, kText, 1.0);
    drawText(cr, xOf(ms) - 14, y0 + h + 20, formatted("%.1f", ms), 11, kText);
  }
  drawText(cr, x0, y0 + h + 42,
           std::string("latency (ms); black: mean, green dashed: median") +
               (s.count > 1 ? ", blue band: 95% CI of the mean" : "") + "; bars: trials per bin (top " +
               std::to_string(top) + ")",
           12, kText);
  return finishPage(page, path);
}
