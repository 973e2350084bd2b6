#include "core/trig.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

constexpr double kFixedPointScale = 10000000000.0;     // 1e10 units per radian
constexpr uint64_t kPeriodUnits = 62831853071;         // 2 pi, truncated to 1e-10
constexpr uint64_t kHalfPeriodUnits = 31415926535;     // pi, truncated to 1e-10
constexpr float kFixedPointScaleF = 10000000000.0f;
constexpr double kQuarterTurn = 1.5707963267948966;
// The first product that no longer fits the unsigned 64-bit fixed point.
constexpr double kFixedPointLimit = 18446744073709551616.0;  // 2^64

// Coefficients of the polynomial in ascending powers, by their exact bits.
constexpr double kCoefficients[9] = {
    std::bit_cast<double>(0x3E686FD4041874BBull), std::bit_cast<double>(0x3FEFFFF9B59E453Cull),
    std::bit_cast<double>(0x3F0061774C75E3C8ull), std::bit_cast<double>(0xBFC559770A1A2CF1ull),
    std::bit_cast<double>(0x3F30EBAFB9E02778ull), std::bit_cast<double>(0x3F807257A4E9148Full),
    std::bit_cast<double>(0x3F2C1FC1088DC073ull), std::bit_cast<double>(0xBF33127E4B444104ull),
    std::bit_cast<double>(0x3EF8489482B86691ull),
};

}  // namespace

double sinApprox(double x) {
  double s = 1.0;
  if (0 > x) {
    x = -x;
    s = -1.0;
  }
  const double scaled = x * kFixedPointScale;
  // Also false for NaN. Beyond the fixed point the reduction has nothing
  // left to work with, so such angles have no sine here.
  if (!(scaled < kFixedPointLimit)) return std::numeric_limits<double>::quiet_NaN();
  uint64_t b = static_cast<uint64_t>(scaled);
  b = b % kPeriodUnits;
  if (b > kHalfPeriodUnits) {
    b = b - kHalfPeriodUnits;
    s = -s;
  }
  // The reduced argument deliberately carries only float precision.
  const double d = static_cast<double>(static_cast<float>(b) / kFixedPointScaleF);
  double r = kCoefficients[0];
  double p = d;
  for (int k = 1; k <= 8; ++k) {
    r = r + p * kCoefficients[k];
    p = p * d;
  }
  return s * r;
}

double cosApprox(double angle) { return sinApprox(angle + kQuarterTurn); }

double tanApprox(double angle) { return sinApprox(angle) / cosApprox(angle); }
