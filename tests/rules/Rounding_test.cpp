/*
 * Checks the three 64-bit rounding functions and toWhole, which rounds halves to even and reports
 * overflow outside the 16-bit range. A table of hand-worked results comes first, then a sweep that
 * compares the same three functions with the C++ maths library. The last two tests cover toWhole's
 * halves and its limits.
 */
#include "rules/Rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "rules/Errors.h"
#include "support/ErrorOf.h"

namespace telvex {
namespace {

using testing::errorOf;

TEST(Rounding, Table) {
  struct Case {
    double value;
    // Halves go to the even neighbour, away from zero, or towards positive infinity: -2.5 gives
    // -2, -3 and -2.
    std::int64_t halfEven, halfAway, up;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {0.5, 0, 1, 1},
      {1.5, 2, 2, 2},
      {2.5, 2, 3, 3},
      {-0.5, 0, -1, 0},
      {-1.5, -2, -2, -1},
      {-2.5, -2, -3, -2},
      {-3.5, -4, -4, -3},
      // Next to the halves: adding 0.5 and truncating would round these the wrong way.
      {0.49999999999999994, 0, 0, 1},
      {-0.49999999999999994, 0, 0, 0},
      {0.5000000000000001, 1, 1, 1},
      {-2.5000000000000004, -3, -3, -2},
      {4503599627370497.0, 4503599627370497, 4503599627370497, 4503599627370497},  // 2^52 + 1
      {-4503599627370497.0, -4503599627370497, -4503599627370497, -4503599627370497},
      {1.0000000000000002, 1, 1, 2},
      {1e-300, 0, 0, 1},
      {-1e-300, 0, 0, 0},
      {32767.5, 32768, 32768, 32768},
      {-32768.5, -32768, -32769, -32768},
      {7.0, 7, 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundHalfEven(c.value), c.halfEven) << c.value;
    EXPECT_EQ(roundHalfAway(c.value), c.halfAway) << c.value;
    EXPECT_EQ(roundUp(c.value), c.up) << c.value;
  }
}

TEST(Rounding, AgreesWithTheMathsLibraryOnQuartersAndTheirNeighbours) {
  // nearbyint follows the current rounding mode, so it is a reference for half-even only in this
  // one.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  std::vector<double> values;
  for (int k = -40000; k <= 40000; ++k) {
    // Every value is a multiple of 1/8 and so exact in a double; k = 6 gives the half 1.5, k = 1
    // gives 0.375.
    const double v = k / 4.0 + 0.125 * (k % 3);
    values.insert(values.end(), {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY)});
  }
  // Doubles run out of fraction bits here: the one just below 2^52 is still a half, while from
  // 2^52 up all are whole.
  for (const double big : {0x1p51, 0x1p52, 0x1p53, 0x1p62}) {
    for (const double v : {big, big + 1, big - 1, -big, -big - 1, std::nextafter(big, 0.0)}) values.push_back(v);
  }
  for (const double v : values) {
    ASSERT_EQ(roundHalfEven(v), static_cast<std::int64_t>(std::nearbyint(v))) << v;
    ASSERT_EQ(roundHalfAway(v), std::llround(v)) << v;
    ASSERT_EQ(roundUp(v), static_cast<std::int64_t>(std::ceil(v))) << v;
  }
}

TEST(Rounding, WholeNumbersRoundHalvesToEven) {
  EXPECT_EQ(toWhole(0.5), 0);
  EXPECT_EQ(toWhole(1.5), 2);
  EXPECT_EQ(toWhole(2.5), 2);
  EXPECT_EQ(toWhole(-1.5), -2);
  EXPECT_EQ(toWhole(-2.5), -2);
  EXPECT_EQ(toWhole(-0.5), 0);
  EXPECT_EQ(toWhole(11.49), 11);
  EXPECT_THROW(toWhole(40000), RuntimeError);
}

TEST(Rounding, WholeNumbersHoldTheSixteenBitRangeAndNoMore) {
  EXPECT_EQ(toWhole(32767.0), 32767);
  EXPECT_EQ(toWhole(-32768.0), -32768);
  EXPECT_EQ(toWhole(32766.5), 32766);
  // The limit applies before rounding: 32767.25 overflows although its nearest whole number,
  // 32767, would fit.
  for (const double beyond : {32767.25, 32767.5, 32768.0, -32768.25, -32769.0}) {
    EXPECT_EQ(errorOf([&] { toWhole(beyond); }), kOverflow) << beyond;
  }
}

}  // namespace
}  // namespace telvex
