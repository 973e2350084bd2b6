/*
 * Reduces a set of measurements to its summary figures. The vectors are taken by value because
 * sorting and partial sorting reorder them.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>

Summary summarise(std::vector<double> values) {
  Summary s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  double sum = 0.0;
  for (double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  s.mean = sum / n;
  const size_t mid = values.size() / 2;
  // For 1, 2, 3, 10 the median is (2 + 3) / 2 = 2.5, while the mean is 4.
  s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
  double squares = 0.0;
  for (double v : values) squares += (v - s.mean) * (v - s.mean);
  s.stddev = values.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
  // The same four values have stddev sqrt(50 / 3) = 4.08, so with 3 degrees of freedom this is
  // 3.182 * 4.08 / 2 = 6.5.
  s.ci95 = values.size() > 1 ? studentT95(values.size() - 1) * s.stddev / std::sqrt(n) : 0.0;
  s.min = values.front();
  s.max = values.back();
  return s;
}

float middleValue(std::vector<float> v) {
  if (v.empty()) return 0.0f;
  const size_t mid = v.size() / 2;
  // A partial sort is enough, as only the element at mid must be in its sorted place.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

double studentT95(size_t degrees) {
  static const double kTable[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                  2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                  2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (degrees == 0) degrees = 1;
  if (degrees <= 30) return kTable[degrees - 1];
  // Beyond the table: the normal quantile with the first terms of its expansion in 1/df.
  const double z = 1.959964, d = static_cast<double>(degrees);
  // For 60 degrees: 1.9600 + 0.0395 + 0.0008 = 2.0003.
  return z + (z * z * z + z) / (4.0 * d) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96.0 * d * d);
}
