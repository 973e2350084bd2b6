#include "movement_lag.h"

#include "controller_track.h"
#include "marker_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The frames followed: from this long before the onset to at most this long after it.
constexpr double kBeforeOnset = 0.05;
constexpr double kMaxFollow = 1.0;
// Both must be at rest again for this long at the end: their travels from rest to rest map one onto the other.
constexpr double kSettledStretch = 0.03;
// At rest: within this part of the travel, or the track's own error.
constexpr double kRestShare = 0.03;
constexpr double kNoiseMultiple = 3.0;
// The lag is followed from this part of the travel to this part.
constexpr double kFirstLevel = 0.05;
constexpr double kLastLevel = 0.95;
// The settled lag: the points from this part of the travel on.
constexpr double kSettledLevel = 0.6;
// The marker's curve is searched on this grid, seconds.
constexpr double kSearchStep = 2e-5;
// A sighting whose darkness differs from the marker's at rest by more than this factor is something else.
constexpr double kMassChange = 1.6;
// Frames in a row that may miss the marker before the curve across them is not trusted.
constexpr double kGapFrames = 2.5;
// At least this part of the frames at rest must show the marker (a flashing display lights some).
constexpr double kMinSeenShare = 0.25;

// The longest interval between samples t (sorted) over [from, to], the ends included.
double longestGap(const std::vector<double>& t, double from, double to) {
  double longest = 0.0, previous = from;
  for (double x : t) {
    if (x <= from) continue;
    longest = std::max(longest, std::min(x, to) - previous);
    previous = x;
    if (x >= to) return longest;
  }
  return std::max(longest, to - previous);
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double spread(const std::vector<double>& v) {
  if (v.size() < 3) return 0.0;
  double s = 0.0, s2 = 0.0;
  for (double x : v) s += x, s2 += x * x;
  const double n = static_cast<double>(v.size());
  return std::sqrt(std::max(0.0, (s2 - s * s / n) / (n - 1.0)));
}

std::string px(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f px", v);
  return text;
}

// The first index of the stretch at the end of v (NaN skipped) that stays within tol of its final level.
size_t settledFrom(const std::vector<double>& v, double level, double tol) {
  size_t from = v.size();
  while (from > 0 && (std::isnan(v[from - 1]) || std::fabs(v[from - 1] - level) <= tol)) --from;
  return from;
}

// A piecewise-linear curve through samples, averaged over a box: the
// box of one display period turns a display's held frames (a staircase)
// into the line through the middles of its steps.
struct BoxedCurve {
  std::vector<double> t, v, integral;  // integral[i]: from t[0] to t[i]
  void build() {
    integral.assign(t.size(), 0.0);
    for (size_t i = 1; i < t.size(); ++i) integral[i] = integral[i - 1] + 0.5 * (v[i] + v[i - 1]) * (t[i] - t[i - 1]);
  }
  double area(double x) const {  // from t[0] to x, the ends held flat beyond the samples
    if (x <= t.front()) return (x - t.front()) * v.front();
    if (x >= t.back()) return integral.back() + (x - t.back()) * v.back();
    const size_t k = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin());
    const double u = x - t[k - 1];
    const double slope = (v[k] - v[k - 1]) / (t[k] - t[k - 1]);
    return integral[k - 1] + u * (v[k - 1] + 0.5 * slope * u);
  }
  double at(double x, double box) const {
    return box > 0.0 ? (area(x + box / 2.0) - area(x - box / 2.0)) / box : area(x);
  }
};

}  // namespace

MovementLag followMovementLag(const Recording& rec, const LagInputs& in) {
  MovementLag out;
  const std::vector<double>& time = rec.time;
  if (rec.lensBlocksPerFrame() == 0 || in.restLast < in.restFirst || in.lastFrame >= rec.frames()) {
    out.problem = "no lens blocks to look for the marker in";
    return out;
  }
  // The marker at rest.
  std::vector<double> restX, restY, restMass;
  for (size_t f = in.restFirst; f <= in.restLast; ++f) {
    const MarkerSighting s = findMarker(rec, f);
    if (s.seen) restX.push_back(s.x), restY.push_back(s.y), restMass.push_back(s.mass);
  }
  const size_t restFrames = in.restLast + 1 - in.restFirst;
  if (restX.size() < 3 || static_cast<double>(restX.size()) < kMinSeenShare * static_cast<double>(restFrames)) {
    out.problem = "the controller's marker was not seen in the lens region (in " + std::to_string(restX.size()) +
                  " of " + std::to_string(restFrames) +
                  " frames at rest): no lag over the movement (give a lens region that holds the marker's path)";
    return out;
  }
  const double mx0 = median(restX), my0 = median(restY), mass0 = median(restMass);

  size_t first = in.restFirst;
  while (first + 1 < rec.frames() && time[first] < in.onset - kBeforeOnset) ++first;
  size_t last = std::max(first, in.lastFrame);
  while (last > first && time[last] > in.onset + kMaxFollow) --last;
  if (last < first + 4) {
    out.problem = "too few frames after the onset to follow the movement";
    return out;
  }
  const std::vector<Shift> shifts = trackController(rec, in.restFirst, in.restLast, first, last);
  const size_t n = shifts.size();
  size_t far = 0;
  for (size_t i = 0; i < n; ++i)
    if (std::hypot(shifts[i].x, shifts[i].y) > std::hypot(shifts[far].x, shifts[far].y)) far = i;
  const double farNorm = std::hypot(shifts[far].x, shifts[far].y);
  if (!(farNorm > 0.0)) {
    out.problem = "the controller's track did not leave its rest";
    return out;
  }
  std::vector<double> c(n), m(n, NAN), mx(n, NAN), my(n, NAN), stillC;
  bool uneven = false;
  for (size_t i = 0; i < n; ++i) {
    c[i] = (shifts[i].x * shifts[far].x + shifts[i].y * shifts[far].y) / farNorm;
    if (time[first + i] < in.onset) stillC.push_back(c[i]);
    const MarkerSighting s = findMarker(rec, first + i);
    // The same marker keeps its size: a patch of another size is something else.
    const bool same = s.seen && s.mass > mass0 / kMassChange && s.mass < mass0 * kMassChange;
    if (same) mx[i] = s.x - mx0, my[i] = s.y - my0;
    uneven = uneven || (same && s.uneven);
  }
  const double noiseC = spread(stillC);
  const double errC = trackError(rec) + kNoiseMultiple * noiseC;

  // Both at rest again at the end: the controller first, then the marker (it follows later).
  const double tolC = std::max(kRestShare * farNorm, errC);
  const size_t fromC = settledFrom(c, median(std::vector<double>(c.end() - std::min<size_t>(n, 8), c.end())), tolC);
  if (fromC >= n || time[last] - time[first + fromC] < kSettledStretch) {
    out.problem = "the controller had not come to rest by the end of the green: its travel is not known";
    return out;
  }
  std::vector<double> endX, endY;
  for (size_t i = fromC; i < n; ++i)
    if (!std::isnan(mx[i])) endX.push_back(mx[i]), endY.push_back(my[i]);
  if (endX.size() < 3) {
    out.problem = "the controller's marker was seen at rest but not once the controller had come to rest again (it "
                  "left the lens region, or the lens was not evenly lit around it: the wall of cubes?)";
    return out;
  }
  const double dx = median(endX), dy = median(endY), markerTravel = std::hypot(dx, dy);
  std::vector<double> restM;
  for (size_t k = 0; k < restX.size(); ++k) restM.push_back(((restX[k] - mx0) * dx + (restY[k] - my0) * dy) / std::max(markerTravel, 1e-9));
  const double noiseM = spread(restM);
  // The box over a display period averages the marker's noise over the frames in it.
  const double framesInBox = std::max(1.0, in.displayPeriod / std::max(in.framePeriod, 1e-6));
  const double errM = markerError(rec, uneven) + kNoiseMultiple * noiseM / std::sqrt(framesInBox);
  if (markerTravel < 2.0 * errM || markerTravel < 0.5 * rec.lensBlockSize) {
    out.problem = "the marker did not move with the controller (" + px(markerTravel) + " in the lens)";
    return out;
  }
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(mx[i])) m[i] = (mx[i] * dx + my[i] * dy) / markerTravel;
  const double tolM = std::max(kRestShare * markerTravel, errM);
  const size_t fromM = settledFrom(m, markerTravel, tolM);
  if (fromM >= n || time[last] - time[first + fromM] < kSettledStretch) {
    out.problem = "the marker had not come to rest by the end of the green: its travel is not known";
    return out;
  }
  // The travels from rest to rest, over the frames where both are at rest again.
  std::vector<double> endC, endM;
  for (size_t i = std::max(fromC, fromM); i < n; ++i) {
    endC.push_back(c[i]);
    if (!std::isnan(m[i])) endM.push_back(m[i]);
  }
  const double travelC = median(endC), travelM = endM.empty() ? markerTravel : median(endM);
  if (!(travelC > 2.0 * errC)) {
    out.problem = "the controller moved too little (" + px(travelC) + ") to follow";
    return out;
  }
  out.uneven = uneven;
  out.controllerTravelPx = travelC;
  out.markerTravelPx = travelM;
  out.markerPerControllerPx = travelM / travelC;
  const double toController = travelC / travelM;

  // Each frame sees the mean over its exposure: its middle.
  BoxedCurve marker;
  std::vector<double> tc(n);
  for (size_t i = 0; i < n; ++i) {
    tc[i] = time[first + i] + in.controllerDelay + in.exposure / 2.0;
    out.frameTime.push_back(tc[i]);
    out.controllerPx.push_back(c[i]);
    out.markerMappedPx.push_back(std::isnan(m[i]) ? NAN : m[i] * toController);
    if (std::isnan(m[i])) continue;
    marker.t.push_back(time[first + i] + in.lensDelay + in.exposure / 2.0);
    marker.v.push_back(m[i] * toController);
  }
  if (marker.t.size() < 4) {
    out.problem = "the marker was seen in too few frames of the push";
    return out;
  }
  marker.build();
  const double box = in.displayPeriod;
  std::vector<double> grid, boxed;
  for (double t = marker.t.front(); t <= marker.t.back() + box; t += kSearchStep) {
    grid.push_back(t);
    boxed.push_back(marker.at(t, box));
  }
  // The steps of a held frame are boxed into a line through their middles, half a frame after they showed.
  const double hold = in.flashing ? 0.0 : in.displayPeriod / 2.0;
  // A short shutter leaves gaps in which a step cannot be placed.
  const double shortest = std::max(0.0, in.exposure - in.exposureSpread);
  const double gaps = std::max(0.0, in.framePeriod - shortest) / 2.0 + (in.flashing ? in.displayPeriod / 2.0 : 0.0);
  const double errMapped = errM * toController;
  // Samples further apart than this leave a stretch where the marker was not
  // seen (a flashing display shows it once a refresh).
  const double maxGap = (in.flashing ? in.displayPeriod : 0.0) + kGapFrames * in.framePeriod;

  size_t from = 0;
  while (from < n && time[first + from] < in.onset) ++from;
  for (size_t i = from; i < n; ++i) {
    const double level = c[i];
    if (level < kFirstLevel * travelC || level > kLastLevel * travelC) continue;
    // The controller's first crossing of this level.
    size_t k = from;
    while (k < n && c[k] < level) ++k;
    if (k == 0 || k >= n || k <= from) continue;
    const double slope = (c[k] - c[k - 1]) / (tc[k] - tc[k - 1]);
    if (!(slope > 0.0)) continue;
    const double timeC = tc[k - 1] + (level - c[k - 1]) / slope;
    // Its speed there, the slower of the chord and the wider one around it.
    double speedC = slope;
    if (k >= 2 && k + 1 < n) {
      const double wide = (c[k + 1] - c[k - 2]) / (tc[k + 1] - tc[k - 2]);
      if (wide > 0.0) speedC = std::min(speedC, wide);
      // The bend of the curve between held frames.
    }
    double bend = 0.0;
    if (k >= 1 && k + 1 < n) {
      const double dt = (tc[k + 1] - tc[k - 1]) / 2.0;
      bend = std::fabs(c[k + 1] - 2.0 * c[k] + c[k - 1]) / (dt * dt);
    }
    // The marker's first crossing of the same level.
    size_t g = 0;
    while (g < grid.size() && boxed[g] < level) ++g;
    if (g == 0 || g >= grid.size()) continue;
    const double timeM = grid[g - 1] + kSearchStep * (level - boxed[g - 1]) / (boxed[g] - boxed[g - 1]);
    // The box must rest on frames that saw the marker: no line drawn across a stretch where it was not seen.
    if (longestGap(marker.t, timeM - box / 2.0 - in.framePeriod, timeM + box / 2.0 + in.framePeriod) > maxGap) {
      ++out.unseen;
      continue;
    }
    const double speedM = (marker.at(timeM + box / 2.0, box) - marker.at(timeM - box / 2.0, box)) / std::max(box, 1e-6);
    if (!(speedM > 0.0)) continue;
    LagPoint p;
    p.time = timeC;
    p.controllerPx = level;
    p.markerMappedPx = marker.at(timeC + hold, box);
    p.markerLensPx = p.markerMappedPx / toController;
    p.lagMs = (timeM - timeC - hold) * 1000.0;
    const double within = errC / speedC + errMapped / speedM + bend * box * box / 8.0 / speedC + gaps;
    p.uncertaintyMs = within * 1000.0;
    out.points.push_back(p);
  }
  if (out.points.size() < 3) {
    out.problem = "too few frames in the push to follow the lag (" + std::to_string(out.points.size()) +
                  (out.unseen > 0 ? ", " + std::to_string(out.unseen) + " left out where the marker was not seen" : "") +
                  ")";
    out.points.clear();
    return out;
  }
  out.found = true;
  double weights = 0.0, sum = 0.0, bound = 0.0;
  const LagPoint* later = nullptr;
  for (const LagPoint& p : out.points) {
    if (p.controllerPx < kSettledLevel * travelC) continue;
    if (later == nullptr) later = &p;
    const double w = 1.0 / std::max(1e-6, p.uncertaintyMs * p.uncertaintyMs);
    weights += w, sum += w * p.lagMs, bound += w * p.uncertaintyMs;
  }
  if (weights > 0.0) {
    out.settled = true;
    out.settledLagMs = sum / weights;
    out.settledUncertaintyMs = bound / weights;
    const LagPoint& end = out.points.back();
    out.easingMs = later->lagMs - end.lagMs;
    out.easing = std::abs(out.easingMs) > later->uncertaintyMs + end.uncertaintyMs;
  }
  return out;
}
