// The sine table, the angle routines, the vector lengths and the affine matrix helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "testing/copro/copro_harness.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {
namespace {

using test::copro::AsFloat;
using test::copro::CoproHarness;
using test::copro::F;

// Checks the coprocessor's numeric helpers, mostly against exact results: F turns a float into its
// bit pattern, so a change in the last place fails. Tolerances appear just where a fitted
// approximation is compared with the C library. The sine tests build the table before they read
// it. The matrix tests place operands in a harness's data memory by word index, run a helper on
// the state and read the words back. Several inputs are picked so that fused and separately
// rounded arithmetic end in different bits.
constexpr uint32_t kLargest = 0x7F7FFFFF;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CoproSineTableTest, QuadrantsAreExactAndTheTableIsOddAndPinned) {
  BuildSineTable();
  const auto& t = SineTable();
  EXPECT_EQ(F(t[0]), 0x00000000u);
  EXPECT_EQ(F(t[0x4000]), 0x3F800000u);
  EXPECT_EQ(F(t[0x8000]), 0x00000000u);
  EXPECT_EQ(F(t[0xC000]), 0xBF800000u);
  EXPECT_EQ(F(t[0x2000]), 0x3F3504F3u);  // sin(pi/4)
  // Index 0 and index 0x8000 are left out because their entries are +0: the negated value would be
  // -0, whose bits are 0x80000000, and the bitwise comparison would fail. Past 0x8000 the mask
  // wraps the mirrored index, so n = 0xC001 is compared with entry 0xBFFF.
  for (uint32_t n = 1; n < 0x10000; ++n) {
    if (n == 0x8000) continue;
    ASSERT_EQ(F(t[(0x10000 - n) & 0xFFFF]), F(-t[n])) << n;           // sin(-x) = -sin(x)
    ASSERT_EQ(F(t[(0x8000 - n) & 0xFFFF]), F(t[n])) << n;             // sin(pi - x) = sin(x)
  }
  // FNV-1a over the bit patterns, little end first: a libm that changed one entry would
  // make two consoles' coprocessors disagree.
  uint64_t hash = 1469598103934665603ull;
  for (float f : t) {
    for (int k = 0; k < 4; ++k) {
      // Taking the bytes by shifting keeps the hash independent of the host's byte order.
      hash ^= (F(f) >> (8 * k)) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  EXPECT_EQ(hash, 0x921aaaf770d6c1dbull);
}

TEST(CoproSineTableTest, LookupsUseTheLow16Bits) {
  BuildSineTable();
  const auto& t = SineTable();
  // Cosine is the sine a quarter turn (0x4000) further on, and the wrap comes after that addition:
  // 0xC000 + 0x4000 = 0x10000, which is entry 0.
  EXPECT_EQ(F(LookupCosine(0xC000)), F(t[0]));
  EXPECT_EQ(F(LookupSine(0x12345)), F(t[0x2345]));
  EXPECT_EQ(F(LookupCosine(0x12345)), F(t[0x6345]));
  float s = 0, c = 0;
  LookupSineCosine(&s, &c, 0xFFFF4000);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(c, 0.0f);
}

TEST(CoproAngleTest, VectorAngleRadiansStaysWithinTheFittedBoundInEveryOctant) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> angle(-3.14159265358979, 3.14159265358979);
  std::uniform_real_distribution<double> exponent(-20, 20);
  double worst = 0;
  for (int i = 0; i < 400000; ++i) {
    // The radius runs from 2^-20 to 2^20, so the bound is tested for short and long vectors alike.
    const double theta = angle(rng), r = std::exp2(exponent(rng));
    const float x = static_cast<float>(r * std::cos(theta));
    const float y = static_cast<float>(r * std::sin(theta));
    // The reference is atan2 of the rounded x and y, not theta itself; otherwise the rounding of
    // the inputs would count as error of the routine.
    double e = std::fabs(static_cast<double>(VectorAngleRadians(x, y)) -
                         std::atan2(static_cast<double>(y), static_cast<double>(x)));
    // Near the negative x axis one side may answer about -pi and the other about +pi. They are the
    // same direction, so a difference of 6.28 is folded to about 0.003.
    if (e > 3.14159265358979) e = 2 * 3.14159265358979323846 - e;
    if (e > worst) worst = e;
  }
  EXPECT_LE(worst, kVectorAngleErrorBound);
  // The octant boundaries themselves.
  for (float x : {-2.0f, -1.0f, 1.0f, 3.0f}) {
    for (float y : {-2.0f, -1.0f, 1.0f, 3.0f}) {
      EXPECT_NEAR(VectorAngleRadians(x, y), std::atan2(y, x), kVectorAngleErrorBound) << x << "," << y;
    }
  }
}

// The two routines treat NaN differently: the 16-bit angle is 0 whichever argument is NaN, while
// the radian form gives 0 for a NaN y at x = 0 but passes the NaN on at x = 1. A full turn is
// 0x10000 units, so the 45 degrees of (1, 1) are 0x2000.
TEST(CoproAngleTest, SpecialInputsFollowTheOctantRules) {
  EXPECT_EQ(F(VectorAngleRadians(0, 0)), 0u);
  EXPECT_EQ(VectorAngleRadians(0, 1), TitleCoproConstants().halfPi);
  EXPECT_EQ(VectorAngleRadians(0, -1), TitleCoproConstants().minusHalfPi);
  EXPECT_EQ(VectorAngleRadians(-1, 0), -TitleCoproConstants().pi);  // -pi, not +pi
  // With x negative, a tiny positive y already gives almost +pi, whereas y = 0 gives -pi; the jump
  // lies between those two inputs.
  EXPECT_EQ(VectorAngleRadians(-1, 1e-30f) > 3.0f, true);
  EXPECT_EQ(F(VectorAngleRadians(0, kNaN)), 0u);
  EXPECT_TRUE(std::isnan(VectorAngleRadians(1, kNaN)));
  EXPECT_EQ(VectorAngle16(kNaN, 1), 0u);
  EXPECT_EQ(VectorAngle16(1, kNaN), 0u);
  EXPECT_EQ(VectorAngle16(1, 0), 0u);
  EXPECT_EQ(VectorAngle16(0, 1), 0x4000u);
  EXPECT_EQ(VectorAngle16(0, -1), 0xC000u);
  EXPECT_EQ(VectorAngle16(-1, 0), 0x8000u);  // -32768 in the low 16 bits
  EXPECT_EQ(VectorAngle16(1, 1), 0x2000u);
  // The rational itself: a separately rounded polynomial would give 0xBF2475D5.
  EXPECT_EQ(F(VectorAngleRadians(0x1.e13fbcp+1f, -0x1.68207p+1f)), 0xBF2475D6u);
}

// Inputs beyond 1 in magnitude give the quarter turn of their sign, and NaN ends at the lower
// limit. For 0.5 the angle is 65536 / 12 = 5461.33, kept as 5461 = 0x1555; for -0.5 it is -5461,
// whose low 16 bits are 0xEAAB.
TEST(CoproAngleTest, ArcSineClampsItsDomain) {
  struct Case { float x; uint32_t angle; float radians; };
  const std::vector<Case> cases = {
      {1.0f, 0x4000, TitleCoproConstants().halfPi},   {2.0f, 0x4000, TitleCoproConstants().halfPi},
      {-1.0f, 0xC000, TitleCoproConstants().minusHalfPi}, {-7.0f, 0xC000, TitleCoproConstants().minusHalfPi},
      {kNaN, 0xC000, TitleCoproConstants().minusHalfPi},  {0.0f, 0, 0.0f},
      {0.5f, 0x1555, static_cast<float>(std::asin(0.5))},
      {-0.5f, 0xEAAB, static_cast<float>(std::asin(-0.5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ArcSineAngle16(c.x) & 0xFFFF, c.angle);
    EXPECT_EQ(F(ClampedArcSine(c.x)), F(c.radians));
  }
}

// 2^63 is exact as a float but one more than INT64_MAX, so it has to clamp, while -2^63 is exactly
// INT64_MIN. NaN of either sign goes to INT64_MIN, and fractions are cut toward zero.
TEST(CoproAngleTest, TruncationTo64BitsSaturates) {
  struct Case { float v; int64_t r; };
  const std::vector<Case> cases = {
      {kNaN, INT64_MIN},     {-kNaN, INT64_MIN},   {1e30f, INT64_MAX},
      {9223372036854775808.0f, INT64_MAX},         {-9223372036854775808.0f, INT64_MIN},
      {-1e30f, INT64_MIN},   {-2.9f, -2},          {2.9f, 2},
      {std::numeric_limits<float>::infinity(), INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateToInt64(c.v), c.r) << c.v;
}

TEST(CoproLengthTest, LengthsAndInverseLengths) {
  EXPECT_EQ(Vector3Length(3, 4, 0), 5.0f);
  EXPECT_EQ(F(Vector3Length(0, 0, 0)), 0u);
  EXPECT_EQ(F(Vector3Length(-0.0f, 0, -0.0f)), 0u);
  EXPECT_EQ(Vector2Length(3, 4), 5.0f);
  // A zero vector yields the largest finite float instead of infinity, so a caller that scales by
  // the result must expect a huge factor.
  EXPECT_EQ(F(InverseVector2Length(0, 0)), kLargest);
  EXPECT_EQ(InverseVector2Length(3, 4), 0.2f);
  EXPECT_EQ(F(InverseVector3Length(0, 0, 0)), kLargest);
  // A NaN component comes through as NaN and is not mistaken for a zero length.
  EXPECT_TRUE(std::isnan(InverseVector3Length(1, kNaN, 0)));
  EXPECT_EQ(InverseVector3Length(0, 0, 4), 0.25f);
  EXPECT_TRUE(std::isnan(Vector3Length(kNaN, 0, 0)));
  // Sums of squares fused; separately rounded they would be 0x408659BB and 0x3E6D74FF.
  EXPECT_EQ(F(Vector3Length(-0x1.49ac78p+1f, 0x1.a72d68p+1f, 0x1.01a34p-2f)), 0x408659BCu);
  EXPECT_EQ(F(InverseVector3Length(0x1.64f7c4p+1f, -0x1.ba67p-5f, 0x1.a4f6acp+1f)), 0x3E6D74FEu);
}

// --- matrices ----------------------------------------------------------------------------------

const AffineMatrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// A matrix takes twelve consecutive words: three rows of three, then the translation in elements 9
// to 11. Put and Get take the index of the first word, so neighbouring matrices need indexes at
// least 12 apart. GoogleTest creates a new fixture, and with it a new harness, for each test.
class CoproMatrixHelperTest : public ::testing::Test {
 protected:
  CoproState& s() { return h_.state(); }
  void Put(uint32_t index, const AffineMatrix& m) { StoreMatrixTo(s(), DataMatrix(index), m); }
  AffineMatrix Get(uint32_t index) { return LoadMatrix(s(), DataMatrix(index)); }
  // Matrices holding NaN have to be compared as integers, since NaN is unequal to itself; this
  // also tells -0 from +0, which a float comparison does not.
  static std::vector<uint32_t> Bits(const AffineMatrix& m) {
    std::vector<uint32_t> b;
    for (float f : m) b.push_back(F(f));
    return b;
  }
  CoproHarness h_;
};

TEST_F(CoproMatrixHelperTest, RotationsSkipAngleZeroAndTurnTheRightRows) {
  AffineMatrix nan_matrix;
  nan_matrix.fill(kNaN);
  for (auto rotate : {&RotateMatrixX, &RotateMatrixY, &RotateMatrixZ}) {
    Put(100, nan_matrix);
    // The low 16 bits of 0x10000 are zero, so a full turn counts as angle zero and must leave the
    // stored bits alone.
    rotate(s(), 0x10000, 100);
    EXPECT_EQ(Bits(Get(100)), Bits(nan_matrix));
  }
  // A quarter turn about x: row 1 becomes -row 2 and row 2 becomes row 1.
  Put(100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  RotateMatrixX(s(), 0x4000, 100);
  // The translation 10, 11, 12 is not turned. This is a float comparison, so the sign of a zero
  // element goes unchecked here and in the two cases below.
  EXPECT_EQ(Get(100), (AffineMatrix{1, 2, 3, -7, -8, -9, 4, 5, 6, 10, 11, 12}));
  // A quarter turn about z on the identity: row 0 = (c, -s, 0), row 1 = (s, c, 0).
  Put(100, kIdentity);
  RotateMatrixZ(s(), 0x4000, 100);
  EXPECT_EQ(Get(100), (AffineMatrix{0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
  // About y on the identity: a2 = s, a6 = -s.
  Put(100, kIdentity);
  RotateMatrixY(s(), 0x4000, 100);
  EXPECT_EQ(Get(100), (AffineMatrix{0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0}));
}

TEST_F(CoproMatrixHelperTest, EachRotationFusesItsUnroundedProduct) {
  struct Case {
    const char* name;
    void (*rotate)(CoproState&, uint32_t, uint32_t);
    uint32_t angle;
    // Elements 0, 3 and 6 are column 0 of rows 0, 1 and 2. With all others zero, the output
    // element depends on one pair of products, u and v each scaled by a sine or cosine.
    uint32_t u_element, v_element, out_element;
    float u, v;
    uint32_t fused, separate;
  };
  const std::vector<Case> cases = {
      {"x", &RotateMatrixX, 0x471C, 3, 6, 3, 0x1.a90e5p+1f, 0x1.43603p+0f, 0xBFE90667, 0xBFE90668},
      {"y", &RotateMatrixY, 0x3C4E, 0, 6, 0, -0x1.f089eep+1f, -0x1.56d608p+1f, 0xC0413327, 0xC0413328},
      {"z", &RotateMatrixZ, 0x7799, 0, 3, 3, -0x1.5aa69ap+1f, -0x1.4a70dep+1f, 0x3FFC74F7, 0x3FFC74F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AffineMatrix m{};
    m[c.u_element] = c.u;
    m[c.v_element] = c.v;
    Put(200, m);
    c.rotate(s(), c.angle, 200);
    EXPECT_EQ(F(Get(200)[c.out_element]), c.fused);
    // Guards the table itself: a case whose two roundings agree could not show which one was used.
    EXPECT_NE(c.fused, c.separate);
  }
  // By a given sine and cosine: row 0 = v*s + (u*c), not separately rounded 0x3CF2A400.
  AffineMatrix m{};
  m[0] = 0x1.00966p-1f;
  m[6] = 0x1.fa6acp-1f;
  Put(200, m);
  RotateMatrixYBySineCosine(s(), DataMatrix(200), -0x1.e4a15p-3f, 0x1.0d628p-1f);
  EXPECT_EQ(F(Get(200)[0]), 0x3CF2A403u);
}

// The inverse is written to one fixed slot, so each call overwrites the previous result, and a
// caller that needs it longer must copy it out first.
TEST_F(CoproMatrixHelperTest, InverseGoesToItsSlotAndLeavesTheSource) {
  Put(0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, -4, 5});
  InvertAffineMatrix(s(), 0);
  EXPECT_EQ(Get(kInverseMatrixSlotWord), (AffineMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, -3, 4, -5}));
  EXPECT_EQ(Get(0), (AffineMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 3, -4, 5}));
  // A zero row: infinities and NaNs in the slot, nothing else changed.
  h_.SetData(kInverseMatrixSlotWord + 12, 0x12345678);
  Put(0, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  InvertAffineMatrix(s(), 0);
  bool non_finite = false;
  for (float f : Get(kInverseMatrixSlotWord)) non_finite |= !std::isfinite(f);
  EXPECT_TRUE(non_finite);
  EXPECT_EQ(h_.Data(kInverseMatrixSlotWord + 12), 0x12345678u);
  EXPECT_EQ(h_.Data(kInverseMatrixSlotWord - 1), 0u);
  // The rounding of the adjugate and determinant: separately rounded b0 * f is 0xBF83BA3F.
  const std::vector<uint32_t> a = {0x3f937c6c, 0xbf9c7340, 0xc0503161, 0xbf663cb4, 0xc0573369, 0x3e277420,
                                   0x3f378768, 0xbf68a808, 0xbfa06b56, 0x4070de3c, 0x407a4dfa, 0x405ea178};
  // The inputs are stored as bit patterns so that no decimal conversion can alter them.
  for (uint32_t k = 0; k < 12; ++k) h_.SetData(k, a[k]);
  InvertAffineMatrix(s(), 0);
  EXPECT_EQ(h_.Data(kInverseMatrixSlotWord), 0xBF83BA40u);
}

TEST_F(CoproMatrixHelperTest, ProductsInPlaceAndWithTheIdentity) {
  const AffineMatrix m = {0.5f, -2, 3, 1.25f, 4, -1, 2, 0.75f, -3, 7, -8, 9};
  // Identity on either side leaves the other operand.
  Put(0, m);
  Put(12, kIdentity);
  // The product replaces the first operand here, but the second operand in PreMultiplyMatrix.
  PostMultiplyMatrix(s(), DataMatrix(0), DataMatrix(12));
  EXPECT_EQ(Get(0), m);
  PreMultiplyMatrix(s(), DataMatrix(12), DataMatrix(0));
  EXPECT_EQ(Get(0), m);
  // A and B the same record: both give the true square.
  const AffineMatrix square = MultiplyMatrices(m, m);
  Put(0, m);
  // With both operands in one record, the inputs must be read before any element is stored, or
  // later sums would use results already written.
  PostMultiplyMatrix(s(), DataMatrix(0), DataMatrix(0));
  EXPECT_EQ(Get(0), square);
  Put(0, m);
  PreMultiplyMatrix(s(), DataMatrix(0), DataMatrix(0));
  EXPECT_EQ(Get(0), square);
  // Row 3 adds B's translation: a translation times a translation adds them.
  const AffineMatrix t1 = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  const AffineMatrix t2 = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30};
  EXPECT_EQ(MultiplyMatrices(t1, t2), (AffineMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 11, 22, 33}));
  // Element order: separately rounded, element 0 would be 0xBF80B5C0.
  AffineMatrix a{}, b{};
  // Row 0 of a and column 0 of b are filled, so element 0 is the sum of three products, and the
  // order in which they are fused decides its last bits.
  a[0] = -0x1.31f246p+1f; a[1] = -0x1.9e7d1p-2f; a[2] = -0x1.1ca4ecp+1f;
  b[0] = -0x1.162a72p+1f; b[3] = 0x1.82e1e8p+1f; b[6] = 0x1.1e7104p+1f;
  EXPECT_EQ(F(MultiplyMatrices(a, b)[0]), 0xBF80B5C4u);
  // Copies keep bit patterns, a signalling NaN's too.
  h_.SetData(40, 0x7F800001);
  // The destination comes first. Moving the words through float arithmetic could quiet this NaN by
  // setting its top fraction bit, giving 0x7FC00001.
  CopyAffineMatrix(s(), StoreMatrix(32), DataMatrix(40));
  EXPECT_EQ(s().matrixStore[32], 0x7F800001u);
}

}  // namespace
}  // namespace title::board
