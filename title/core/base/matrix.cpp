/*
 * Does 4x4 matrix and vector maths on row-major storage with column vectors: element (i, j) is at
 * index 4i + j, and translation sits at 3, 7 and 11. The translate, scale and rotate functions
 * change the matrix in place as if multiplied on the right, so the step added last acts on a point
 * first. The rotations take both factors from SinCos, and the inverse builds on the determinant
 * and the uniform scale. Where a step is fused and in what order terms are added decides the last
 * bits of a result, so an algebraically equal rewrite can change the output.
 */
#include "title/core/base/matrix.h"

#include <cmath>
#include <cstdint>

#include "title/core/base/base_constants.h"

namespace title::core::base {
namespace {

// a * x + b * y + c * z, each sum of a product fused.
inline float Dot3(float a, float b, float c, float x, float y, float z) {
  // The first product is rounded on its own; the next two are fused onto it in y, z order.
  // Reordering the terms can change the last bit.
  float t = a * x;
  t = std::fma(b, y, t);
  return std::fma(c, z, t);
}

}  // namespace

void ZeroMatrix(Matrix4& m) {
  for (float& v : m.m) v = 0.0f;
}

void SetIdentityMatrix(Matrix4& m) {
  ZeroMatrix(m);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void CopyMatrix4x4(Matrix4& destination, const Matrix4& source) {
  for (int k = 0; k < 16; ++k) destination[k] = source[k];
}

void TransposeMatrix(Matrix4& destination, const Matrix4& source) {
  float t[16];
  // The copy lets destination and source be the same matrix; without it, writing index 1 from
  // index 4 would lose the old index 1 before index 4 needs it.
  for (int k = 0; k < 16; ++k) t[k] = source[k];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) destination[4 * i + j] = t[4 * j + i];
  }
}

void SetTranslationMatrix(Matrix4& m, const Vector3& v) {
  // Read before the identity is written, so v may lie in the storage of m.
  const float x = v.x, y = v.y, z = v.z;
  SetIdentityMatrix(m);
  m[3] = x;
  m[7] = y;
  m[11] = z;
}

// Equals m times a translation matrix: each row's last element gains the row's dot product with
// (x, y, z). All four rows take part, so a bottom row other than 0, 0, 0, 1 is handled too. The
// old last element is added in a separate, unfused step.
void TranslateMatrix(Matrix4& m, float x, float y, float z) {
  for (int i = 0; i < 4; ++i) {
    const int r = 4 * i;
    m[r + 3] = Dot3(m[r], m[r + 1], m[r + 2], x, y, z) + m[r + 3];
  }
}

// Scales the first three columns, but only in the top three rows. This equals m times a scale
// matrix as long as the bottom row starts with three zeros; otherwise that row keeps its old
// values.
void ScaleMatrixAxes(Matrix4& m, float sx, float sy, float sz) {
  for (int i = 0; i < 3; ++i) {
    m[4 * i] *= sx;
    m[4 * i + 1] *= sy;
    m[4 * i + 2] *= sz;
  }
}

// Transforms a point, so translation is added. The bottom row is ignored and there is no divide by
// w. All results are computed before the store, so source and destination may be the same vector.
void MultiplyMatrixVector(const Matrix4& m, const Vector3& source, Vector3& destination) {
  const float x = source.x, y = source.y, z = source.z;
  const float dx = Dot3(m[0], m[1], m[2], x, y, z) + m[3];
  const float dy = Dot3(m[4], m[5], m[6], x, y, z) + m[7];
  const float dz = Dot3(m[8], m[9], m[10], x, y, z) + m[11];
  destination = {dx, dy, dz};
}

// As MultiplyMatrixVector but without translation, for directions. A normal under uneven scaling
// would need a different matrix.
void TransformDirection(const Matrix4& m, const Vector3& source, Vector3& destination) {
  const float x = source.x, y = source.y, z = source.z;
  const float dx = Dot3(m[0], m[1], m[2], x, y, z);
  const float dy = Dot3(m[4], m[5], m[6], x, y, z);
  const float dz = Dot3(m[8], m[9], m[10], x, y, z);
  destination = {dx, dy, dz};
}

// Tests each axis separately, not the distance: with tolerance 0.1, a difference of 0.09 on all
// three axes passes although the distance is about 0.156. A difference equal to the tolerance
// passes.
uint8_t VectorsNearlyEqual(const Vector3& a, const Vector3& b, float tolerance) {
  if (std::fabs(b.x - a.x) > tolerance) return 0;
  if (std::fabs(b.y - a.y) > tolerance) return 0;
  if (std::fabs(b.z - a.z) > tolerance) return 0;
  return 1;
}

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kInvTwoPi = 0.159154943091895335769f;
constexpr float kTwoPi = 6.28318530717958647692f;

// The coefficients in three groups of four ascending powers; each group is one four-element
// dot product.
struct alignas(16) Group {
  float c[4];
};
// Takes elements 4g to 4g + 3, so g must be 0, 1 or 2; group 1 holds coefficients 4 to 7.
constexpr Group CoefficientGroup(const float (&c)[12], int g) {
  return {{c[4 * g], c[4 * g + 1], c[4 * g + 2], c[4 * g + 3]}};
}
constexpr Group kCos[3] = {CoefficientGroup(kCosineCoefficients, 0),
                           CoefficientGroup(kCosineCoefficients, 1),
                           CoefficientGroup(kCosineCoefficients, 2)};
constexpr Group kSin[3] = {CoefficientGroup(kSineCoefficients, 0),
                           CoefficientGroup(kSineCoefficients, 1),
                           CoefficientGroup(kSineCoefficients, 2)};

struct Vec4 {
  float v[4];
};

inline Vec4 Mul(const Vec4& a, const Vec4& b) {
  return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
inline Vec4 Mul(const Vec4& a, float s) {
  return {{a.v[0] * s, a.v[1] * s, a.v[2] * s, a.v[3] * s}};
}
inline float Dot4(const Vec4& a, const Group& g) {
  return ((a.v[0] * g.c[0] + a.v[1] * g.c[1]) + a.v[2] * g.c[2]) + a.v[3] * g.c[3];
}

// float -> int64 truncation, saturating; NaN gives the most negative value.
inline int64_t TruncateToInt64(float q) {
  if (std::isnan(q)) return INT64_MIN;
  // The limit is 2^63, which float holds exactly while INT64_MAX it does not, hence >= here. The
  // lower limit, -2^63, does fit in int64, hence < below. Casting a value out of range would be
  // undefined behaviour.
  if (q >= 9223372036854775808.0f) return INT64_MAX;
  if (q < -9223372036854775808.0f) return INT64_MIN;
  return static_cast<int64_t>(q);
}

}  // namespace

// Brings the angle into about -pi to pi, then evaluates both functions as polynomials of twelve
// terms. For angle 4: u is 7.1416, q is 1.137, n is 1, t is 0.8584 and r is -2.2832, which is 4
// less one full turn.
void SinCos(float angle, float& sine, float& cosine) {
  // The half-turn shift makes truncation pick the nearest whole turn; subtracting pi again below
  // centres the remainder on zero.
  const float u = angle + kPi;
  const float a = std::fabs(u);
  const float q = a * kInvTwoPi;
  const float n = static_cast<float>(TruncateToInt64(q));
  // Fused so that n times two pi is not rounded before the subtraction, which would cost accuracy
  // in the small remainder.
  const float t = std::fma(-n, kTwoPi, a);
  const float w = t - kPi;
  // The fabs above mirrored negative u, so the sign is put back here. For angle -4, u is -0.8584,
  // w is -2.2832 and r is 2.2832, which is -4 plus one turn.
  const float r = u >= 0.0f ? w : -w;

  const float r2 = r * r;
  const float r3 = r2 * r;
  const Vec4 p = {{1.0f, r, r2, r3}};
  // Squaring 1, r, r^2, r^3 gives the even powers 0, 2, 4, 6 for the cosine; one more factor r
  // gives the odd powers 1, 3, 5, 7 for the sine.
  const Vec4 e0 = Mul(p, p);
  const Vec4 o0 = Mul(e0, r);
  // r^6 times r^2 is r^8, the step from one group of four powers to the next; the last groups end
  // at r^22 and r^23.
  const float f = e0.v[3] * p.v[2];
  const Vec4 e1 = Mul(e0, f);
  const Vec4 o1 = Mul(o0, f);
  const Vec4 e2 = Mul(e1, f);
  const Vec4 o2 = Mul(o1, f);

  // Adds the highest powers first, so the usually small terms are summed before the large ones.
  const float c = (Dot4(e2, kCos[2]) + Dot4(e1, kCos[1])) + Dot4(e0, kCos[0]);
  const float s = (Dot4(o2, kSin[2]) + Dot4(o1, kSin[1])) + Dot4(o0, kSin[0]);
  cosine = c;
  sine = s;
}

// Equals m times a rotation about X: only columns 1 and 2 mix, in all four rows. Both old values
// are read before either is written, since each result needs both.
void RotateMatrixX(Matrix4& m, float angle) {
  float s, c;
  SinCos(angle, s, c);
  for (int i = 0; i < 4; ++i) {
    const float a1 = m[4 * i + 1], a2 = m[4 * i + 2];
    m[4 * i + 1] = std::fma(a1, c, a2 * s);
    m[4 * i + 2] = std::fma(a2, c, -(a1 * s));
  }
}

// Here the minus sign falls on column 0, the reverse of the X and Z pattern; that keeps the same
// sense of rotation about all three axes.
void RotateMatrixY(Matrix4& m, float angle) {
  float s, c;
  SinCos(angle, s, c);
  for (int i = 0; i < 4; ++i) {
    const float a0 = m[4 * i], a2 = m[4 * i + 2];
    m[4 * i] = std::fma(a0, c, -(a2 * s));
    m[4 * i + 2] = std::fma(a2, c, a0 * s);
  }
}

void RotateMatrixZ(Matrix4& m, float angle) {
  float s, c;
  SinCos(angle, s, c);
  for (int i = 0; i < 4; ++i) {
    const float a0 = m[4 * i], a1 = m[4 * i + 1];
    m[4 * i] = std::fma(a0, c, a1 * s);
    m[4 * i + 1] = std::fma(a1, c, -(a0 * s));
  }
}

// Transforms count points as MultiplyMatrixVector does, with the same order of operations. Each
// point is read in full before its result is stored, so source and destination may be the same
// array.
void TransformFloatBatchA(const Matrix4& m, const Vector3* source, Vector3* destination,
                          uint32_t count) {
  const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
  const float m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7];
  const float m8 = m[8], m9 = m[9], m10 = m[10], m11 = m[11];
  auto one = [&](uint32_t k) {
    const float x = source[k].x, y = source[k].y, z = source[k].z;
    const float dx = Dot3(m0, m1, m2, x, y, z) + m3;
    const float dy = Dot3(m4, m5, m6, x, y, z) + m7;
    const float dz = Dot3(m8, m9, m10, x, y, z) + m11;
    destination[k] = {dx, dy, dz};
  };
  uint32_t k = 0;
  // Keeps count - 3 from wrapping round, as count is unsigned. With count 6, one block handles 0
  // to 3, then 4 < 3 fails and the tail loop does 4 and 5. With count 0 nothing is touched.
  if (count >= 4) {
    do {
      one(k);
      one(k + 1);
      one(k + 2);
      one(k + 3);
      k += 4;
    } while (k < count - 3);
  }
  for (; k < count; ++k) one(k);
}

// The direction form of the batch: no translation is added. Blocks of four and the tail work as in
// TransformFloatBatchA.
void TransformFloatBatchB(const Matrix4& m, const Vector3* source, Vector3* destination,
                          uint32_t count) {
  const float m0 = m[0], m1 = m[1], m2 = m[2];
  const float m4 = m[4], m5 = m[5], m6 = m[6];
  const float m8 = m[8], m9 = m[9], m10 = m[10];
  auto one = [&](uint32_t k) {
    const float x = source[k].x, y = source[k].y, z = source[k].z;
    const float dx = Dot3(m0, m1, m2, x, y, z);
    const float dy = Dot3(m4, m5, m6, x, y, z);
    const float dz = Dot3(m8, m9, m10, x, y, z);
    destination[k] = {dx, dy, dz};
  };
  uint32_t k = 0;
  if (count >= 4) {
    do {
      one(k);
      one(k + 1);
      one(k + 2);
      one(k + 3);
      k += 4;
    } while (k < count - 3);
  }
  for (; k < count; ++k) one(k);
}

// Writes first times second, so applied to a column vector, second acts first. Products and sums
// are written as separate steps, not as std::fma.
void MultiplyMatrix4Simd(Matrix4& destination, const Matrix4& first, const Matrix4& second) {
  float s[16];
  // With this copy, and each row of first read before that row is written, destination may be
  // either operand or both.
  for (int k = 0; k < 16; ++k) s[k] = second[k];
  for (int i = 0; i < 4; ++i) {
    const float a0 = first[4 * i], a1 = first[4 * i + 1], a2 = first[4 * i + 2],
                a3 = first[4 * i + 3];
    float acc[4];
    for (int j = 0; j < 4; ++j) {
      float t = a0 * s[j];
      t = t + a1 * s[4 + j];
      t = t + a2 * s[8 + j];
      t = t + a3 * s[12 + j];
      acc[j] = t;
    }
    for (int j = 0; j < 4; ++j) destination[4 * i + j] = acc[j];
  }
}

namespace {

// a * b - c * d with c * d rounded first and the rest fused.
inline float FusedMinor(float a, float b, float c, float d) { return std::fma(a, b, -(c * d)); }
// x * y - z * w with both products rounded.
inline float Minor(float x, float y, float z, float w) { return x * y - z * w; }

}  // namespace

float ComputeMatrix4Determinant(const Matrix4& m) {
  const float* a = m.m;
  // Expands by 2x2 minors: s pairs columns of the top two rows, c pairs the complementary columns
  // of the bottom two. The six products are summed with signs +, -, +, +, -, +. For the identity
  // only s01 and c23 are nonzero, giving 1.
  const float s01 = FusedMinor(a[0], a[5], a[1], a[4]);
  const float s02 = FusedMinor(a[0], a[6], a[2], a[4]);
  const float s03 = FusedMinor(a[0], a[7], a[3], a[4]);
  const float s12 = FusedMinor(a[1], a[6], a[2], a[5]);
  const float s13 = FusedMinor(a[1], a[7], a[3], a[5]);
  const float s23 = FusedMinor(a[2], a[7], a[3], a[6]);
  const float c23 = FusedMinor(a[10], a[15], a[11], a[14]);
  const float c13 = FusedMinor(a[9], a[15], a[11], a[13]);
  const float c12 = FusedMinor(a[9], a[14], a[10], a[13]);
  const float c03 = FusedMinor(a[8], a[15], a[11], a[12]);
  const float c02 = FusedMinor(a[8], a[14], a[10], a[12]);
  const float c01 = FusedMinor(a[8], a[13], a[9], a[12]);
  float t = FusedMinor(s01, c23, s02, c13);
  t = std::fma(s03, c12, t);
  t = std::fma(s12, c03, t);
  // t - s13 * c02 as a negated multiply-subtract: an exact zero comes out as -0.0.
  t = -std::fma(s13, c02, -t);
  t = std::fma(s23, c01, t);
  return t;
}

void ScaleMatrix4(Matrix4& m, float factor) {
  for (float& v : m.m) v *= factor;
}

// Inverts in place as the transposed cofactors divided by the determinant. On a determinant of
// exactly zero m stays as it was and the caller gets no signal; a tiny nonzero one is still
// divided by.
void InvertMatrix4(Matrix4& m) {
  const float det = ComputeMatrix4Determinant(m);
  if (det == 0.0f) return;
  float a[16];
  // Every cofactor needs original elements, and m is overwritten from the first assignment on.
  for (int k = 0; k < 16; ++k) a[k] = m[k];
  // Cofactor of element (j, i) into index 4i + j: three minor-times-element terms, the first
  // rounded, the other two fused onto it.
  auto term = [](float minor1, float e1, float minor2, float e2, float minor3, float e3) {
    float t = minor1 * e1;
    t = std::fma(minor2, e2, t);
    return std::fma(minor3, e3, t);
  };
  // The alternating cofactor signs are folded into the argument order of each Minor call, so
  // swapping its two products flips a sign.
  m[0] = term(Minor(a[14], a[9], a[13], a[10]), a[7], Minor(a[11], a[13], a[15], a[9]), a[6],
              Minor(a[15], a[10], a[11], a[14]), a[5]);
  m[1] = term(Minor(a[3], a[13], a[15], a[1]), a[10], Minor(a[15], a[2], a[3], a[14]), a[9],
              Minor(a[14], a[1], a[13], a[2]), a[11]);
  m[2] = term(Minor(a[3], a[5], a[7], a[1]), a[14], Minor(a[7], a[2], a[3], a[6]), a[13],
              Minor(a[1], a[6], a[2], a[5]), a[15]);
  m[3] = term(Minor(a[11], a[5], a[7], a[9]), a[2], Minor(a[7], a[10], a[11], a[6]), a[1],
              Minor(a[9], a[6], a[5], a[10]), a[3]);
  m[4] = term(Minor(a[12], a[10], a[14], a[8]), a[7], Minor(a[15], a[8], a[11], a[12]), a[6],
              Minor(a[11], a[14], a[15], a[10]), a[4]);
  m[5] = term(Minor(a[15], a[0], a[3], a[12]), a[10], Minor(a[3], a[14], a[15], a[2]), a[8],
              Minor(a[12], a[2], a[14], a[0]), a[11]);
  m[6] = term(Minor(a[7], a[0], a[3], a[4]), a[14], Minor(a[3], a[6], a[7], a[2]), a[12],
              Minor(a[2], a[4], a[0], a[6]), a[15]);
  m[7] = term(Minor(a[7], a[8], a[11], a[4]), a[2], Minor(a[11], a[6], a[7], a[10]), a[0],
              Minor(a[4], a[10], a[6], a[8]), a[3]);
  m[8] = term(Minor(a[13], a[8], a[12], a[9]), a[7], Minor(a[11], a[12], a[15], a[8]), a[5],
              Minor(a[15], a[9], a[11], a[13]), a[4]);
  m[9] = term(Minor(a[13], a[0], a[12], a[1]), a[11], Minor(a[3], a[12], a[15], a[0]), a[9],
              Minor(a[15], a[1], a[3], a[13]), a[8]);
  m[10] = term(Minor(a[7], a[1], a[3], a[5]), a[12], Minor(a[3], a[4], a[7], a[0]), a[13],
               Minor(a[0], a[5], a[1], a[4]), a[15]);
  m[11] = term(Minor(a[11], a[4], a[7], a[8]), a[1], Minor(a[7], a[9], a[11], a[5]), a[0],
               Minor(a[5], a[8], a[9], a[4]), a[3]);
  m[12] = term(Minor(a[12], a[9], a[13], a[8]), a[6], Minor(a[14], a[8], a[12], a[10]), a[5],
               Minor(a[13], a[10], a[14], a[9]), a[4]);
  m[13] = term(Minor(a[12], a[1], a[13], a[0]), a[10], Minor(a[14], a[0], a[12], a[2]), a[9],
               Minor(a[13], a[2], a[14], a[1]), a[8]);
  m[14] = term(Minor(a[0], a[6], a[2], a[4]), a[13], Minor(a[1], a[4], a[0], a[5]), a[14],
               Minor(a[2], a[5], a[1], a[6]), a[12]);
  m[15] = term(Minor(a[9], a[4], a[5], a[8]), a[2], Minor(a[5], a[10], a[9], a[6]), a[0],
               Minor(a[6], a[8], a[4], a[10]), a[1]);
  const float r = 1.0f / det;
  ScaleMatrix4(m, r);
}

}  // namespace title::core::base
