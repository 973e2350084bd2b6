#pragma once
// Count, mean, median, standard deviation (of a sample), minimum and maximum.
#include <cstddef>
#include <vector>

struct Summary {
  size_t count = 0;
  double mean = 0.0;
  double median = 0.0;
  double stddev = 0.0;  // with n - 1; 0 for a single value
  double min = 0.0;
  double max = 0.0;
};

Summary summarise(std::vector<double> values);

// The middle value (the upper one of an even count); 0 for none.
float middleValue(std::vector<float> values);
