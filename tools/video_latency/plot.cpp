/*
 * Draws one page that sums up a finished analysis: a strip of the filmed lens colour, a chart of
 * the lens's green share, a chart of the controller's departure from rest, and a row of close-ups
 * of the first trials. The strip and both charts are given the same left edge, width and time
 * span, so a moment lies at the same x in each. Per-frame values come from the recording and the
 * lens analysis, while departures, thresholds and onsets come from the trials; nothing is measured
 * again here.
 */
#include "plot.h"

#include "chart.h"
#include "close_up.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

// "#N". Built with formatted() rather than "#" + std::to_string(n): GCC 12
// warns falsely (-Wrestrict) on that expression when it is inlined at -O3.
std::string trialName(int number) { return formatted("#%.0f", number); }

constexpr int kWidth = 1400;
constexpr int kHeight = 860;
// Close-ups of at most this many trials fit under the timeline.
constexpr size_t kCloseUps = 8;
// These margins leave 1400 - 70 - 40 = 1290 pixels for the charts and for the row of close-ups.
constexpr double kLeft = 70.0;
constexpr double kRight = 40.0;
constexpr double kStripTop = 62.0;
constexpr double kStripHeight = 22.0;

// The lens colour as the camera saw it: each pixel column shows the frame
// shown at its time.
void drawLensStrip(cairo_t* cr, const Chart& c, const Analysis& a) {
  const Recording& r = a.recording;
  drawText(cr, c.x, kStripTop - 6, "lens colour as filmed", 13.0, kInk, true);
  // Kept across columns: the time only grows from left to right, so the search goes on from the
  // last frame found instead of starting over.
  size_t frame = 0;
  for (int column = 0; column < static_cast<int>(c.w); ++column) {
    // The time at the middle of the column: with 1290 columns over 12.9 s, column 0 stands for
    // 0.005 s after the start.
    const double t = c.t0 + (column + 0.5) / c.w * (c.t1 - c.t0);
    while (frame + 1 < r.frames() && r.time[frame + 1] <= t) ++frame;
    const Linear& l = r.lensLight[frame];
    cairo_set_source_rgb(cr, codeFromLinear(l[0]) / 255.0, codeFromLinear(l[1]) / 255.0, codeFromLinear(l[2]) / 255.0);
    cairo_rectangle(cr, c.x + column, kStripTop, 1.0, kStripHeight);
    cairo_fill(cr);
  }
  setColour(cr, kInk);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, c.x, kStripTop, c.w, kStripHeight);
  cairo_stroke(cr);
}

}  // namespace

// Returns false without drawing when there are fewer than two frames; otherwise the result is that
// of finishing the page at the given path.
bool writeOverviewPlot(const Analysis& a, const std::string& path) {
  const Recording& r = a.recording;
  if (r.frames() < 2) return false;
  const Page page = startPage(kWidth, kHeight);
  cairo_t* cr = page.cr;

  // The span is kept to at least 1 ms, as times are divided by it or scaled to it.
  const double t0 = r.time.front(), t1 = std::max(r.time.back(), t0 + 1e-3);
  const double plotW = kWidth - kLeft - kRight;
  const Summary& s = a.summary;
  std::string title = std::filesystem::path(r.path).filename().string() + ": " + std::to_string(s.count) + " of " +
                      std::to_string(a.trials.size()) + " trials measured";
  // With no measured trial the title stops at the counts; the confidence interval needs at least
  // two.
  if (s.count > 0)
    title += formatted(", latency mean %.2f ms", s.mean) +
             (s.count > 1 ? formatted(" (95%% CI +-%.2f)", s.ci95) : std::string()) +
             formatted(", median %.2f ms", s.median) +
             formatted(", min %.2f", s.min) + formatted(", max %.2f ms", s.max);
  drawText(cr, kLeft, 26, title, 16.0, kInk, true);

  const Chart strip{cr, kLeft, kStripTop, plotW, kStripHeight, t0, t1, 0.0, 1.0};
  drawLensStrip(cr, strip, a);

  const Chart lens{cr, kLeft, 118.0, plotW, 190.0, t0, t1, -0.05, 1.05};
  drawAxes(lens, "lens: green share G/(R+G) of the lit lens (0 red, 1 green)");
  // Frames with a dark lens stay NaN, since a share of green means nothing without light.
  std::vector<float> share(r.frames(), NAN);
  for (size_t i = 0; i < r.frames(); ++i)
    if (a.lens.colours[i] != LensColour::Dark) share[i] = a.lens.greenShare[i];
  drawSeries(lens, r.time, share, kLensLine, 1.2);

  // Starting from 1 keeps the chart's scale from collapsing when departures are tiny or there are
  // no trials; the axis then ends at 1.1.
  float top = 1.0f;
  std::vector<float> departure(r.frames(), NAN);
  for (const TrialResult& t : a.trials)
    for (size_t i = 0; i < t.motion.departure.size(); ++i) {
      // A departure's index counts from its trial's first window frame, so it is moved to the
      // video's frame numbers. Where windows overlap, the later trial's value stands.
      departure[t.motion.windowFirst + i] = t.motion.departure[i];
      top = std::max(top, t.motion.departure[i]);
    }
  const Chart motion{cr, kLeft, 360.0, plotW, 190.0, t0, t1, 0.0, static_cast<double>(top) * 1.1};
  drawAxes(motion, "controller: departure from its rest picture (mean difference of linear light, 1/255), "
                   "dashed: threshold");
  drawSeries(motion, r.time, departure, kMotionColour, 1.2);

  for (const TrialResult& t : a.trials) {
    const std::string name = trialName(t.number);
    if (t.lens.green) {
      drawOnset(lens, t.photonTime, kPhotonColour, name, 0);
      drawOnset(motion, t.photonTime, kPhotonColour, "", 0);
    } else {
      // Without a green onset there is no photon time to mark, so the label goes at the last red
      // frame, in grey.
      drawOnset(lens, r.time[t.lens.redLast], {0.5, 0.5, 0.5}, name + " no green", 0);
    }
    if (!t.motion.departure.empty())
      drawLevel(motion, r.time[t.motion.windowFirst], r.time[t.motion.windowFirst + t.motion.departure.size() - 1],
                static_cast<double>(t.motion.threshold), kMotionColour);
    if (t.measured) {
      drawOnset(motion, t.motion.time, kMotionColour, name + formatted(" %.1f ms", t.latencyMs), t.number % 2);
      drawOnset(lens, t.motion.time, kMotionColour, "", 0);
    } else if (t.lens.green) {
      drawOnset(motion, t.photonTime, {0.5, 0.5, 0.5}, name + " not measured", t.number % 2);
    }
  }
  // A close-up of each trial, so that every detection can be checked here.
  const size_t shown = std::min(a.trials.size(), kCloseUps);
  const double gap = 40.0;
  // Room for at least three, so that one or two trials are not stretched over the page: a single
  // close-up is 1290 / 3 = 430 pixels wide, eight are (1290 - 7 * 40) / 8 = 126.25 each.
  const double columns = static_cast<double>(std::max<size_t>(shown, 3));
  // The test for zero also keeps the unsigned shown - 1 from wrapping round.
  const double cw = shown ? (plotW - gap * static_cast<double>(shown - 1)) / columns : 0.0;
  for (size_t i = 0; i < shown; ++i) {
    const TrialResult& t = a.trials[i];
    const std::string name =
        trialName(t.number) + (t.measured ? formatted(": %.2f", t.latencyMs) + formatted(" +- %.2f ms", t.uncertaintyMs)
                               : ": not averaged");
    drawCloseUp(cr, kLeft + static_cast<double>(i) * (cw + gap), 620.0, cw, 150.0, a, t, name, false);
  }

  drawText(cr, kLeft, kHeight - 30,
           "orange: motion onset (the controller leaves its rest)   green: photon onset (the lens is half way from red "
           "to green)   below: each trial close up, ms from its motion onset   trial<N>.png: its frames",
           12.0, kInk);

  return finishPage(page, path);
}
