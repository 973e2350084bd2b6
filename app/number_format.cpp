#include "app/number_format.h"

namespace {

constexpr double kTwoPow31 = 2147483648.0;
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kNearZero = 1e-8;
constexpr uint32_t kFractionDigits = 6;
constexpr uint32_t kLastTextPosition = kNumberTextSize - 1;

// Truncation toward zero; anything that does not fit (and NaN) gives the
// most negative value, so its digit reads as "rem 10 = -8".
int32_t trunc32(double v) {
  if (!(v < kTwoPow31) || !(v > -kTwoPow31 - 1.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t trunc64(double v) {
  if (!(v < kTwoPow63) || !(v >= -kTwoPow63)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// 10^n by repeated multiplication from 1.0; the rounding of each step is
// part of the format (it decides the low digits of 10^18, for instance).
double powerOfTen(int32_t n) {
  double p = 1.0;
  const double factor = n >= 0 ? 10.0 : 1.0 / 10.0;
  for (int32_t i = 0; i < (n >= 0 ? n : -n); ++i) p *= factor;
  return p;
}

uint32_t integerDigitCount(double x) {
  uint32_t k = 1;
  while (trunc32(powerOfTen(-static_cast<int32_t>(k)) * x) != 0) ++k;
  return k;
}

uint32_t putText(char (&text)[kNumberTextSize], uint32_t at, const char* piece) {
  while (*piece != 0 && at < kLastTextPosition) text[at++] = *piece++;
  return at;
}

// Values the digit algorithm cannot express: "nan", "inf", "-inf", and for
// magnitudes of 2^63 and more "~" with the leading digit and the power of
// ten, such as "~9e18" or "~-1e300" (the "~" marks an approximation and,
// as in the digit text, comes before the sign).
uint32_t formatOutOfRange(double x, bool negative, char (&text)[kNumberTextSize]) {
  uint32_t at = 0;
  if (x != x) {
    at = putText(text, at, "nan");
  } else {
    if (x - x != 0.0) {
      if (negative) at = putText(text, at, "-");
      at = putText(text, at, "inf");
    } else {
      const uint32_t k = integerDigitCount(x);
      int32_t lead = trunc32(powerOfTen(1 - static_cast<int32_t>(k)) * x);
      if (lead < 1) lead = 1;
      if (lead > 9) lead = 9;
      char exponent[8];
      uint32_t e = k - 1;
      uint32_t n = 0;
      do {
        exponent[n++] = static_cast<char>('0' + e % 10);
        e /= 10;
      } while (e != 0);
      at = putText(text, at, "~");
      if (negative) at = putText(text, at, "-");
      text[at++] = static_cast<char>('0' + lead);
      text[at++] = 'e';
      while (n > 0) text[at++] = exponent[--n];
    }
  }
  text[at] = 0;
  return at;
}

}  // namespace

uint32_t formatNumber(double x, char (&text)[kNumberTextSize]) {
  bool negative = false;
  if (x < 0) {
    negative = true;
    x = -x;
  }
  if (!(x < kTwoPow63)) return formatOutOfRange(x, negative, text);

  if (x - kNearZero < 0) {
    text[0] = '0';
    text[1] = 0;
    return 1;
  }

  uint32_t lastFraction = 0;
  bool hasFraction = false;
  for (uint32_t j = 1; j <= kFractionDigits; ++j) {
    const int32_t d = trunc32(powerOfTen(static_cast<int32_t>(j)) * x) % 10;
    if (d > 0) {
      hasFraction = true;
      lastFraction = j;
    }
  }

  const uint32_t k = integerDigitCount(x);

  uint32_t at = 0;
  if (k + lastFraction + 2 > kNumberTextSize) text[at++] = '~';
  if (negative) text[at++] = '-';
  for (uint32_t l = 1; l <= k && at + 2 <= kLastTextPosition; ++l) {
    const int64_t digit = trunc64(powerOfTen(static_cast<int32_t>(l) - static_cast<int32_t>(k)) * x) % 10;
    text[at++] = static_cast<char>('0' + digit);
  }
  if (hasFraction) {
    text[at++] = '.';
    for (uint32_t m = 0; m < lastFraction && at + 1 <= kLastTextPosition; ++m) {
      const int32_t digit = trunc32(powerOfTen(static_cast<int32_t>(m) + 1) * x) % 10;
      text[at++] = static_cast<char>('0' + digit);
    }
  }
  text[at] = 0;
  return at;
}
