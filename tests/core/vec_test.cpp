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

TEST(AbsF, ClearsOnlyTheSignBit) {
  EXPECT_EQ(absF(-2.5f), 2.5f);
  EXPECT_EQ(absF(2.5f), 2.5f);
  EXPECT_FALSE(std::signbit(absF(-0.0f)));
}

}  // namespace
