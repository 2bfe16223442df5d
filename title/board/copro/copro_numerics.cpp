// The shared numerics: the sine table and angle routines, the vector lengths and the affine
// matrix helpers. Every step is rounded to single unless it is written as std::fma.
#include <cmath>
#include <limits>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {
namespace {

std::array<float, 65536> g_sine_table{};
bool g_sine_table_built = false;
bool g_sine_table_from_title = false;

constexpr float kLargestSingle = std::numeric_limits<float>::max();  // 0x7F7FFFFF

bool IsNonFinite(float v) { return (FloatBits(v) & 0x7F800000u) == 0x7F800000u; }

}  // namespace

// --- sine table ---------------------------------------------------------------------------------

void BuildSineTable() {
  if (g_sine_table_built) return;
  // First quadrant from long double, rounded once to single; the quarter turn is exactly 1.
  const long double step = 3.141592653589793238462643383279502884L / 32768.0L;
  for (uint32_t n = 0; n <= 0x4000; ++n) {
    g_sine_table[n] = static_cast<float>(std::sin(static_cast<long double>(n) * step));
  }
  g_sine_table[0] = 0.0f;
  g_sine_table[0x4000] = 1.0f;
  for (uint32_t n = 0x4001; n <= 0x8000; ++n) g_sine_table[n] = g_sine_table[0x8000 - n];
  for (uint32_t n = 0x8001; n < 0x10000; ++n) g_sine_table[n] = -g_sine_table[n - 0x8000];
  g_sine_table_built = true;
}

void SetTitleSineTable(const std::array<float, 65536>* table) {
  if (table != nullptr) {
    g_sine_table = *table;
    g_sine_table_built = true;
    g_sine_table_from_title = true;
    return;
  }
  if (g_sine_table_from_title) g_sine_table_built = false;
  g_sine_table_from_title = false;
  BuildSineTable();
}

const std::array<float, 65536>& SineTable() { return g_sine_table; }

float LookupSine(uint32_t angle) { return g_sine_table[angle & 0xFFFF]; }
float LookupCosine(uint32_t angle) { return g_sine_table[(angle + 0x4000) & 0xFFFF]; }
void LookupSineCosine(float* sine, float* cosine, uint32_t angle) {
  *sine = LookupSine(angle);
  *cosine = LookupCosine(angle);
}

// --- conversions and roots ----------------------------------------------------------------------

int64_t TruncateToInt64(float v) {
  if (std::isnan(v)) return std::numeric_limits<int64_t>::min();
  if (v >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

float SafeInverseSqrt(float x) {
  const float s = std::sqrt(x);
  if (s == 0.0f) return kLargestSingle;
  return 1.0f / s;
}

float SqrtOfAbs(float x) {
  if (x == 0.0f) return x;
  if (x < 0.0f) x = std::fabs(x);
  return std::sqrt(x);
}

float InverseVector3Length(float x, float y, float z) {
  float s = y * y;
  s = std::fma(x, x, s);
  s = std::fma(z, z, s);
  const float q = std::sqrt(s);
  if (q == 0.0f) return kLargestSingle;
  return 1.0f / q;
}

float Vector3Length(float x, float y, float z) {
  float q = y * y;
  q = std::fma(x, x, q);
  q = std::fma(z, z, q);
  if (q == 0.0f) return q;
  if (q < 0.0f) q = std::fabs(q);
  return std::sqrt(q);
}

float Vector2Length(float x, float y) {
  float q = y * y;
  q = std::fma(x, x, q);
  if (q == 0.0f) return q;
  if (q < 0.0f) q = std::fabs(q);
  return std::sqrt(q);
}

float InverseVector2Length(float x, float y) {
  float q = y * y;
  q = std::fma(x, x, q);
  const float l = std::sqrt(q);
  if (l == 0.0f) return kLargestSingle;
  return 1.0f / l;
}

// --- angles -------------------------------------------------------------------------------------

float VectorAngleRadiansWith(const ArcTangentCoefficients& c, float x, float y) {
  // P/Q of the rational arc tangent for the ratio t, rounded once.
  const auto ratio = [&c](float t) {
    const float u = t * t;
    const float p = std::fma(std::fma(std::fma(c[5], u, c[4]), u, c[2]), u, c[0]);
    const float q = std::fma(std::fma(u + c[3], u, c[1]), u, c[0]);
    return p / q;
  };
  if (!(x < y)) {
    if (!(x < -y)) {
      if (x == 0.0f) return 0.0f;
      const float t = y / x;
      return ratio(t) * t;
    }
    if (y == 0.0f) return TitleCoproConstants().minusHalfPi;
    const float t = x / y;
    return -std::fma(ratio(t), t, -TitleCoproConstants().minusHalfPi);
  }
  if (!(x < -y)) {
    if (y == 0.0f) return TitleCoproConstants().halfPi;
    const float t = x / y;
    return -std::fma(ratio(t), t, -TitleCoproConstants().halfPi);
  }
  if (x == 0.0f) return TitleCoproConstants().pi;
  const float t = y / x;
  if (y > 0.0f) return std::fma(ratio(t), t, TitleCoproConstants().pi);
  return std::fma(ratio(t), t, -TitleCoproConstants().pi);
}

float VectorAngleRadians(float x, float y) {
  return VectorAngleRadiansWith(TitleCoproConstants().arcTangentCoefficients, x, y);
}

namespace {
uint32_t RadiansToAngle16(float r) {
  if (IsNonFinite(r)) r = 0.0f;
  const float v = r * TitleCoproConstants().angleUnitsPerRadian;
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(v))) & 0xFFFF;
}
}  // namespace

uint32_t VectorAngle16(float x, float y) { return RadiansToAngle16(VectorAngleRadians(x, y)); }

uint32_t ArcSineAngle16(float x) {
  if (!(x > TitleCoproConstants().minusOne)) return static_cast<uint32_t>(-0x4000);
  if (!(x < 1.0f)) return 0x4000;
  return RadiansToAngle16(static_cast<float>(std::asin(static_cast<double>(x))));
}

float ClampedArcSine(float x) {
  if (!(x > TitleCoproConstants().minusOne)) return TitleCoproConstants().minusHalfPi;
  if (!(x < 1.0f)) return TitleCoproConstants().halfPi;
  return static_cast<float>(std::asin(static_cast<double>(x)));
}

// --- matrices -----------------------------------------------------------------------------------

namespace {
// Word k of a matrix; an index that would wrap past 2^32 stays outside every memory.
uint32_t ElementIndex(uint32_t index, uint32_t k) { return index + k < index ? 0xFFFFFFFFu : index + k; }
}  // namespace

float MatrixElementSlow(CoproState& copro, const MatrixLocation& m, uint32_t k) {
  if (m.local) return (*m.local)[k % 12];
  return BitsFloat(ReadCoproWord(copro, m.area, ElementIndex(m.index, k)));
}

void SetMatrixElementSlow(CoproState& copro, const MatrixLocation& m, uint32_t k, float v) {
  if (m.local) {
    (*m.local)[k % 12] = v;
    return;
  }
  WriteCoproWord(copro, m.area, ElementIndex(m.index, k), FloatBits(v));
}

AffineMatrix LoadMatrix(CoproState& copro, const MatrixLocation& m) {
  AffineMatrix r;
  for (uint32_t k = 0; k < 12; ++k) r[k] = MatrixElement(copro, m, k);
  return r;
}

void StoreMatrixTo(CoproState& copro, const MatrixLocation& m, const AffineMatrix& v) {
  for (uint32_t k = 0; k < 12; ++k) SetMatrixElement(copro, m, k, v[k]);
}

namespace {

// Rows r0 and r1 of the matrix at `index` turned as the rotations do: new r0 = u*c - (v*s),
// new r1 = v*c + (u*s), the parenthesised product rounded first.
void TurnRows(CoproState& copro, uint32_t index, uint32_t r0, uint32_t r1, float s, float c) {
  const MatrixLocation m = DataMatrix(index);
  for (uint32_t j = 0; j < 3; ++j) {
    const float u = MatrixElement(copro, m, 3 * r0 + j);
    const float v = MatrixElement(copro, m, 3 * r1 + j);
    SetMatrixElement(copro, m, 3 * r0 + j, std::fma(u, c, -(v * s)));
    SetMatrixElement(copro, m, 3 * r1 + j, std::fma(v, c, u * s));
  }
}

}  // namespace

void RotateMatrixX(CoproState& copro, uint32_t angle, uint32_t index) {
  const uint32_t n = angle & 0xFFFF;
  if (n == 0) return;
  TurnRows(copro, index, 1, 2, LookupSine(n), LookupCosine(n));
}

void RotateMatrixY(CoproState& copro, uint32_t angle, uint32_t index) {
  const uint32_t n = angle & 0xFFFF;
  if (n == 0) return;
  // Row 2 := v*c - (u*s), row 0 := u*c + (v*s), u = row 0, v = row 2.
  TurnRows(copro, index, 2, 0, LookupSine(n), LookupCosine(n));
}

void RotateMatrixZ(CoproState& copro, uint32_t angle, uint32_t index) {
  const uint32_t n = angle & 0xFFFF;
  if (n == 0) return;
  TurnRows(copro, index, 0, 1, LookupSine(n), LookupCosine(n));
}

void RotateMatrixYBySineCosine(CoproState& copro, const MatrixLocation& m, float s, float c) {
  for (uint32_t j = 0; j < 3; ++j) {
    const float u = MatrixElement(copro, m, j);
    const float v = MatrixElement(copro, m, 6 + j);
    SetMatrixElement(copro, m, 6 + j, std::fma(v, c, -(u * s)));
    SetMatrixElement(copro, m, j, std::fma(v, s, u * c));
  }
}

void InvertAffineMatrix(CoproState& copro, uint32_t index) {
  const AffineMatrix a = LoadMatrix(copro, DataMatrix(index));
  AffineMatrix b;
  const auto cof = [](float p, float q, float r, float s) { return std::fma(p, q, -(r * s)); };
  b[0] = cof(a[4], a[8], a[5], a[7]);
  b[1] = cof(a[2], a[7], a[1], a[8]);
  b[2] = cof(a[1], a[5], a[2], a[4]);
  b[3] = cof(a[5], a[6], a[3], a[8]);
  b[4] = cof(a[0], a[8], a[2], a[6]);
  b[5] = cof(a[2], a[3], a[0], a[5]);
  b[6] = cof(a[3], a[7], a[4], a[6]);
  b[7] = cof(a[1], a[6], a[0], a[7]);
  b[8] = cof(a[0], a[4], a[1], a[3]);
  for (uint32_t j = 0; j < 3; ++j) {
    b[9 + j] = -std::fma(a[10], b[3 + j], std::fma(a[11], b[6 + j], a[9] * b[j]));
  }
  const float det = std::fma(a[2], b[6], std::fma(a[0], b[0], a[1] * b[3]));
  const float f = 1.0f / det;
  const MatrixLocation slot = DataMatrix(kInverseMatrixSlotWord);
  for (uint32_t k = 0; k < 12; ++k) SetMatrixElement(copro, slot, k, b[k] * f);
}

void RotateMatrixZBySineCosine(CoproState& copro, const MatrixLocation& m, float s, float c) {
  for (uint32_t j = 0; j < 3; ++j) {
    const float u = MatrixElement(copro, m, j);
    const float v = MatrixElement(copro, m, 3 + j);
    SetMatrixElement(copro, m, j, std::fma(u, c, -(v * s)));
    SetMatrixElement(copro, m, 3 + j, std::fma(v, c, u * s));
  }
}

void CopyAffineMatrix(CoproState& copro, const MatrixLocation& destination,
                      const MatrixLocation& source) {
  // Raw words, so that every bit pattern (a signalling NaN's too) moves unchanged.
  for (uint32_t k = 0; k < 12; ++k) {
    const uint32_t word = source.local ? FloatBits((*source.local)[k])
                                       : ReadCoproWord(copro, source.area, ElementIndex(source.index, k));
    if (destination.local) {
      (*destination.local)[k] = BitsFloat(word);
    } else {
      WriteCoproWord(copro, destination.area, ElementIndex(destination.index, k), word);
    }
  }
}

namespace {
// Element (i, j) of A x B: t = A[i][1]*B[1][j] rounded, + A[i][2]*B[2][j], + A[i][0]*B[0][j].
inline float ProductSum(const AffineMatrix& a, uint32_t i, const AffineMatrix& b, uint32_t j) {
  const float t = a[3 * i + 1] * b[3 + j];
  const float u = std::fma(a[3 * i + 2], b[6 + j], t);
  return std::fma(a[3 * i], b[j], u);
}
}  // namespace

AffineMatrix MultiplyMatrices(const AffineMatrix& a, const AffineMatrix& b) {
  AffineMatrix r;
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 3; ++j) r[3 * i + j] = ProductSum(a, i, b, j);
  }
  for (uint32_t j = 0; j < 3; ++j) r[9 + j] = r[9 + j] + b[9 + j];
  return r;
}

void PreMultiplyMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b) {
  const AffineMatrix av = LoadMatrix(copro, a);
  const AffineMatrix bv = LoadMatrix(copro, b);
  StoreMatrixTo(copro, b, MultiplyMatrices(av, bv));
}

void MultiplyAffineMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b,
                          const MatrixLocation& out) {
  const AffineMatrix av = LoadMatrix(copro, a);
  AffineMatrix bv{};
  for (uint32_t k = 0; k < 9; ++k) bv[k] = MatrixElement(copro, b, k);
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 3; ++j) SetMatrixElement(copro, out, 3 * i + j, ProductSum(av, i, bv, j));
  }
  for (uint32_t j = 0; j < 3; ++j) {
    const float translation = MatrixElement(copro, b, 9 + j);
    SetMatrixElement(copro, out, 9 + j, ProductSum(av, 3, bv, j) + translation);
  }
}

void PostMultiplyMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b) {
  MultiplyAffineMatrix(copro, a, b, a);
}

}  // namespace title::board
