#pragma once
// Count, mean, median, standard deviation (of a sample), the 95% confidence
// interval of the mean (Student's t), minimum and maximum.
#include <cstddef>
#include <vector>

struct Summary {
  size_t count = 0;
  double mean = 0.0;
  double median = 0.0;
  double stddev = 0.0;  // with n - 1; 0 for a single value
  double ci95 = 0.0;     // half-width of the 95% confidence interval of the mean; 0 for fewer than 2 values
  double min = 0.0;
  double max = 0.0;
};

Summary summarise(std::vector<double> values);

// The two-sided 95% quantile of Student's t with this many degrees of freedom (at least 1).
double studentT95(size_t degrees);

// The middle value (the upper one of an even count); 0 for none.
float middleValue(std::vector<float> values);
