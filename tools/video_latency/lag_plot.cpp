/*
 * Draws the lag charts on cairo pages: an overview that lays the curves of the trials with a lag
 * over each other, and a page for one trial with the displacements above and the lag below. Both
 * only read results already in the trials, turn them into series of times and values, and pass
 * these to the shared chart helpers between startPage and finishPage. Where no lag was found they
 * return true before a page is started, so false can only come from finishPage.
 */
#include "lag_plot.h"

#include "chart.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 640;
constexpr double kLeft = 70.0;
constexpr double kRight = 40.0;
constexpr Colour kMarkerColour = {0.15, 0.15, 0.15};
constexpr Colour kBand = {0.85, 0.55, 0.9};

// Trial colours of the overview, in turn.
constexpr Colour kTrialColours[] = {{0.55, 0.2, 0.65}, {0.1, 0.45, 0.75}, {0.85, 0.45, 0.0}, {0.1, 0.6, 0.3},
                                    {0.75, 0.15, 0.2}, {0.35, 0.35, 0.35}};

}  // namespace

// Goes through the trials twice: first for the ranges that all curves share, then to draw them on
// those axes.
bool writeLagOverview(const Analysis& a, const std::string& path) {
  // The lag limits start at 0 and only widen, so the zero line stays on the chart even when every
  // lag is well above it.
  double t1 = 0.0, lo = 0.0, hi = 0.0;
  size_t curves = 0;
  for (const TrialResult& t : a.trials) {
    if (!t.movementLag.found) continue;
    ++curves;
    for (const LagPoint& p : t.movementLag.points) {
      t1 = std::max(t1, p.time - t.motion.time);
      lo = std::min(lo, p.lagMs), hi = std::max(hi, p.lagMs);
    }
  }
  if (curves == 0) return true;
  const Page page = startPage(kWidth, 480);
  cairo_t* cr = page.cr;
  drawText(cr, kLeft, 28, "lag of the controller's marker over each push (" + std::to_string(curves) + " trials)", 15.0,
           kInk, true);
  // The 120 px taken off the right hold the trial labels, which leaves a plot 770 px wide. The
  // small margins keep the ranges from being empty when there is a single point.
  const Chart c{cr, kLeft, 70, kWidth - kLeft - kRight - 120, 340, 0.0, t1 + 0.01, lo - 2.0, hi + 2.0};
  drawAxes(c, "lag (ms) at equal displacement, ms from each trial's motion onset", true, 0.0);
  size_t k = 0;
  for (const TrialResult& t : a.trials) {
    if (!t.movementLag.found) continue;
    // k counts the curves drawn, not the trials, so a trial without a lag uses up neither a colour
    // nor a label row. The seventh curve gets the first colour again.
    const Colour colour = kTrialColours[k % (sizeof kTrialColours / sizeof kTrialColours[0])];
    std::vector<double> times;
    std::vector<float> lags;
    for (const LagPoint& p : t.movementLag.points)
      times.push_back(p.time - t.motion.time), lags.push_back(static_cast<float>(p.lagMs));
    drawSeries(c, times, lags, colour, 1.5, true);
    drawText(cr, c.x + c.w + 12, c.y + 14 + 16.0 * static_cast<double>(k), "trial " + std::to_string(t.number), 12.0,
             colour, true);
    ++k;
  }
  drawText(cr, kLeft, 460, "each trial's +- is in its lag<N>.png and in lag.csv", 11.0, kInk);
  return finishPage(page, path);
}

// A found lag must have at least one point and one frame time, as their first and last entries are
// read directly; controllerPx and markerMappedPx must be as long as frameTime.
bool writeLagPlot(const TrialResult& t, double pxPerMm, const std::string& path) {
  const MovementLag& l = t.movementLag;
  if (!l.found) return true;
  const Page page = startPage(kWidth, kHeight);
  cairo_t* cr = page.cr;
  std::string title = "trial " + std::to_string(t.number) + ": lag of the controller's marker in the lens, " +
                      formatted("from %.1f", l.points.front().lagMs) + formatted(" +- %.1f ms", l.points.front().uncertaintyMs);
  if (l.settled)
    title += formatted(" to %.1f", l.settledLagMs) + formatted(" +- %.1f ms settled", l.settledUncertaintyMs);
  drawText(cr, kLeft, 28, title, 15.0, kInk, true);

  const double origin = t.motion.time;
  // Both charts use this one time range, so a moment lies at the same x in each. It begins at the
  // first followed frame if that precedes the onset, and ends 40 ms after the last point.
  const double from = std::min(origin, l.frameTime.front()), to = l.points.back().time + 0.04;
  // Top: both displacements, in mm where scaled.
  const double unit = pxPerMm > 0.0 ? 1.0 / pxPerMm : 1.0;
  // The marker is already mapped to the controller's pixels, so one unit serves both: at 5 px per
  // mm, 40 px are drawn as 8 mm. Without a scale the factor is 1 and the values stay in pixels.
  std::vector<float> controller, marker;
  double top = 0.0;
  for (size_t i = 0; i < l.frameTime.size(); ++i) {
    controller.push_back(static_cast<float>(l.controllerPx[i] * unit));
    marker.push_back(static_cast<float>(l.markerMappedPx[i] * unit));
    top = std::max(top, l.controllerPx[i] * unit);
  }
  const Chart moved{cr, kLeft, 70, kWidth - kLeft - kRight, 220, from, to, -0.05 * top, 1.1 * top};
  drawAxes(moved, pxPerMm > 0.0 ? "displacement (mm), ms from the motion onset"
                                : "displacement (px of the controller's motion), ms from the motion onset",
           true, origin);
  drawSeries(moved, l.frameTime, controller, kMotionColour, 1.5, true);
  drawSeries(moved, l.frameTime, marker, kMarkerColour, 1.5, true);
  drawOnset(moved, t.motion.time, kMotionColour, "motion onset", -1);
  if (t.lens.green) drawOnset(moved, t.photonTime, kPhotonColour, "photon onset", -2);

  // Bottom: the lag at each moment, its +- as a band.
  double lo = 0.0, hi = 0.0;
  // The range has to hold the band's edges, not just the curve: a lag of 30 ms +- 4 needs 34, and
  // the chart adds 2 more.
  for (const LagPoint& p : l.points) {
    lo = std::min(lo, p.lagMs - p.uncertaintyMs);
    hi = std::max(hi, p.lagMs + p.uncertaintyMs);
  }
  const Chart lag{cr, kLeft, 350, kWidth - kLeft - kRight, 220, from, to, lo - 2.0, hi + 2.0};
  drawAxes(lag, "lag (ms) at equal displacement, with its +-", true, origin);
  // The clip holds for the band alone. Without the restore it would also cut off the captions
  // below, which lie outside this rectangle.
  cairo_save(cr);
  cairo_rectangle(cr, lag.x, lag.y, lag.w, lag.h);
  cairo_clip(cr);
  setColour(cr, kBand);
  // The upper edge runs left to right and the lower one back again, so the path closes into a
  // single outline. Two edges in the same direction would cross.
  for (size_t i = 0; i < l.points.size(); ++i) {
    const LagPoint& p = l.points[i];
    const double x = chartX(lag, p.time);
    i == 0 ? cairo_move_to(cr, x, chartY(lag, p.lagMs + p.uncertaintyMs))
           : cairo_line_to(cr, x, chartY(lag, p.lagMs + p.uncertaintyMs));
  }
  for (size_t i = l.points.size(); i-- > 0;)
    cairo_line_to(cr, chartX(lag, l.points[i].time), chartY(lag, l.points[i].lagMs - l.points[i].uncertaintyMs));
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
  std::vector<double> times;
  std::vector<float> lags;
  for (const LagPoint& p : l.points) times.push_back(p.time), lags.push_back(static_cast<float>(p.lagMs));
  // Drawn after the band, which would otherwise cover it.
  drawSeries(lag, times, lags, kMoveColour, 1.5, true);
  if (t.timed) drawLevel(lag, from, to, t.latencyMs, kPhotonColour);
  if (l.settled) drawLevel(lag, from, to, l.settledLagMs, kMoveColour);
  // The factor printed is the inverse of the stored ratio: 0.5 marker px per controller px shows
  // as x 2.000.
  drawText(cr, kLeft, kHeight - 36,
           "top: orange the controller (its own pattern), black its marker in the lens mapped onto it "
           "(x " + formatted("%.3f", 1.0 / l.markerPerControllerPx) + ")",
           11.0, kInk);
  drawText(cr, kLeft, kHeight - 20,
           "bottom: purple the lag (band: +-), dashed green the latency from the motion onset, dashed purple the "
           "settled lag",
           11.0, kInk);
  return finishPage(page, path);
}
