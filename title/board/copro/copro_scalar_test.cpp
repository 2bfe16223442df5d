// The scalar and accumulator commands through the reception, with our command table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/copro/copro_harness.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"

namespace title::board {
namespace {

using namespace test::copro;

using test::copro::AsFloat;
using test::copro::CoproHarness;
using test::copro::F;

// Runs scalar commands through the harness and compares the returned words bit for bit, so the
// sign of a zero and the last bit of a rounding count. The first test is a table of independent
// cases checked by ExpectResults. The second is one ordered sequence in which each step relies on
// the accumulator value left by the step before, until a reset or a direct write replaces it. The
// marker below is itself a NaN pattern, so a case cannot ask for exactly these bits.
constexpr uint32_t kAnyNaN = 0xFFFFFFFF;  // expected-result marker: any NaN

// Parameters are listed in the order the command pops them, as raw words: floats go through F or
// are given as bit patterns.
struct Case {
  const char* name;
  uint8_t command;
  std::vector<uint32_t> parameters;
  std::vector<uint32_t> results;
};

void ExpectResults(CoproHarness& h, const Case& c) {
  SCOPED_TRACE(c.name);
  const std::vector<uint32_t> got = h.Run(c.command, c.parameters);
  // A wrong count leaves this helper at once, so the loop never indexes past the expected results;
  // the caller still goes on to the next case.
  ASSERT_EQ(got.size(), c.results.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (c.results[i] == kAnyNaN) {
      EXPECT_TRUE(std::isnan(AsFloat(got[i]))) << std::hex << got[i];
    } else {
      // Comparing words rather than floats tells -0 from +0, which a float comparison would treat
      // as equal.
      EXPECT_EQ(got[i], c.results[i]) << "result " << i << std::hex << " got " << got[i];
    }
  }
}

TEST(CoproScalarTest, CommandsGiveTheirSinglePrecisionResults) {
  // One harness serves all the cases with no Reset call between them.
  CoproHarness h;
  const uint32_t nan = 0x7FC00000;
  // Some expected words worked out: 2^24 + 1 lies halfway between two floats and rounds to the
  // even one, 2^24 (0x4B800000). Truncation goes toward zero, so -2.9 gives -2 (0xFFFFFFFE). The
  // lerp of 10 and 20 with 1 and 4 is 10 + 10 * 1/4 = 12.5 (0x41480000). The fused cases use
  // inputs whose last bit differs when the product is rounded before the addition, so they fail if
  // a step loses its single rounding.
  const std::vector<Case> cases = {
      {"add", kCoproAddCommand, {F(1), F(2)}, {0x40400000}},
      {"sub", kCoproSubCommand, {F(5), F(3)}, {0x40000000}},
      {"mul", kCoproMulCommand, {F(3), F(-2)}, {F(-6)}},
      {"div", kCoproDivCommand, {F(1), F(4)}, {0x3E800000}},
      {"div by +0", kCoproDivCommand, {F(1), F(0)}, {0x7F800000}},
      {"div of -1 by +0", kCoproDivCommand, {F(-1), F(0)}, {0xFF800000}},
      {"int to float -1", kCoproIntToFloatCommand, {0xFFFFFFFF}, {0xBF800000}},
      {"int to float rounds 2^24 + 1", kCoproIntToFloatCommand, {16777217}, {0x4B800000}},
      {"int to float of the most negative", kCoproIntToFloatCommand, {0x80000000}, {0xCF000000}},
      {"float to int 2.9", kCoproFloatToIntCommand, {F(2.9f)}, {2}},
      {"float to int -2.9", kCoproFloatToIntCommand, {F(-2.9f)}, {0xFFFFFFFE}},
      {"float to int 3e9 saturates", kCoproFloatToIntCommand, {F(3.0e9f)}, {0x7FFFFFFF}},
      {"float to int 2^31 saturates", kCoproFloatToIntCommand, {0x4F000000}, {0x7FFFFFFF}},
      {"float to int below 2^31", kCoproFloatToIntCommand, {0x4EFFFFFF}, {0x7FFFFF80}},
      {"float to int -2^31", kCoproFloatToIntCommand, {0xCF000000}, {0x80000000}},
      {"float to int -3e9", kCoproFloatToIntCommand, {F(-3.0e9f)}, {0x80000000}},
      {"float to int NaN", kCoproFloatToIntCommand, {nan}, {0x80000000}},
      {"inverse sqrt 4", kCoproInverseSqrtCommand, {F(4)}, {0x3F000000}},
      {"inverse sqrt +0", kCoproInverseSqrtCommand, {0x00000000}, {0x7F7FFFFF}},
      {"inverse sqrt -0", kCoproInverseSqrtCommand, {0x80000000}, {0x7F7FFFFF}},
      {"inverse sqrt -4", kCoproInverseSqrtCommand, {F(-4)}, {kAnyNaN}},
      {"inverse sqrt +inf", kCoproInverseSqrtCommand, {0x7F800000}, {0x00000000}},
      {"sqrt of -9", kCoproSqrtCommand, {F(-9)}, {0x40400000}},
      {"sqrt keeps -0", kCoproSqrtCommand, {0x80000000}, {0x80000000}},
      {"sqrt of NaN", kCoproSqrtCommand, {nan}, {kAnyNaN}},
      {"sqrt of the smallest denormal", kCoproSqrtCommand, {0x00000001}, {F(std::sqrt(AsFloat(1)))}},
      {"lerp", kCoproLinearInterpolateCommand, {F(10), F(20), F(1), F(4)}, {0x41480000}},
      {"lerp d = 0", kCoproLinearInterpolateCommand, {F(10), F(20), F(1), F(0)}, {0x7F800000}},
      // f*c + a fused: separately rounded it would be 0x3E8EC3DC.
      {"lerp fused", kCoproLinearInterpolateCommand,
       {F(-0x1.9c413cp+0f), F(0x1.3aa9e4p+1f), F(0x1.40548p+0f), F(0x1.58f032p+1f)}, {0x3E8EC3DB}},
      {"hermite at t = 0 gives P3", kCoproHermiteInterpolateCommand,
       {F(2), F(0), F(5), F(9), F(1), F(-1)}, {F(5)}},
      {"hermite at t = 1 gives P4", kCoproHermiteInterpolateCommand,
       {F(2), F(2), F(5), F(9), F(1), F(-1)}, {F(9)}},
      {"hermite midway, slopes 0", kCoproHermiteInterpolateCommand,
       {F(2), F(1), F(0), F(8), F(0), F(0)}, {F(4)}},
      // Steps 5, 11, 15 and 16 fused: separately rounded it would be 0xC01F099A.
      {"hermite fused", kCoproHermiteInterpolateCommand,
       {F(0x1.753eeap-1f), F(0x1.e291bap-2f), F(-0x1.94c61p+0f), F(-0x1.3274dp+1f),
        F(-0x1.c07986p+1f), F(0x1.170c8p+0f)},
       {0xC01F099B}},
  };
  for (const Case& c : cases) ExpectResults(h, c);
}

TEST(CoproScalarTest, AccumulatorIsDataWord0x400) {
  CoproHarness h;
  // A new harness starts with the accumulator at zero.
  EXPECT_EQ(h.Run(kCoproPushAccumulatorCommand, {}), (std::vector<uint32_t>{0}));
  EXPECT_EQ(h.Send({kCoproSetAccumulatorCommand, F(6)}), 0);
  EXPECT_EQ(h.Data(kAccumulatorWord), F(6));
  EXPECT_EQ(h.Send({kCoproAccumulateDivCommand, F(4)}), 0);
  // 6 / 4 = 1.5: the accumulator is the dividend and the parameter the divisor.
  EXPECT_EQ(h.Run(kCoproPushAccumulatorCommand, {}), (std::vector<uint32_t>{F(1.5f)}));
  // Clears the 1.5 left above, so the next add starts from 0 and gives exactly 2.5.
  h.Reset();
  EXPECT_EQ(h.Send({kCoproAccumulateAddCommand, F(2.5f)}), 0);
  EXPECT_EQ(h.DataFloat(kAccumulatorWord), 2.5f);
  EXPECT_EQ(h.Send({kCoproAccumulateSubCommand, F(4)}), 0);
  // 2.5 - 4 = -1.5: the parameter is subtracted from the accumulator, not the other way round.
  EXPECT_EQ(h.DataFloat(kAccumulatorWord), -1.5f);
  EXPECT_EQ(h.Send({kCoproAccumulateMulCommand, F(-2)}), 0);
  // -1.5 * -2 = 3.
  EXPECT_EQ(h.DataFloat(kAccumulatorWord), 3.0f);
  // A write of the word is a write of the accumulator.
  h.SetDataFloat(kAccumulatorWord, 7.0f);
  EXPECT_EQ(h.Run(kCoproPushAccumulatorCommand, {}), (std::vector<uint32_t>{F(7)}));
  // The accumulator keeps its bit pattern (a NaN's payload too).
  h.SetData(kAccumulatorWord, 0x7FC12345);
  // The payload bits 0x12345 must come back unchanged, which holds because the push copies the
  // word without passing it through a float.
  EXPECT_EQ(h.Run(kCoproPushAccumulatorCommand, {}), (std::vector<uint32_t>{0x7FC12345}));
}

}  // namespace
}  // namespace title::board
