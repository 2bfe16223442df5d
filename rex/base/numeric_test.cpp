/*
 * Checks the float to s32 truncation over a table of ordinary, limit and non-finite inputs.
 */
#include "rex/base/numeric.h"

#include <gtest/gtest.h>

#include <limits>

namespace rex {
namespace {

TEST(NumericTest, TruncationTowardZeroIsDefinedForEveryFloat) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // 2147483520 is the largest float below 2^31 (neighbours there are 128 apart), so it converts
  // exactly.
  const struct {
    float v;
    int32_t r;
  } cases[] = {
      {0.0f, 0},          {1.99f, 1},
      {-1.99f, -1},       {std::numeric_limits<float>::quiet_NaN(), 0},
      {2147483648.0f, kMax}, {1e30f, kMax},
      {std::numeric_limits<float>::infinity(), kMax}, {-2147483648.0f, kMin},
      {-1e30f, kMin},     {2147483520.0f, 2147483520},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInt32(c.v), c.r) << c.v;
}

}  // namespace
}  // namespace rex
