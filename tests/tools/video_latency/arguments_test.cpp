// Region arguments and the summary figures.
#include "rect.h"
#include "summary.h"

#include <gtest/gtest.h>

namespace {

// The region r is compared only when ok is true, so refused rows leave it empty.
struct RectCase {
  const char* text;
  bool ok;
  Rect r;
};

TEST(Arguments, RegionsAreFourWholeNumbersWithSize) {
  const RectCase cases[] = {
      {"10,20,30,40", true, {10, 20, 30, 40}}, {"0,0,1,1", true, {0, 0, 1, 1}},
      {"10,20,30", false, {}},                 {"10,20,30,40,5", false, {}},
      {"10,20,0,40", false, {}},               {"-1,20,30,40", false, {}},
      {"10, 20,30,40", false, {}},             {"10,20,30,4x", false, {}},
      {"", false, {}},                         {"1.5,2,3,4", false, {}},
  };
  for (const RectCase& c : cases) {
    Rect r;
    ASSERT_EQ(parseRect(c.text, &r), c.ok) << c.text;
    if (c.ok) {
      // Compared as text, which shows both regions readably on a failure.
      EXPECT_EQ(formatRect(r), formatRect(c.r)) << c.text;
    }
  }
}

TEST(Arguments, RegionInsideTheFrame) {
  EXPECT_TRUE(rectInside({0, 0, 160, 120}, 160, 120));
  // 1 + 160 = 161 passes the width of 160, and below 110 + 11 = 121 passes the height of 120. A
  // region that ends exactly on the edge is inside.
  EXPECT_FALSE(rectInside({1, 0, 160, 120}, 160, 120));
  EXPECT_FALSE(rectInside({0, 110, 10, 11}, 160, 120));
}

TEST(Summary, FiguresOfTheMeasuredLatencies) {
  // The values sum to 122, so the mean is 30.5. Sorted they are 27, 29, 31, 35, with 30 between
  // the middle two. The squared deviations sum to 35, and the root of 35 / 3 is 3.4157.
  const Summary s = summarise({31.0, 27.0, 35.0, 29.0});
  EXPECT_EQ(s.count, 4u);
  EXPECT_DOUBLE_EQ(s.mean, 30.5);
  EXPECT_DOUBLE_EQ(s.median, 30.0);  // between the middle two
  EXPECT_NEAR(s.stddev, 3.4156502553198664, 1e-12);  // of a sample: n - 1
  EXPECT_DOUBLE_EQ(s.min, 27.0);
  EXPECT_DOUBLE_EQ(s.max, 35.0);
  // Student's t for 3 degrees of freedom: 3.182 standard errors each side.
  EXPECT_NEAR(s.ci95, 3.182 * 3.4156502553198664 / 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(studentT95(1), 12.706);
  EXPECT_NEAR(studentT95(1000), 1.962, 1e-3);
  const Summary one = summarise({22.5});
  EXPECT_EQ(one.count, 1u);
  EXPECT_DOUBLE_EQ(one.median, 22.5);
  // One value has no spread, and n - 1 would be 0, so the figures must be 0 and not NaN.
  EXPECT_DOUBLE_EQ(one.stddev, 0.0);
  EXPECT_DOUBLE_EQ(one.ci95, 0.0);
  EXPECT_EQ(summarise({}).count, 0u);
}

}  // namespace
