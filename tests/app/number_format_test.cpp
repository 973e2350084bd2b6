#include "app/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string formatted(double x) {
  char text[kNumberTextSize];
  const uint32_t n = formatNumber(x, text);
  EXPECT_EQ(n, std::strlen(text));
  return std::string(text, n);
}

struct NumberCase {
  double value;
  const char* text;
};

// Every worked example of the format, then the edges around its limits.
const NumberCase kCases[] = {
    {0, "0"},
    {0.0005, "0.0005"},
    {1.1, "1.1"},
    {123.456789, "123.456789"},
    {0.123456789, "0.123456"},
    {1.005, "1.004999"},
    {-0.25, "-0.25"},
    {-3.75, "-3.75"},
    {1e7, "10000000"},
    {44100, "44100"},
    {1450, "1450"},
    {4294967295.0, "4294967295"},
    {1.23e-5, "0.000012"},
    {9e-7, "0"},
    {1e-8, "0"},
    {-1e-8, "-0"},
    {-1e-7, "-0"},
    {-9.9e-9, "0"},
    {2147.483648, "2147.48364"},
    {123456789.123, "123456789.1"},
    {214748364.8, "214748364"},
    {1000000.000001, "1000000"},
    {1e18, "1000000000000000200"},
    // Edges: negative zero has no sign; small positives and negatives.
    {-0.0, "0"},
    {5e-7, "0"},
    {-5e-7, "-0"},
    {1e-6, "0.000001"},
    {9, "9"},
    {10, "10"},
    {-1450, "-1450"},
    // Float thresholds widened to double lie just below their decimal and
    // are cut, not rounded.
    {0.00055f, "0.000549"},
    {0.011f, "0.010999"},
    {static_cast<double>(0.0005f), "0.0005"},
    // Outside the format: terminating texts of our own.
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {9223372036854775808.0, "~9e18"},
    {-1e300, "~-1e300"},
    {std::numeric_limits<double>::max(), "~1e308"},
};

TEST(NumberFormat, MatchesEveryCase) {
  for (const NumberCase& c : kCases) EXPECT_EQ(formatted(c.value), c.text) << "value " << c.value;
}

TEST(NumberFormat, NeverLongerThanSignAndNineteenDigitsBelowTwoPow63) {
  double x = 1.0;
  for (int i = 0; i < 63; ++i, x *= 2) {
    EXPECT_LE(formatted(x).size(), 20u) << x;
    EXPECT_LE(formatted(-x).size(), 20u) << x;
    EXPECT_LE(formatted(-x - 0.123456).size(), 20u) << x;
  }
}

TEST(NumberFormat, DigitsAreAlwaysDigits) {
  for (double x : {0.1, 3.14159265, 2147483647.5, 21474836.47, 1e15 + 0.5, 7e17, 5e18, 1.7e-3}) {
    for (char ch : formatted(x)) EXPECT_TRUE((ch >= '0' && ch <= '9') || ch == '.') << x;
  }
}

}  // namespace
