/*
 * Checks floor, ceiling, power and the NaN test against exact values, and the trigonometry against
 * the standard library. One table feeds both rounding functions, so each row states both answers
 * for its input.
 */
#include "title/base/double_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace title::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DoubleMath, FloorAndCeilingFromTheTruncation) {
  struct Case {
    double x, floor, ceiling;
  } const cases[] = {
      {2.5, 2.0, 3.0},        {-2.5, -3.0, -2.0},   {3.0, 3.0, 3.0},
      {-0.5, -1.0, 0.0},      {0.25, 0.0, 1.0},     {-1e15 - 0.5, -1e15 - 1, -1e15},
      {0x1p52, 0x1p52, 0x1p52}, {1e300, 1e300, 1e300}, {-kInf, -kInf, -kInf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloorDouble(c.x), c.floor) << c.x;
    EXPECT_EQ(RoundDoubleToInteger(c.x), c.ceiling) << c.x;
  }
  // EXPECT_EQ takes both zeros as equal, so the sign needs its own checks: -0.5 loses it in the
  // integer cast, while -0.0 is returned unchanged.
  EXPECT_FALSE(std::signbit(RoundDoubleToInteger(-0.5)));  // the truncation's +0.0
  EXPECT_TRUE(std::signbit(FloorDouble(-0.0)));
  EXPECT_TRUE(std::signbit(RoundDoubleToInteger(-0.0)));
  EXPECT_TRUE(std::isnan(FloorDouble(std::nan(""))));
}

TEST(DoubleMath, TrigonometryPowerAndNan) {
  EXPECT_DOUBLE_EQ(SineDouble(0.5), std::sin(0.5));
  EXPECT_DOUBLE_EQ(CosineDouble(0.5), std::cos(0.5));
  EXPECT_DOUBLE_EQ(TangentDouble(0.5), std::tan(0.5));
  EXPECT_EQ(PowerDouble(2.0, 10.0), 1024.0);
  EXPECT_EQ(PowerDouble(std::nan(""), 0.0), 1.0);
  EXPECT_EQ(PowerDouble(0.0, 0.0), 1.0);
  EXPECT_EQ(IsNanDouble(std::nan("")), 1u);
  // Exponent all ones and a fraction of 1 make a NaN; infinity has the same exponent but a zero
  // fraction.
  EXPECT_EQ(IsNanDouble(std::bit_cast<double>(0xFFF0000000000001ull)), 1u);
  EXPECT_EQ(IsNanDouble(kInf), 0u);
  EXPECT_EQ(IsNanDouble(1.0), 0u);
}

}  // namespace
}  // namespace title::base
