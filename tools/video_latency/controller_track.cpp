#include "controller_track.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A frame moves at most this many blocks from the one before it.
constexpr int kSearchBlocks = 2;
// The sub-block steps of the fine search.
constexpr int kFineSteps = 16;
// A box-sampled sharp edge matched by interpolating between blocks is off by
// up to about this part of a block.
constexpr double kEdgeErrorBlocks = 0.15;

struct Grid {
  int cols = 0;
  int rows = 0;
  std::vector<double> v;
  double at(int c, int r) const { return v[static_cast<size_t>(r * cols + c)]; }
};

// The mean squared difference between a frame and the rest picture moved by
// (u, v) blocks, over the blocks whose moved rest lies inside the region.
double mismatch(const Grid& rest, const uint16_t* frame, double u, double v) {
  double sum = 0.0;
  size_t n = 0;
  for (int r = 0; r < rest.rows; ++r) {
    const double sy = r - v;
    if (sy < 0.0 || sy > rest.rows - 1) continue;
    const int y0 = std::min(static_cast<int>(sy), rest.rows - 1);
    const int y1 = std::min(y0 + 1, rest.rows - 1);
    const double fy = sy - y0;
    for (int c = 0; c < rest.cols; ++c) {
      const double sx = c - u;
      if (sx < 0.0 || sx > rest.cols - 1) continue;
      const int x0 = std::min(static_cast<int>(sx), rest.cols - 1);
      const int x1 = std::min(x0 + 1, rest.cols - 1);
      const double fx = sx - x0;
      const double top = rest.at(x0, y0) * (1.0 - fx) + rest.at(x1, y0) * fx;
      const double bottom = rest.at(x0, y1) * (1.0 - fx) + rest.at(x1, y1) * fx;
      const double d = frame[r * rest.cols + c] - (top * (1.0 - fy) + bottom * fy);
      sum += d * d;
      ++n;
    }
  }
  return n > 0 ? sum / static_cast<double>(n) : std::numeric_limits<double>::infinity();
}

// The best offset along one axis within +-1 block of *best, to 1/kFineSteps
// of a block, then between steps by a parabola.
void refineAxis(const Grid& rest, const uint16_t* frame, bool alongX, double* u, double* v) {
  double* axis = alongX ? u : v;
  const double centre = *axis;
  std::vector<double> cost(2 * kFineSteps + 1);
  size_t best = 0;
  for (size_t i = 0; i < cost.size(); ++i) {
    *axis = centre + (static_cast<double>(i) - kFineSteps) / kFineSteps;
    cost[i] = mismatch(rest, frame, *u, *v);
    if (cost[i] < cost[best]) best = i;
  }
  double offset = 0.0;
  if (best > 0 && best + 1 < cost.size()) {
    const double a = cost[best - 1], b = cost[best], c = cost[best + 1];
    const double curve = a - 2.0 * b + c;
    if (curve > 0.0) offset = std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
  }
  *axis = centre + (static_cast<double>(best) - kFineSteps + offset) / kFineSteps;
}

}  // namespace

std::vector<Shift> trackController(const Recording& rec, size_t restFirst, size_t restLast, size_t first,
                                   size_t last) {
  Grid rest;
  rest.cols = rec.blockCols;
  rest.rows = rec.blockRows;
  rest.v.assign(rec.blocksPerFrame(), 0.0);
  for (size_t f = restFirst; f <= restLast; ++f)
    for (size_t b = 0; b < rest.v.size(); ++b) rest.v[b] += rec.blocksOf(f)[b];
  for (double& x : rest.v) x /= static_cast<double>(restLast + 1 - restFirst);

  std::vector<Shift> shifts;
  int u0 = 0, v0 = 0;  // the previous frame's shift, whole blocks
  const int reachX = std::max(0, rest.cols / 2), reachY = std::max(0, rest.rows / 2);
  for (size_t f = first; f <= last && f < rec.frames(); ++f) {
    const uint16_t* frame = rec.blocksOf(f);
    double bestCost = std::numeric_limits<double>::infinity();
    int bu = u0, bv = v0;
    for (int dv = -kSearchBlocks; dv <= kSearchBlocks; ++dv)
      for (int du = -kSearchBlocks; du <= kSearchBlocks; ++du) {
        const int u = std::clamp(u0 + du, -reachX, reachX), v = std::clamp(v0 + dv, -reachY, reachY);
        const double c = mismatch(rest, frame, u, v);
        if (c < bestCost) bestCost = c, bu = u, bv = v;
      }
    double u = bu, v = bv;
    for (int pass = 0; pass < 2; ++pass) {
      refineAxis(rest, frame, true, &u, &v);
      if (rest.rows > 1) refineAxis(rest, frame, false, &u, &v);
    }
    u0 = static_cast<int>(std::lround(u));
    v0 = static_cast<int>(std::lround(v));
    shifts.push_back({u * rec.blockSize, v * rec.blockSize});
  }
  return shifts;
}

double trackError(const Recording& rec) { return kEdgeErrorBlocks * rec.blockSize; }

MoveCrossing crossingTime(const std::vector<double>& time, const std::vector<double>& distance, double delay,
                          double exposure, double length, double error) {
  MoveCrossing m;
  size_t k = 1;
  while (k < distance.size() && distance[k] < length) ++k;
  if (k >= distance.size() || distance[k - 1] >= length) return m;
  // Each frame sees the mean position over its exposure: near enough the
  // position at the exposure's middle.
  auto centre = [&](size_t i) { return time[i] + delay + exposure / 2.0; };
  const double t0 = centre(k - 1), t1 = centre(k);
  const double d0 = distance[k - 1], d1 = distance[k];
  const double speed = (d1 - d0) / (t1 - t0);
  if (!(speed > 0.0)) return m;
  const double linear = t0 + (length - d0) / speed;
  // The curve between the two frames: a parabola through a third frame on
  // either side, where it has one, says how far the chord may be off.
  double curve = 0.0;
  for (size_t third : {k >= 2 ? k - 2 : k - 1, k + 1 < distance.size() ? k + 1 : k}) {
    if (third == k - 1 || third == k) continue;
    const double t2 = centre(third), d2 = distance[third];
    // Newton's form through (t0,d0), (t1,d1), (t2,d2), solved near the chord's crossing.
    const double a = ((d2 - d0) / (t2 - t0) - speed) / (t2 - t1);
    double t = linear;
    for (int i = 0; i < 8; ++i) {
      const double value = d0 + speed * (t - t0) + a * (t - t0) * (t - t1) - length;
      const double slope = speed + a * (2.0 * t - t0 - t1);
      if (!(slope > 0.0)) break;
      t -= value / slope;
    }
    if (t >= t0 && t <= t1) curve = std::max(curve, std::fabs(t - linear));
  }
  const double half = error / speed + curve;
  m.found = true;
  m.time = linear;
  m.interval = {std::max(linear - half, t0 - error / speed), std::min(linear + half, t1 + error / speed)};
  if (m.interval.lo > m.interval.hi) m.interval = {linear - half, linear + half};
  return m;
}
