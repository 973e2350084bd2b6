/*
 * Scales a trial's motion departure and its lens's green share to a common 0 to 1 and plots them
 * around the two onsets. The time range is fixed first, then the samples near it are scaled, and
 * levels, curves and onsets are drawn over the axes.
 */
#include "close_up.h"

#include <algorithm>
#include <cmath>

namespace {

// The close-up spans the two onsets and this much more each side.
constexpr double kCloseUpMargin = 0.02;

// The largest departure of the trial's window, at least its threshold.
float departurePeak(const MotionOnset& m) {
  // Starting at the threshold keeps a window that never reaches it from being stretched to full
  // height.
  float peak = m.threshold;
  for (float d : m.departure) peak = std::max(peak, d);
  return peak;
}

}  // namespace

void drawCloseUp(cairo_t* cr, double x, double y, double w, double h, const Analysis& a, const TrialResult& t,
                 const std::string& title, bool labels) {
  const Recording& r = a.recording;
  // Without a green lens the time of frame redLast stands in, and without a timed motion lensTime
  // is also the origin.
  const double lensTime = t.lens.green ? t.photonTime : r.time[t.lens.redLast];
  const double origin = t.timed ? t.motion.time : lensTime;
  const double from = std::min(origin, lensTime) - kCloseUpMargin;
  const double to = std::max(origin, lensTime) + kCloseUpMargin;
  const Chart c{cr, x, y, w, h, from, to, -0.1, 1.1};
  drawAxes(c, title, true, origin);

  const MotionOnset& m = t.motion;
  const float peak = departurePeak(m);
  const float span = t.lens.greenLevel - t.lens.redLevel;
  std::vector<double> times;
  std::vector<float> green, moved;
  for (size_t i = 0; i < r.frames(); ++i) {
    if (r.time[i] < from - kCloseUpMargin || r.time[i] > to + kCloseUpMargin) continue;
    times.push_back(r.time[i]);
    // NaN breaks the curve at dark frames and avoids dividing by a zero span.
    green.push_back(a.lens.colours[i] == LensColour::Dark || span <= 0.0f
                        ? NAN
                        : (a.lens.greenShare[i] - t.lens.redLevel) / span);
    const bool inWindow = i >= m.windowFirst && i < m.windowFirst + m.departure.size();
    // With baseline 2 and peak 10, a departure of 6 plots at 0.5.
    moved.push_back(inWindow && peak > m.baseline ? (m.departure[i - m.windowFirst] - m.baseline) / (peak - m.baseline)
                                                  : NAN);
  }
  drawLevel(c, from, to, 0.5, kPhotonColour);
  if (!m.departure.empty() && peak > m.baseline)
    drawLevel(c, from, to, static_cast<double>((m.threshold - m.baseline) / (peak - m.baseline)), kMotionColour);
  drawSeries(c, times, moved, kMotionColour, 1.5, true);
  drawSeries(c, times, green, kPhotonColour, 1.5, true);
  if (t.timed) drawOnset(c, t.motion.time, kMotionColour, labels ? "motion onset" : "", -2);
  if (t.lens.green) drawOnset(c, t.photonTime, kPhotonColour, labels ? "photon onset" : "", -1);
  // The time range does not take in moveTime, so this mark may fall outside it, where drawOnset
  // skips it.
  if (t.moveTimed) drawOnset(c, t.moveTime, kMoveColour, labels ? "Required Move" : "", -3);
}
