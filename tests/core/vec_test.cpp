#include "core/vec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Vec3, LengthAndDifference) {
  EXPECT_EQ(vec3Length({3, 4, 0}), 5.0f);
  EXPECT_EQ(vec3LengthSq({1, 2, 3}), 14.0f);
  const Vec3 d = vec3Sub({1, 2, 3}, {0.5f, -2, 3});
  EXPECT_EQ(d.x, 0.5f);
  EXPECT_EQ(d.y, 4.0f);
  EXPECT_EQ(d.z, 0.0f);
}

// (x*x + y*y) + z*z in that order, each step rounded to float: 4e-8 is
// below half a unit of 1, so it vanishes when added to 1 alone but not when
// added to another 4e-8 first. Any other order gives another result.
TEST(Vec3, LengthSqSumsXAndYFirst) {
  struct Case {
    Vec3 v;
    float expected;
  };
  const Case cases[] = {
      {{1.0f, 2e-4f, 2e-4f}, 1.0f},
      {{2e-4f, 1.0f, 2e-4f}, 1.0f},
      {{2e-4f, 2e-4f, 1.0f}, 0x1.000002p0f},  // 1.00000012
      {{-2e-4f, -2e-4f, -1.0f}, 0x1.000002p0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vec3LengthSq(c.v), c.expected) << c.v.x << ", " << c.v.y << ", " << c.v.z;
    EXPECT_EQ(vec3Length(c.v), std::sqrt(c.expected)) << c.v.x << ", " << c.v.y << ", " << c.v.z;
  }
}

TEST(AbsF, ClearsOnlyTheSignBit) {
  EXPECT_EQ(absF(-2.5f), 2.5f);
  EXPECT_EQ(absF(2.5f), 2.5f);
  EXPECT_FALSE(std::signbit(absF(-0.0f)));
}

}  // namespace
