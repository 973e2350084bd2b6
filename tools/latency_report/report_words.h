#pragma once
// Wording shared by the judge's findings and the printed report.
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Milliseconds and the like: three decimals.
inline std::string fixed3(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}
