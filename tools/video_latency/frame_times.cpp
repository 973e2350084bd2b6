#include "frame_times.h"

#include "shutter.h"

#include <algorithm>
#include <cmath>

namespace {

// Stamps coarser than this part of the frame interval shift the onsets by
// enough to matter.
constexpr double kCoarseShare = 0.05;
// Stamps that round (or cut) steady times lie within this part of a quantum of them.
constexpr double kSteadyResidual = 0.6;
// An interval this much over the usual one holds dropped frames.
constexpr double kDropped = 1.5;

}  // namespace

FrameTiming regulariseTimes(std::vector<double>* time, double quantum) {
  FrameTiming ft;
  ft.quantum = quantum;
  std::vector<double>& t = *time;
  const double median = medianInterval(t);
  if (t.size() < 3 || quantum <= 0.0 || !(median > 0.0) || quantum <= kCoarseShare * median) return ft;
  // The usual interval: the mean of those without a dropped frame.
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i] - t[i - 1] < kDropped * median) sum += t[i] - t[i - 1], ++count;
  if (count == 0) return ft;
  const double usual = sum / static_cast<double>(count);
  // Each frame's place on that rate, and the rate through them (least squares).
  std::vector<double> n(t.size(), 0.0);
  for (size_t i = 1; i < t.size(); ++i) n[i] = n[i - 1] + std::max(1.0, std::round((t[i] - t[i - 1]) / usual));
  double sn = 0.0, st = 0.0, snn = 0.0, snt = 0.0;
  for (size_t i = 0; i < t.size(); ++i) sn += n[i], st += t[i], snn += n[i] * n[i], snt += n[i] * t[i];
  const double m = static_cast<double>(t.size());
  const double slope = (m * snt - sn * st) / (m * snn - sn * sn), start = (st - slope * sn) / m;
  double worst = 0.0;
  for (size_t i = 0; i < t.size(); ++i) worst = std::max(worst, std::fabs(t[i] - (start + slope * n[i])));
  // Stamps that are the frame times exactly (a time base of the frame rate itself) need nothing.
  if (worst < 1e-7) return ft;
  ft.coarse = true;
  if (worst <= kSteadyResidual * quantum) {
    ft.steady = true;
    ft.interval = slope;
    for (size_t i = 0; i < t.size(); ++i) t[i] = start + slope * n[i];
    return ft;
  }
  // Not steady: each stamp lies within a quantum of its frame's time, rounded or cut.
  ft.error = quantum;
  return ft;
}
