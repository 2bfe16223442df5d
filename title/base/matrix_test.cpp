/*
 * Checks the matrix and vector operations against values worked out by hand, against the scalar
 * forms and against formulas written out in the tests. Results that must agree in every bit go
 * through SameBits or memcmp, while comparisons with the double-precision library functions, and
 * round trips such as a matrix times its inverse, get a tolerance. The constants kA, kB and kFused
 * run through several tests to tell a fused sum from a rounded one. Random inputs come from
 * generators with fixed seeds, so a failure repeats on the next run.
 */
#include "title/base/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace title::base {
namespace {

// Fills the matrix in index order, so a list reads row by row as Matrix4 stores it. Entries the
// list leaves out stay 0; a list of more than 16 values would write past the array.
Matrix4 Rows(std::initializer_list<float> v) {
  Matrix4 m{};
  int k = 0;
  for (float f : v) m[k++] = f;
  return m;
}

Matrix4 Identity() {
  Matrix4 m;
  SetIdentityMatrix(m);
  return m;
}

// Stricter than comparing floats: +0 and -0 differ here, and a NaN matches a NaN with the same
// bits.
bool SameBits(const Matrix4& a, const Matrix4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Matrix4 RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-4.0f, 4.0f);
  Matrix4 m;
  for (float& v : m.m) v = d(rng);
  return m;
}

// Inputs where a fused multiply-add and a rounded product plus a sum differ: with
// a = 1 + 2^-12, a * a = 1 + 2^-11 + 2^-24 is not a float, so fma(a, a, -(1 + 2^-11)) is 2^-24
// while the separately rounded form gives 0.
const float kA = 1.0f + 0x1p-12f;
const float kB = -(1.0f + 0x1p-11f);
const float kFused = 0x1p-24f;

TEST(MatrixBasics, IdentityTranslateScaleTranspose) {
  Matrix4 t = Identity();
  TranslateMatrix(t, 1.5f, -2.0f, 3.25f);
  Matrix4 s;
  SetTranslationMatrix(s, {1.5f, -2.0f, 3.25f});
  EXPECT_TRUE(SameBits(t, s));

  Matrix4 m = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4});
  TranslateMatrix(m, 1, 1, 1);  // a non-affine bottom row changes index 15 too
  // Row 0 is 1, 2, 3, 4, so its new last entry is 1 + 2 + 3 + 4 = 10. Row 3 holds the same numbers
  // and gives 10 at index 15.
  EXPECT_EQ(m[3], 10.0f);
  EXPECT_EQ(m[15], 10.0f);
  EXPECT_EQ(m[12], 1.0f);

  Matrix4 k = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  ScaleMatrixAxes(k, 2, 3, 4);
  // Each factor multiplies a column: row 0 becomes 1 * 2, 2 * 3, 3 * 4 and keeps its 4, and row 3
  // stays 13 to 16.
  EXPECT_TRUE(SameBits(k, Rows({2, 6, 12, 4, 10, 18, 28, 8, 18, 30, 44, 12, 13, 14, 15, 16})));

  Matrix4 p = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const Matrix4 original = p;
  // In place, an entry must not be overwritten before its mirror entry has taken its value. The
  // second call has to restore the original.
  TransposeMatrix(p, p);
  EXPECT_TRUE(SameBits(p, Rows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16})));
  TransposeMatrix(p, p);
  EXPECT_TRUE(SameBits(p, original));

  Matrix4 c;
  CopyMatrix4x4(c, original);
  EXPECT_TRUE(SameBits(c, original));
  ZeroMatrix(c);
  EXPECT_TRUE(SameBits(c, Matrix4{}));
}

TEST(MatrixBasics, PointAndDirectionTransformsFuseAndMayAlias) {
  Matrix4 m = Rows({kB, kA, 0, 0.5f, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
  Vector3 v{1.0f, kA, 0.0f};
  Vector3 d;
  TransformDirection(m, v, d);
  // Row 0 gives kB * 1, then fma(kA, kA, kB), which is 2^-24. A rounded product would cancel to 0.
  EXPECT_EQ(d.x, kFused);
  EXPECT_EQ(d.y, kA);
  MultiplyMatrixVector(m, v, v);  // in place
  // The translation is added after the fused sum, and 2^-24 + 0.5 is still an exact float, so the
  // fused part remains visible.
  EXPECT_EQ(v.x, kFused + 0.5f);
  EXPECT_EQ(v.y, kA + 2.0f);
  EXPECT_EQ(v.z, 3.0f);

  // Column 3 does not reach a direction; the origin maps to the translation.
  Vector3 origin{0, 0, 0};
  MultiplyMatrixVector(m, origin, origin);
  EXPECT_EQ(origin.x, 0.5f);
  EXPECT_EQ(origin.y, 2.0f);
  EXPECT_EQ(origin.z, 3.0f);

  Matrix4 translate = Rows({kB, kA, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  TranslateMatrix(translate, 1.0f, kA, 0.0f);
  // The new translation entry is row 0 applied to (1, kA, 0), the same fused sum as for the
  // direction above.
  EXPECT_EQ(translate[3], kFused);
}

TEST(MatrixBasics, VectorsNearlyEqual) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The difference equals the tolerance exactly and still counts as near, because only a larger
  // one fails.
  EXPECT_EQ(VectorsNearlyEqual({1, 2, 3}, {1.5f, 2, 3}, 0.5f), 1);
  EXPECT_EQ(VectorsNearlyEqual({1, 2, 3}, {1, 2, 3.75f}, 0.5f), 0);
  // Comparing a NaN difference with the tolerance is false, so it does not count as too large.
  EXPECT_EQ(VectorsNearlyEqual({1, 2, 3}, {1, nan, 3}, 0.0f), 1);
  // Even a difference of 0 exceeds a negative tolerance, so equal vectors are not near.
  EXPECT_EQ(VectorsNearlyEqual({1, 2, 3}, {1, 2, 3}, -1.0f), 0);
}

TEST(SinCos, ErrorSweepAndSpecialAngles) {
  // The starting values are the opposite of the expected results, so a call that wrote nothing
  // would fail.
  float s = 1, c = 0;
  SinCos(0.0f, s, c);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(c, 1.0f);

  // Within [-4pi, 4pi] the polynomial and the reduction stay within a few units of 1e-7.
  double worst = 0;
  for (int i = -200000; i <= 200000; ++i) {
    // The step is 2pi / 100000, so 200000 steps reach 4pi on either side. The reference takes the
    // already rounded float angle, which keeps the rounding of the angle itself out of the error.
    const float angle = static_cast<float>(i) * 6.2831853e-5f;
    SinCos(angle, s, c);
    worst = std::max(worst, std::fabs(s - std::sin(static_cast<double>(angle))));
    worst = std::max(worst, std::fabs(c - std::cos(static_cast<double>(angle))));
  }
  EXPECT_LT(worst, 2e-6);

  // Each period removed drifts by about 1.75e-7: near 1e-5 at 1000 radians.
  for (float angle : {1000.0f, -1000.0f, 999.5f}) {
    SinCos(angle, s, c);
    // 1000 radians hold about 159 periods, and 159 * 1.75e-7 is about 2.8e-5, which fits under the
    // tolerance of 5e-5.
    EXPECT_NEAR(s, std::sin(static_cast<double>(angle)), 5e-5) << angle;
    EXPECT_NEAR(c, std::cos(static_cast<double>(angle)), 5e-5) << angle;
  }
  // Just outside [-pi, pi] the reduction lands near the ends of the interval.
  for (float angle : {std::nextafter(3.14159265f, 4.0f), std::nextafter(-3.14159265f, -4.0f)}) {
    SinCos(angle, s, c);
    EXPECT_NEAR(c, -1.0, 1e-6);
    EXPECT_NEAR(s, 0.0, 1e-6);
  }
  for (float angle : {std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
    SinCos(angle, s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
  }
  float both = 0;
  SinCos(0.5f, both, both);
  SinCos(0.5f, s, c);
  EXPECT_EQ(both, s);
}

TEST(Rotations, PostMultiplyFusedAndAngleZeroKeepsTheMatrix) {
  std::mt19937 rng(7);
  const Matrix4 m = RandomMatrix(rng);
  for (auto rotate : {RotateMatrixX, RotateMatrixY, RotateMatrixZ}) {
    Matrix4 r = m;
    // With c = 1 and s = 0 each entry only gains a zero, which leaves a nonzero entry as it was. A
    // -0 entry could come out as +0 and fail the bitwise comparison.
    rotate(r, 0.0f);
    EXPECT_TRUE(SameBits(r, m));
  }

  const float theta = 0.7f;
  float s, c;
  SinCos(theta, s, c);
  Matrix4 z = Identity();
  RotateMatrixZ(z, theta);
  // At 0.7 radians both c and s are positive, so the sums of zeros come out as +0, as the bitwise
  // comparison needs.
  EXPECT_TRUE(SameBits(z, Rows({c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})));
  Vector3 p{1, 0, 0};
  MultiplyMatrixVector(z, p, p);
  // The x axis maps to column 0 of the rotation, which is (c, s, 0).
  EXPECT_EQ(p.x, c);
  EXPECT_EQ(p.y, s);

  // Each new entry is fma(entry, c, +-(other * s)) with the product by s rounded first.
  Matrix4 x = m;
  RotateMatrixX(x, theta);
  Matrix4 y = m;
  RotateMatrixY(y, theta);
  // The X rotation mixes columns 1 and 2 and the Y rotation columns 0 and 2, row by row. One
  // column outside each pair is compared with the original, since it must pass through unchanged.
  for (int i = 0; i < 4; ++i) {
    const float* a = &m[4 * i];
    EXPECT_EQ(x[4 * i + 1], std::fma(a[1], c, a[2] * s));
    EXPECT_EQ(x[4 * i + 2], std::fma(a[2], c, -(a[1] * s)));
    EXPECT_EQ(x[4 * i + 0], a[0]);
    EXPECT_EQ(y[4 * i + 0], std::fma(a[0], c, -(a[2] * s)));
    EXPECT_EQ(y[4 * i + 2], std::fma(a[2], c, a[0] * s));
    EXPECT_EQ(y[4 * i + 3], a[3]);
  }
  // Rotating by theta then -theta is the identity up to rounding.
  Matrix4 back = m;
  RotateMatrixY(back, theta);
  RotateMatrixY(back, -theta);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(back[k], m[k], 1e-5f);
}

TEST(BatchTransforms, MatchTheScalarFormForEveryTailLength) {
  std::mt19937 rng(11);
  const Matrix4 m = RandomMatrix(rng);
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  // Counts 0 to 9 cover the empty batch and every remainder modulo 4 and modulo 8.
  for (uint32_t count = 0; count <= 9; ++count) {
    std::vector<Vector3> src(count);
    for (Vector3& v : src) v = {d(rng), d(rng), d(rng)};
    // The extra element at the end is a guard: its -7 must survive the call.
    std::vector<Vector3> points(count + 1, Vector3{-7, -7, -7});
    std::vector<Vector3> dirs(count + 1, Vector3{-7, -7, -7});
    TransformFloatBatchA(m, src.data(), points.data(), count);
    TransformFloatBatchB(m, src.data(), dirs.data(), count);
    for (uint32_t k = 0; k < count; ++k) {
      Vector3 p, q;
      MultiplyMatrixVector(m, src[k], p);
      TransformDirection(m, src[k], q);
      EXPECT_EQ(std::memcmp(&points[k], &p, sizeof p), 0) << count << " " << k;
      EXPECT_EQ(std::memcmp(&dirs[k], &q, sizeof q), 0) << count << " " << k;
    }
    EXPECT_EQ(points[count].x, -7.0f);  // nothing written past count
    EXPECT_EQ(dirs[count].x, -7.0f);
    // In place.
    std::vector<Vector3> inplace = src;
    inplace.push_back({-7, -7, -7});
    TransformFloatBatchA(m, inplace.data(), inplace.data(), count);
    // Comparing count + 1 elements takes in the guard, which is -7 in both vectors.
    EXPECT_EQ(std::memcmp(inplace.data(), points.data(), (count + 1) * sizeof(Vector3)), 0);
  }
  // Fused per element.
  const Matrix4 f = Rows({kB, kA, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  Vector3 v[5];
  for (Vector3& e : v) e = {1.0f, kA, 0.0f};
  TransformFloatBatchB(f, v, v, 5);
  for (const Vector3& e : v) EXPECT_EQ(e.x, kFused);
}

TEST(BatchTransforms, OutputOverlappingTheMatrixDoesNotChangeLaterElements) {
  // The matrix sits in the same float block as the output: the first outputs overwrite it.
  std::mt19937 rng(3);
  const Matrix4 m = RandomMatrix(rng);
  std::vector<Vector3> src(8);
  for (uint32_t k = 0; k < 8; ++k) src[k] = {float(k), float(k) * 2 - 3, 1.5f};
  std::vector<Vector3> expected(8);
  TransformFloatBatchA(m, src.data(), expected.data(), 8);

  alignas(16) float block[8 * 3];
  std::memcpy(block, &m, sizeof m);
  const auto& overlapping = *reinterpret_cast<const Matrix4*>(block);
  auto* out = reinterpret_cast<Vector3*>(block);
  // The matrix fills the first 16 of the 24 floats, so outputs 0 to 4 and the x of output 5 land
  // on it. Reading the matrix again after a store would change the later points.
  TransformFloatBatchA(overlapping, src.data(), out, 8);
  EXPECT_EQ(std::memcmp(block, expected.data(), sizeof block), 0);
}

TEST(MultiplyMatrix4Simd, RoundsEveryStepAndAllowsAliasing) {
  std::mt19937 rng(5);
  const Matrix4 a = RandomMatrix(rng);
  const Matrix4 b = RandomMatrix(rng);
  Matrix4 expected;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // This reference adds the products in column order; another order could round differently
      // and break the bitwise comparison.
      float t = a[4 * i] * b[j];
      t = t + a[4 * i + 1] * b[4 + j];
      t = t + a[4 * i + 2] * b[8 + j];
      t = t + a[4 * i + 3] * b[12 + j];
      expected[4 * i + j] = t;
    }
  }
  Matrix4 out;
  MultiplyMatrix4Simd(out, a, b);
  EXPECT_TRUE(SameBits(out, expected));
  Matrix4 first_alias = a;
  MultiplyMatrix4Simd(first_alias, first_alias, b);
  EXPECT_TRUE(SameBits(first_alias, expected));
  Matrix4 second_alias = b;
  MultiplyMatrix4Simd(second_alias, a, second_alias);
  EXPECT_TRUE(SameBits(second_alias, expected));
  Matrix4 square = a, square_expected;
  // The reference product goes to a separate matrix, so the call below can be checked with all
  // three arguments being the same object.
  MultiplyMatrix4Simd(square_expected, a, a);
  MultiplyMatrix4Simd(square, square, square);
  EXPECT_TRUE(SameBits(square, square_expected));

  Matrix4 id = Identity(), r;
  MultiplyMatrix4Simd(r, id, a);
  EXPECT_TRUE(SameBits(r, a));
  MultiplyMatrix4Simd(r, a, id);
  EXPECT_TRUE(SameBits(r, a));

  // No fusing: the fused form would give 2^-24 here.
  const Matrix4 f = Rows({kB, kA, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const Matrix4 g = Rows({1, 0, 0, 0, kA, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  MultiplyMatrix4Simd(r, f, g);
  // kA * kA lies halfway between two floats and rounds to the even one, 1 + 2^-11, which cancels
  // kB exactly.
  EXPECT_EQ(r[0], 0.0f);

  // A destination 4 bytes past a 16-byte boundary, neighbours untouched.
  alignas(16) float block[24];
  for (float& v : block) v = -9.0f;
  // The matrix takes block[1] to block[16], so block[0] and block[17] are the neighbours that must
  // keep -9.
  auto* dst = reinterpret_cast<Matrix4*>(block + 1);
  MultiplyMatrix4Simd(*dst, a, b);
  EXPECT_EQ(std::memcmp(dst, &expected, sizeof expected), 0);
  EXPECT_EQ(block[0], -9.0f);
  EXPECT_EQ(block[17], -9.0f);
}

TEST(InvertMatrix4, ThePartsCases) {
  Matrix4 id = Identity();
  InvertMatrix4(id);
  EXPECT_TRUE(SameBits(id, Identity()));

  Matrix4 st = Rows({2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1});
  // 2 * 4 * 8 = 64 is a power of two, so its reciprocal is exact and the inverse can be compared
  // bit for bit. Its translation is -1/2, -2/4 and -3/8.
  EXPECT_EQ(ComputeMatrix4Determinant(st), 64.0f);
  InvertMatrix4(st);
  EXPECT_TRUE(SameBits(st, Rows({0.5f, 0, 0, -0.5f, 0, 0.25f, 0, -0.5f, 0, 0, 0.125f, -0.375f,
                                 0, 0, 0, 1})));

  const Matrix4 singular[] = {
      Rows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 1, 5, 5, 5, 6}),
      Rows({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
      Rows({-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f,
            -0.0f, -0.0f, -0.0f, -0.0f}),
  };
  for (const Matrix4& s : singular) {
    EXPECT_EQ(ComputeMatrix4Determinant(s), 0.0f);
    Matrix4 copy = s;
    InvertMatrix4(copy);
    EXPECT_TRUE(SameBits(copy, s));
  }
  // The determinant of the matrix with equal rows is -0. It compares equal to 0, so InvertMatrix4
  // leaves that matrix alone too.
  EXPECT_TRUE(std::signbit(ComputeMatrix4Determinant(singular[0])));

  // Equal rows whose products are not exact: the fused minors leave a tiny determinant.
  Matrix4 near = Rows({0.1f, 0.3f, 0.7f, 1.3f, 0.1f, 0.3f, 0.7f, 1.3f, 0.2f, 0.9f, 0.35f, 1.1f,
                       0.6f, 0.45f, 0.15f, 0.8f});
  const float det = ComputeMatrix4Determinant(near);
  EXPECT_NEAR(det, 6.3e-9f, 0.2e-9f);
  // The determinant is tiny but not exactly 0, so the inversion goes ahead and produces entries in
  // the ten millions.
  InvertMatrix4(near);
  EXPECT_NEAR(near[0], -2.4e7f, 0.1e7f);

  // A determinant too small for its reciprocal is not singular.
  Matrix4 tiny = Rows({1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f});
  InvertMatrix4(tiny);
  // The determinant is about 1e-40, a nonzero subnormal, and its reciprocal overflows to infinity.
  // The diagonal becomes infinite, and the zeros of the adjugate times infinity become NaN.
  EXPECT_EQ(tiny[0], std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(tiny[1]));

  Matrix4 with_nan = Identity();
  with_nan[6] = std::numeric_limits<float>::quiet_NaN();
  InvertMatrix4(with_nan);
  // A NaN determinant is not equal to 0, so the matrix is not treated as singular, and the NaN
  // factor reaches all 16 entries.
  for (float v : with_nan.m) EXPECT_TRUE(std::isnan(v));
}

TEST(InvertMatrix4, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 rng(13);
  for (int n = 0; n < 200; ++n) {
    const Matrix4 m = RandomMatrix(rng);
    // A small determinant enlarges the rounding errors in the inverse, so such matrices are
    // skipped to keep the 1e-3 tolerance meaningful.
    if (std::fabs(ComputeMatrix4Determinant(m)) < 1.0f) continue;
    Matrix4 inv = m, product;
    InvertMatrix4(inv);
    MultiplyMatrix4Simd(product, m, inv);
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(product[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-3f);
  }
  Matrix4 scaled = Identity();
  ScaleMatrix4(scaled, -2.0f);
  EXPECT_EQ(scaled[0], -2.0f);
  EXPECT_EQ(scaled[1], -0.0f);
}

}  // namespace
}  // namespace title::base
