#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kResamples = 4000;
constexpr uint64_t kSeed = 0x5eed1a7e2c0ffeeULL;

uint64_t nextRandom(uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

LatencySummary summariseLatencies(const std::vector<double>& input) {
  LatencySummary s;
  s.count = input.size();
  if (input.empty()) return s;
  std::vector<double> v = input;
  std::sort(v.begin(), v.end());
  const double n = static_cast<double>(v.size());
  double sum = 0.0;
  for (double x : v) sum += x;
  s.mean = sum / n;
  const size_t mid = v.size() / 2;
  s.median = v.size() % 2 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
  double squares = 0.0;
  for (double x : v) squares += (x - s.mean) * (x - s.mean);
  s.stddev = v.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
  s.min = v.front();
  s.max = v.back();
  std::vector<double> means(kResamples);
  uint64_t state = kSeed;
  for (double& m : means) {
    double total = 0.0;
    for (size_t i = 0; i < v.size(); ++i) total += input[nextRandom(state) % input.size()];
    m = total / n;
  }
  std::sort(means.begin(), means.end());
  s.ciLow = means[static_cast<size_t>(0.025 * kResamples)];
  s.ciHigh = means[static_cast<size_t>(0.975 * kResamples) - 1];
  return s;
}
