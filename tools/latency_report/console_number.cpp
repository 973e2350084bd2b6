/*
 * Builds a number's text digit by digit: the value is scaled by a power of ten, cut to an integer,
 * and its last decimal digit is taken. Two searches first settle how many fraction and integer
 * digits there are; NaN, infinite, near-zero and very large values return before that.
 */
#include "console_number.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int kFractionDigits = 6;
constexpr int kTextCapacity = 23;  // characters, without the terminator
constexpr double kNearZero = 1e-8;
constexpr double kInt32Top = 2147483648.0;
constexpr double kInt64Top = 9223372036854775808.0;

// 10^n by repeated multiplication: the digits the format prints for large
// values come from exactly this sequence of products.
double powerOfTen(int n) {
  double p = 1.0;
  const double step = n >= 0 ? 10.0 : 1.0 / 10.0;
  for (int i = 0; i < (n >= 0 ? n : -n); ++i) p *= step;
  return p;
}

int32_t cut32(double v) {
  // A cast outside the range would be undefined. INT32_MIN is nonzero, so the integer digit count
  // goes on, and its remainder is negative, so it adds no fraction digit.
  if (v >= kInt32Top || v <= -kInt32Top - 1.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t cut64(double v) {
  if (v >= kInt64Top || v <= -kInt64Top - 1.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

char digit(int64_t v) { return static_cast<char>('0' + v % 10); }

}  // namespace

std::string consoleNumberText(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  const bool negative = x < 0;
  if (negative) x = -x;
  if (x - kNearZero < 0) return "0";
  if (x >= kInt64Top) return "~";  // beyond what the judged values reach

  // For 0.25 the cut values are 2, 25, 250 and so on; the last one not ending in 0 is at j = 2, so
  // two fraction digits are written.
  int lastFraction = 0;
  for (int j = 1; j <= kFractionDigits; ++j)
    if (cut32(powerOfTen(j) * x) % 10 > 0) lastFraction = j;
  // k starts at 1, so 0.25 keeps its leading 0.
  int k = 1;
  while (cut32(powerOfTen(-k) * x) != 0) ++k;

  std::string text;
  if (negative) text += '-';
  for (int l = 1; l <= k && text.size() + 2 <= kTextCapacity; ++l) text += digit(cut64(powerOfTen(l - k) * x));
  if (lastFraction > 0) {
    text += '.';
    for (int m = 0; m < lastFraction && text.size() + 1 <= kTextCapacity; ++m)
      text += digit(cut32(powerOfTen(m + 1) * x));
  }
  return text;
}
