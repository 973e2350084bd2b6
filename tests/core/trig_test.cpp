#include "core/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double kC0 = 4.5517140733811874e-08;
constexpr double kPi = 3.141592653589793;

TEST(SinApprox, KnownValues) {
  EXPECT_EQ(sinApprox(0.0), kC0);
  EXPECT_EQ(sinApprox(-0.0), kC0);
  EXPECT_EQ(std::bit_cast<uint64_t>(kC0), 0x3E686FD4041874BBull);
  EXPECT_NEAR(sinApprox(kPi), -9.35e-8, 0.01e-8);
  EXPECT_NEAR(sinApprox(kPi / 2), 0.99999995, 0.5e-8);
  EXPECT_EQ(cosApprox(0.0), sinApprox(1.5707963267948966));
  EXPECT_NEAR(cosApprox(0.0), 0.99999995, 0.5e-8);
  EXPECT_DOUBLE_EQ(tanApprox(0.0), kC0 / cosApprox(0.0));
  EXPECT_NEAR(tanApprox(0.0), 4.55e-8, 0.01e-8);
}

// Bit-exact results of the algorithm (from an independent implementation
// with float emulation): they pin the summation order and every coefficient.
TEST(SinApprox, BitExactResults) {
  struct Case {
    double angle;
    uint64_t bits;
  };
  const Case cases[] = {
      {0.5, 0x3fdeaee86536b5d7ull}, {1.0, 0x3feaed54a35fc5f8ull},  {2.5, 0x3fe326aef1e6d12bull},
      {-3.07, 0xbfb24fe33414f1eeull}, {10.0, 0xbfe1689ed73e5c02ull},
  };
  for (const Case& c : cases) EXPECT_EQ(std::bit_cast<uint64_t>(sinApprox(c.angle)), c.bits) << c.angle;
}

TEST(SinApprox, IsExactlyOddAwayFromZero) {
  for (double x : {1e-9, 0.3, 1.0, 2.5, kPi, 4.0, 10.0, 123.456, 1e6})
    EXPECT_EQ(sinApprox(-x), -sinApprox(x)) << x;
}

// The error bound holds over the whole period; long double sine is the
// reference.
TEST(SinApprox, WithinBoundOfTrueSineAndCosine) {
  double worstSin = 0;
  double worstCos = 0;
  const int steps = 200000;
  for (int i = -steps; i <= steps; ++i) {
    const double x = kPi * i / steps;
    worstSin = std::fmax(worstSin, std::fabs(sinApprox(x) - static_cast<double>(sinl(static_cast<long double>(x)))));
    worstCos = std::fmax(worstCos, std::fabs(cosApprox(x) - static_cast<double>(cosl(static_cast<long double>(x)))));
  }
  EXPECT_LE(worstSin, 3.1e-7);
  EXPECT_LE(worstCos, 3.1e-7);
  // It is an approximation, not the library sine in disguise.
  EXPECT_GT(worstSin, 1e-7);
}

// The fixed point holds x * 1e10 below 2^64: the largest angle whose product
// stays below still has its sine, the next double and everything beyond
// (and infinities and NaN) give NaN. In the sanitizer build a conversion of
// such a product to the fixed point would end the test.
TEST(SinApprox, AnglesBeyondTheFixedPointGiveNaN) {
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  double largest = kLimit / 1e10;
  while (largest * 1e10 >= kLimit) largest = std::nextafter(largest, 0.0);
  const double first = std::nextafter(largest, kLimit);
  ASSERT_GE(first * 1e10, kLimit);
  for (double x : {largest, -largest, 1.8e9, -1.8e9}) {
    EXPECT_TRUE(std::isfinite(sinApprox(x))) << x;
    EXPECT_LE(std::fabs(sinApprox(x)), 1.0) << x;
    EXPECT_EQ(sinApprox(-x), -sinApprox(x)) << x;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {first, -first, 2e9, -1e19, 1e300, -1e308, inf, -inf, nan, -nan}) {
    EXPECT_TRUE(std::isnan(sinApprox(x))) << x;
  }
  // The cosine's quarter turn can bring -first back in; these stay out.
  for (double x : {2e9, -2e9, 1e300, inf, -inf, nan}) {
    EXPECT_TRUE(std::isnan(cosApprox(x))) << x;
    EXPECT_TRUE(std::isnan(tanApprox(x))) << x;
  }
}

TEST(SinApprox, PeriodIsTheTruncatedConstant) {
  // 6.2831853071 instead of 2 pi: the error grows slowly with the argument.
  const double x = 1e9;
  EXPECT_NEAR(std::fabs(sinApprox(x) - std::sin(x)), 0.01, 0.006);
}

}  // namespace
