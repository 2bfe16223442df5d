// The trigonometric, vector and point commands through the reception with our table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
using Words = std::vector<uint32_t>;

// Bit patterns with the exponent field all ones; they reach the non-finite check in
// CoproVectorAngle and the NaN case of the arc sine.
constexpr uint32_t kNaN = 0x7FC00000;
constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kAnyWord = 0xDEADBEEF;  // expected-result marker: not compared

// Parameters stand in the order the command pops them. Results are raw words, floats wrapped in F
// and angles as plain integers, so a match is exact to the bit and 0 differs from -0.
struct Case {
  const char* name;
  uint8_t command;
  Words parameters;
  Words results;
};

TEST(CoproVectorTest, CommandsGiveTheirResultWords) {
  CoproHarness h;
  // Operands of two-point commands are paired by axis: dot product 3 of 1 to 6 is 1*2 + 3*4 + 5*6
  // = 44, and the 2D distance of 4, 1, 6, 2 is the length of (3, 4). For the triangle 3, 5, 4 the
  // angle opposite side 5 is a right angle, 0x4000, and 3.2 is 16/5, the part of side 5 next to
  // side 4. The quarter turn takes (3, -4) to (4, 3), since x' = c*x - s*y.
  const std::vector<Case> cases = {
      {"sine of a quarter turn", kCoproSineCommand, {0x4000}, {F(1)}},
      {"sine uses the low 16 bits", kCoproSineCommand, {0x30000}, {0}},
      {"cosine of 0xC000 reads entry 0", kCoproCosineCommand, {0xC000}, {0}},
      {"cosine of 0", kCoproCosineCommand, {0}, {F(1)}},
      {"tangent at 0x4000", kCoproTangentCommand, {0x4000}, {0}},
      {"tangent at 0xC000", kCoproTangentCommand, {0xC000}, {0}},
      {"tangent at 0x1C000", kCoproTangentCommand, {0x1C000}, {0}},
      {"tangent at 0", kCoproTangentCommand, {0}, {0}},
      {"tangent at an eighth turn", kCoproTangentCommand, {0x2000}, {F(1)}},
      {"tangent at 7/8 turn (the angle as a single)", kCoproTangentCommand, {0xE000}, {0xBF7FFFF5}},
      {"scaled sine", kCoproScaledSineCommand, {0x4000, F(2.5f)}, {F(2.5f)}},
      {"scaled cosine", kCoproScaledCosineCommand, {0, F(2.5f)}, {F(2.5f)}},
      {"arc sine of 1", kCoproArcSineCommand, {F(1)}, {0x4000}},
      {"arc sine of -1", kCoproArcSineCommand, {F(-1)}, {0xC000}},
      {"arc sine of NaN", kCoproArcSineCommand, {kNaN}, {0xC000}},
      {"vector angle of (0, 1)", kCoproVectorAngleCommand, {0, F(1)}, {0x4000}},
      {"vector angle with x infinite is that of (0, 0)", kCoproVectorAngleCommand, {kInf, F(1)}, {0}},
      {"vector angle with y NaN", kCoproVectorAngleCommand, {F(-1), kNaN}, {0}},
      {"direction between equal points", kCoproDirectionAngleCommand, {F(3), F(3), F(4), F(4)}, {0}},
      {"direction of (-1, 0)", kCoproDirectionAngleCommand, {F(3), F(2), F(4), F(4)}, {0x8000}},
      {"triangle 3, 5, 4", kCoproSolveTriangleCommand, {F(3), F(5), F(4)}, {0x4000, F(3.2f), kAnyWord}},
      {"degenerate triangle 1, 2, 1", kCoproSolveTriangleCommand, {F(1), F(2), F(1)}, {0x8000, F(1), 0}},
      {"dot product 3", kCoproDotProduct3Command, {F(1), F(2), F(3), F(4), F(5), F(6)}, {F(44)}},
      {"dot product 2", kCoproDotProduct2Command, {F(1), F(2), F(3), F(4)}, {F(14)}},
      // x1*x2 + (z1*z2 + (y1*y2 rounded)) fused: separately rounded 0xC0957C0C.
      {"dot product 3 fused", kCoproDotProduct3Command,
       {F(-0x1.cf10d4p+0f), F(0x1.f96108p+0f), F(0x1.1ff3a8p+0f), F(-0x1.f60298p-1f), F(-0x1.a267p-5f),
        F(-0x1.7f8d8p-5f)},
       {0xC0957C0B}},
      {"distance 3", kCoproDistance3Command, {F(4), F(1), F(2), F(2), F(0), F(4)}, {F(5)}},
      {"distance of equal points", kCoproDistance3Command, {F(1), F(1), F(2), F(2), F(3), F(3)}, {0}},
      {"2D distance", kCoproVector2DistanceCommand, {F(4), F(1), F(6), F(2)}, {F(5)}},
      {"2D length", kCoproVector2LengthCommand, {F(3), F(4)}, {F(5)}},
      {"3D length", kCoproVector3LengthCommand, {F(3), F(4), F(0)}, {F(5)}},
      {"3D length of zero", kCoproVector3LengthCommand, {0, 0, 0}, {0}},
      {"normalise (0, 0, 0)", kCoproNormalize3Command, {0, 0, 0}, {0, 0, 0}},
      {"normalise (0, 3, 4)", kCoproNormalize3Command, {0, F(3), F(4)}, {0, F(0.6f), F(0.8f)}},
      {"normalise (0, 0) in 2D", kCoproNormalizeVector2Command, {0, 0}, {0, 0}},
      {"normalise (3, 4) in 2D", kCoproNormalizeVector2Command, {F(3), F(4)}, {F(0.6f), F(0.8f)}},
      {"rotate by 0", kCoproRotate2Command, {0, F(3), F(-4)}, {F(3), F(-4)}},
      {"rotate by a quarter turn", kCoproRotate2Command, {0x4000, F(3), F(-4)}, {F(4), F(3)}},
      // c*x - (s*y rounded) fused: separately rounded 0x3D1F4560.
      {"rotate fused", kCoproRotate2Command, {0xB5A8, F(0x1.b73e4p+1f), F(0x1.dc744p-1f)}, {0x3D1F4564, kAnyWord}},
      {"add 3", kCoproVectorAdd3Command, {F(1), F(2), F(3), F(4), F(5), F(6)}, {F(3), F(7), F(11)}},
      {"difference 3", kCoproVector3DifferenceCommand, {F(1), F(2), F(3), F(4), F(5), F(6)},
       {F(-1), F(-1), F(-1)}},
      {"scale 3", kCoproScaleVector3Command, {F(2), F(1), F(2), F(3)}, {F(2), F(4), F(6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Words got = h.Run(c.command, c.parameters);
    // Must be fatal: the loop indexes the expected words by the size of the actual ones, so a
    // longer answer would read past their end. It also ends the whole test, leaving later cases
    // unrun.
    ASSERT_EQ(got.size(), c.results.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // A skipped word still counts towards the size check above.
      if (c.results[i] == kAnyWord) continue;
      EXPECT_EQ(got[i], c.results[i]) << i << std::hex << " got " << got[i];
    }
  }
}

// The table leaves the third result of this triangle uncompared; here it is held to a tolerance.
// The height over side 5 is 3*4/5 = 2.4, and 1e-6 is about four steps of a float of that size.
TEST(CoproVectorTest, TriangleHeightIsNearItsExactValue) {
  CoproHarness h;
  const Words got = h.Run(kCoproSolveTriangleCommand, {F(3), F(5), F(4)});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NEAR(AsFloat(got[2]), 2.4f, 1e-6f);
}

TEST(CoproVectorTest, PointsThroughTheCurrentMatrixAndBack) {
  CoproHarness h;
  // Puts the matrix stack in a known state before CurrentMatrix is used as a target.
  h.Send({kCoproResetMatrixStackCommand});
  // The first nine numbers are the 3x3 part and the last three the translation. With an identity
  // 3x3 part only the translation shows: 1 + 10 = 11.
  StoreMatrixTo(h.state(), CurrentMatrix(h.state()), {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30});
  EXPECT_EQ(h.Run(kCoproTransformPointCommand, {F(1), F(2), F(3)}), (Words{F(11), F(22), F(33)}));
  // The inverse takes the translation off: 1 - 10 = -9.
  EXPECT_EQ(h.Run(kCoproInverseTransformPointCommand, {F(1), F(2), F(3)}), (Words{F(-9), F(-18), F(-27)}));
  // A quarter turn about z: the inverse transform undoes the transform.
  StoreMatrixTo(h.state(), CurrentMatrix(h.state()), {0, -1, 0, 1, 0, 0, 0, 0, 1, 5, 6, 7});
  // The point multiplies the matrix as a row: x' = x*e0 + y*e3 + z*e6 + e9 = 0 + 2 + 0 + 5 = 7,
  // and y' = -1 + 6 = 5.
  const Words out = h.Run(kCoproTransformPointCommand, {F(1), F(2), F(3)});
  EXPECT_EQ(out, (Words{F(7), F(5), F(10)}));
  // Subtracting (5, 6, 7) leaves (2, -1, 3), and the transposed 3x3 part turns that back into (1,
  // 2, 3). The transpose undoes the matrix only because this one is a pure rotation.
  EXPECT_EQ(h.Run(kCoproInverseTransformPointCommand, out), (Words{F(1), F(2), F(3)}));
  // Fused steps: separately rounded x' would be 0x4128F50D, the inverse's first 0xBFCEC14E.
  StoreMatrixTo(h.state(), CurrentMatrix(h.state()),
                {0x1.60d398p+0f, 0, 0, 0x1.53ea34p+1f, 0, 0, -0x1.dfcc84p+1f, 0, 0, -0x1.3a0c2p+1f, 0, 0});
  // Only the x column of this matrix is non-zero, so the first word alone is compared.
  EXPECT_EQ(h.Run(kCoproTransformPointCommand, {F(-0x1.9e7818p+0f), F(0x1.3e5dfp-1f), F(-0x1.d02fp+1f)})[0],
            0x4128F50Cu);
  // y' from y*e4, then x*e1, then z*e7; z' from y*e5, then x*e2, then z*e8. Any other order,
  // or separate rounding, gives other words (x's order: 0xBF178FBA and 0x3E33E0CD).
  StoreMatrixTo(h.state(), CurrentMatrix(h.state()),
                {0, -0x1.f2e996p+1f, 0x1.67145p-1f, 0, 0x1.95da58p+1f, -0x1.56f388p+1f, 0, -0x1.9dcecp-4f,
                 0x1.e50a6p+0f, 0, 0, 0});
  // Here the x column is zero instead, and the y and z words carry the check.
  const Words yz = h.Run(kCoproTransformPointCommand, {F(-0x1.476762p+1f), F(-0x1.ba0dc4p+1f), F(-0x1.ec0eaep+1f)});
  EXPECT_EQ(yz[1], 0xBF178FB8u);
  EXPECT_EQ(yz[2], 0x3E33E09Au);
  StoreMatrixTo(h.state(), CurrentMatrix(h.state()),
                {-0x1.1493cp-2f, -0x1.68bdfp+1f, -0x1.e3242cp+0f, 0, 0, 0, 0, 0, 0, 0x1.fb63c4p+1f,
                 0x1.a96fp+1f, 0x1.754db8p+0f});
  // This matrix is no rotation, so no round trip is expected; the word pins the rounding of the
  // first inverse result, which uses e0, e1 and e2 after the translation is subtracted.
  EXPECT_EQ(h.Run(kCoproInverseTransformPointCommand, {F(0x1.c1b7b8p+1f), F(0x1.8de32p+1f), F(0x1.5997ecp+1f)})[0],
            0xBFCEC14Fu);
}

// The product applies a first and then b: b turns a's translation (1, 2, 3) into (2, -1, 3), as in
// expected. The other order would leave it at (1, 2, 3), so swapped operands fail too.
TEST(CoproVectorTest, ProductIntoAThirdRecordMayOverlapEitherOperand) {
  CoproHarness h;
  CoproState& s = h.state();
  const AffineMatrix a = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  const AffineMatrix b = {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
  const AffineMatrix expected = {0, -1, 0, 1, 0, 0, 0, 0, 1, 2, -1, 3};
  StoreMatrixTo(s, DataMatrix(100), a);
  StoreMatrixTo(s, DataMatrix(200), b);
  // The plain case, with a destination apart from both operands, comes first; the two overlapping
  // calls must give the same matrix.
  MultiplyAffineMatrix(s, DataMatrix(100), DataMatrix(200), DataMatrix(300));
  EXPECT_EQ(LoadMatrix(s, DataMatrix(300)), expected);
  // The destination is the right operand, so writing elements before all of b has been read would
  // spoil the product.
  MultiplyAffineMatrix(s, DataMatrix(100), DataMatrix(200), DataMatrix(200));
  EXPECT_EQ(LoadMatrix(s, DataMatrix(200)), expected);
  // The call above overwrote b, so it is stored again before the left operand takes its turn as
  // destination.
  StoreMatrixTo(s, DataMatrix(200), b);
  MultiplyAffineMatrix(s, DataMatrix(100), DataMatrix(200), DataMatrix(100));
  EXPECT_EQ(LoadMatrix(s, DataMatrix(100)), expected);
}

}  // namespace
}  // namespace title::board
