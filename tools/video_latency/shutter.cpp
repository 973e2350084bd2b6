/*
 * Supplies the candidate exposures, the joined intervals and the typical frame spacing that onset
 * timing needs.
 */
#include "shutter.h"

#include <algorithm>

std::vector<double> Shutter::exposures() const {
  if (exposureGiven) return {exposure};
  return {0.0, period / 2.0, period};
}

Interval unite(Interval a, Interval b) { return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; }

double medianInterval(const std::vector<double>& time) {
  if (time.size() < 2) return 0.0;
  std::vector<double> d;
  for (size_t i = 1; i < time.size(); ++i) d.push_back(time[i] - time[i - 1]);
  const size_t mid = d.size() / 2;
  // An even count gives the upper middle: 0.03 and 0.04 give 0.04.
  std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(mid), d.end());
  return d[mid];
}
