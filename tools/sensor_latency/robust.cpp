#include "robust.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMadToSigma = 1.4826f;

template <typename T>
T middle(std::vector<T>& v) {
  if (v.empty()) return T(0);
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const T upper = v[mid];
  if (v.size() % 2) return upper;
  const T lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / T(2);
}

}  // namespace

double medianOf(std::vector<double> values) { return middle(values); }
float medianOf(std::vector<float> values) { return middle(values); }

float spreadOf(const std::vector<float>& values, float centre) {
  std::vector<float> d(values.size());
  for (size_t i = 0; i < values.size(); ++i) d[i] = std::fabs(values[i] - centre);
  return kMadToSigma * middle(d);
}

float quantileOf(std::vector<float> values, double share) {
  if (values.empty()) return 0.0f;
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}
