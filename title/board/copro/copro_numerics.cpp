// The shared numerics: the sine table and angle routines, the vector lengths and the affine
// matrix helpers. Every step is rounded to single unless it is a fused step (Fma, in the fused builds below).
#include <cmath>
#include <limits>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/base/fused_path.h"

namespace title::board {
namespace {

// Supplies the arithmetic that coprocessor handlers share: table-driven sine and cosine,
// conversions between floats, radians and 16-bit angles, roots, and products of 12-element
// matrices held either locally or in coprocessor memory. The sine table is process-wide state, all
// zero until BuildSineTable or SetTitleSineTable fills it, so one of them has to run before any
// lookup. Matrix helpers reach their elements through a MatrixLocation. The fused routines at the
// end forward to bodies pulled in from a separate include.
std::array<float, 65536> g_sine_table{};
bool g_sine_table_built = false;
// Records that the current contents were supplied by a caller, so that withdrawing them forces a
// rebuild.
bool g_sine_table_from_title = false;

constexpr float kLargestSingle = std::numeric_limits<float>::max();  // 0x7F7FFFFF

// An exponent field of all ones means infinity or NaN. The largest finite single, 0x7F7FFFFF,
// masks to 0x7F000000 and so is not caught.
bool IsNonFinite(float v) { return (FloatBits(v) & 0x7F800000u) == 0x7F800000u; }

}  // namespace

// --- sine table ---------------------------------------------------------------------------------

void BuildSineTable() {
  // Also protects a supplied table: once SetTitleSineTable has installed one, a later build call
  // leaves it alone.
  if (g_sine_table_built) return;
  // First quadrant from long double, rounded once to single; the quarter turn is exactly 1.
  const long double step = 3.141592653589793238462643383279502884L / 32768.0L;
  for (uint32_t n = 0; n <= 0x4000; ++n) {
    g_sine_table[n] = static_cast<float>(std::sin(static_cast<long double>(n) * step));
  }
  // Pins both ends of the quadrant exactly, before the loops below copy them into the other
  // quadrants.
  g_sine_table[0] = 0.0f;
  g_sine_table[0x4000] = 1.0f;
  // Mirrors the first quadrant, so it must run after it: 0x4001 reads 0x3FFF, and 0x8000 reads
  // entry 0.
  for (uint32_t n = 0x4001; n <= 0x8000; ++n) g_sine_table[n] = g_sine_table[0x8000 - n];
  // Negates the first half turn: 0xC000 reads 0x4000 and becomes -1. Starting at 0x8001 leaves the
  // half-turn entry as positive zero.
  for (uint32_t n = 0x8001; n < 0x10000; ++n) g_sine_table[n] = -g_sine_table[n - 0x8000];
  g_sine_table_built = true;
}

void SetTitleSineTable(const std::array<float, 65536>* table) {
  if (table != nullptr) {
    // The contents are copied, so the caller's array need not outlive this call.
    g_sine_table = *table;
    g_sine_table_built = true;
    g_sine_table_from_title = true;
    return;
  }
  // Without clearing the flag, BuildSineTable would return at once and the supplied values would
  // stay. If the table was already the computed one, nothing is rebuilt.
  if (g_sine_table_from_title) g_sine_table_built = false;
  g_sine_table_from_title = false;
  BuildSineTable();
}

// Refers to the live table and does not build it; a later SetTitleSineTable call changes what the
// reference shows.
const std::array<float, 65536>& SineTable() { return g_sine_table; }

float LookupSine(uint32_t angle) { return g_sine_table[angle & 0xFFFF]; }
// Cosine is sine a quarter turn ahead. The mask wraps the sum: 0xC000 + 0x4000 becomes entry 0,
// giving 0.
float LookupCosine(uint32_t angle) { return g_sine_table[(angle + 0x4000) & 0xFFFF]; }
void LookupSineCosine(float* sine, float* cosine, uint32_t angle) {
  *sine = LookupSine(angle);
  *cosine = LookupCosine(angle);
}

// --- conversions and roots ----------------------------------------------------------------------

int64_t TruncateToInt64(float v) {
  // Casting NaN or an out-of-range float to an integer is undefined in C++, so those inputs are
  // settled before the cast.
  if (std::isnan(v)) return std::numeric_limits<int64_t>::min();
  // The bound is 2^63, one above the largest int64_t, hence >= here. The lower bound -2^63 is
  // itself representable, hence the strict < below.
  if (v >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

float SafeInverseSqrt(float x) {
  const float s = std::sqrt(x);
  // Zero of either sign yields the largest finite single instead of infinity. A negative x gives a
  // NaN root, which passes through.
  if (s == 0.0f) return kLargestSingle;
  return 1.0f / s;
}

float SqrtOfAbs(float x) {
  // Returns zero with its sign kept; otherwise -4 gives 2, and NaN stays NaN.
  if (x == 0.0f) return x;
  if (x < 0.0f) x = std::fabs(x);
  return std::sqrt(x);
}

// --- angles -------------------------------------------------------------------------------------

float VectorAngleRadians(float x, float y) {
  return VectorAngleRadiansWith(TitleCoproConstants().arcTangentCoefficients, x, y);
}

namespace {
uint32_t RadiansToAngle16(float r) {
  // Infinity and NaN become angle 0 here, before the scaling.
  if (IsNonFinite(r)) r = 0.0f;
  const float v = r * TitleCoproConstants().angleUnitsPerRadian;
  // Truncation is toward zero, then the low 16 bits wrap the angle into one turn: -1.5 units
  // becomes -1, then 0xFFFF.
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(v))) & 0xFFFF;
}
}  // namespace

uint32_t VectorAngle16(float x, float y) { return RadiansToAngle16(VectorAngleRadians(x, y)); }

uint32_t ArcSineAngle16(float x) {
  // The negated comparison also catches NaN, which therefore takes this lower end. The result is
  // 0xFFFFC000, not reduced to 16 bits as on the last path; the sine lookups mask it to 0xC000.
  if (!(x > TitleCoproConstants().minusOne)) return static_cast<uint32_t>(-0x4000);
  if (!(x < 1.0f)) return 0x4000;
  return RadiansToAngle16(static_cast<float>(std::asin(static_cast<double>(x))));
}

// Same tests as ArcSineAngle16, but in radians, with both end values taken from the title's
// constants instead of asin. NaN again gives the lower end.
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
  // A local matrix wraps k at 12, whereas a matrix in memory uses k as a plain offset from its
  // index.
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

// Returns a snapshot by value, so later writes to the location do not affect it.
AffineMatrix LoadMatrix(CoproState& copro, const MatrixLocation& m) {
  AffineMatrix r;
  for (uint32_t k = 0; k < 12; ++k) r[k] = MatrixElement(copro, m, k);
  return r;
}

void StoreMatrixTo(CoproState& copro, const MatrixLocation& m, const AffineMatrix& v) {
  for (uint32_t k = 0; k < 12; ++k) SetMatrixElement(copro, m, k, v[k]);
}

namespace {

}  // namespace

void CopyAffineMatrix(CoproState& copro, const MatrixLocation& destination,
                      const MatrixLocation& source) {
  // Raw words, so that every bit pattern (a signalling NaN's too) moves unchanged.
  for (uint32_t k = 0; k < 12; ++k) {
    // Each word is written before the next is read, so a destination that overlaps the source a
    // few words further on would pick up words already copied.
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
}  // namespace

// Leaves a times b in b. Both operands are read in full before the store, because the result
// overwrites one of them.
void PreMultiplyMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b) {
  const AffineMatrix av = LoadMatrix(copro, a);
  const AffineMatrix bv = LoadMatrix(copro, b);
  StoreMatrixTo(copro, b, MultiplyMatrices(av, bv));
}

void PostMultiplyMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b) {
  // The product a times b goes back into a, so MultiplyAffineMatrix must tolerate an output that
  // is also its left operand.
  MultiplyAffineMatrix(copro, a, b, a);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_numerics_fused.inc"
#include "title/base/fused_builds.inc"

// From here on, each function only passes its arguments to the same-named fused build. Changes to
// the arithmetic belong in the included body, since a fused step rounds once where a separate
// multiply and add round twice.
float InverseVector3Length(float x, float y, float z) { return ZQR_FUSED_CALL(InverseVector3Length(x, y, z)); }
float Vector3Length(float x, float y, float z) { return ZQR_FUSED_CALL(Vector3Length(x, y, z)); }
float Vector2Length(float x, float y) { return ZQR_FUSED_CALL(Vector2Length(x, y)); }
float InverseVector2Length(float x, float y) { return ZQR_FUSED_CALL(InverseVector2Length(x, y)); }
// Takes the coefficients as a parameter; VectorAngleRadians is the variant that fills in the
// title's own.
float VectorAngleRadiansWith(const ArcTangentCoefficients& c, float x, float y) { return ZQR_FUSED_CALL(VectorAngleRadiansWith(c, x, y)); }
void RotateMatrixX(CoproState& copro, uint32_t angle, uint32_t index) { ZQR_FUSED_CALL(RotateMatrixX(copro, angle, index)); }
void RotateMatrixY(CoproState& copro, uint32_t angle, uint32_t index) { ZQR_FUSED_CALL(RotateMatrixY(copro, angle, index)); }
void RotateMatrixZ(CoproState& copro, uint32_t angle, uint32_t index) { ZQR_FUSED_CALL(RotateMatrixZ(copro, angle, index)); }
void RotateMatrixYBySineCosine(CoproState& copro, const MatrixLocation& m, float s, float c) { ZQR_FUSED_CALL(RotateMatrixYBySineCosine(copro, m, s, c)); }
void InvertAffineMatrix(CoproState& copro, uint32_t index) { ZQR_FUSED_CALL(InvertAffineMatrix(copro, index)); }
void RotateMatrixZBySineCosine(CoproState& copro, const MatrixLocation& m, float s, float c) { ZQR_FUSED_CALL(RotateMatrixZBySineCosine(copro, m, s, c)); }
// Works on values alone, while MultiplyAffineMatrix takes locations and writes its result to out.
AffineMatrix MultiplyMatrices(const AffineMatrix& a, const AffineMatrix& b) { return ZQR_FUSED_CALL(MultiplyMatrices(a, b)); }
void MultiplyAffineMatrix(CoproState& copro, const MatrixLocation& a, const MatrixLocation& b, const MatrixLocation& out) { ZQR_FUSED_CALL(MultiplyAffineMatrix(copro, a, b, out)); }

}  // namespace title::board
