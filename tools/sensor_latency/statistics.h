#pragma once
// The latencies of the measured trials summed up, with a bootstrap 95%
// confidence interval of their mean.
#include <cstddef>
#include <vector>

struct LatencySummary {
  size_t count = 0;
  double mean = 0.0, median = 0.0;
  double stddev = 0.0;  // of a sample (n - 1); 0 for one value
  double min = 0.0, max = 0.0;
  double ciLow = 0.0, ciHigh = 0.0;
};

// Deterministic: the resampling uses a fixed seed.
LatencySummary summariseLatencies(const std::vector<double>& values);
