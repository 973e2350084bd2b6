#pragma once
// Robust location and spread of a set of samples.
#include <cstddef>
#include <vector>

// The middle value (mean of the middle two for an even count); 0 for none.
double medianOf(std::vector<double> values);
float medianOf(std::vector<float> values);
// Median absolute deviation from `centre`, scaled by 1.4826 to estimate a
// normal distribution's standard deviation.
float spreadOf(const std::vector<float>& values, float centre);
// The value below which `share` (0..1) of the values lie.
float quantileOf(std::vector<float> values, double share);
