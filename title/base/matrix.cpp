/*
 * Provides 4x4 matrix and three-component vector operations on sixteen floats stored row by row.
 * Operations that need fused steps come from one shared text compiled twice, and thin wrappers
 * pick a build on each call through HostFusedPath(). The rest are written out below with plain
 * products and sums, so they need no dispatch.
 */
#include "title/base/matrix.h"

#include <cmath>
#include <cstdint>

#include "title/base/base_constants.h"
#include "title/base/fused_path.h"

namespace title::base {

namespace fused_library {
using ::title::base::fused_steps::library::Fma;
#include "title/base/matrix_fused.inc"
}  // namespace fused_library

// The same text again with FMA3 enabled; its own namespace lets both builds define the same
// function names.
ZQR_FMA3_BEGIN
namespace fused_fma3 {
using ::title::base::fused_steps::fma3::Fma;
#include "title/base/matrix_fused.inc"
}  // namespace fused_fma3
ZQR_FMA3_END

void TranslateMatrix(Matrix4& m, float x, float y, float z) { ZQR_FUSED_CALL(TranslateMatrix(m, x, y, z)); }
// The macro prefixes the call with a build's namespace, so the wrapper reaches that copy instead
// of recursing into itself.
void MultiplyMatrixVector(const Matrix4& m, const Vector3& source, Vector3& destination) {
  ZQR_FUSED_CALL(MultiplyMatrixVector(m, source, destination));
}
void TransformDirection(const Matrix4& m, const Vector3& source, Vector3& destination) {
  ZQR_FUSED_CALL(TransformDirection(m, source, destination));
}
void SinCos(float angle, float& sine, float& cosine) { ZQR_FUSED_CALL(SinCos(angle, sine, cosine)); }
void RotateMatrixX(Matrix4& m, float angle) { ZQR_FUSED_CALL(RotateMatrixX(m, angle)); }
void RotateMatrixY(Matrix4& m, float angle) { ZQR_FUSED_CALL(RotateMatrixY(m, angle)); }
void RotateMatrixZ(Matrix4& m, float angle) { ZQR_FUSED_CALL(RotateMatrixZ(m, angle)); }
void TransformFloatBatchA(const Matrix4& m, const Vector3* source, Vector3* destination, uint32_t count) {
  ZQR_FUSED_CALL(TransformFloatBatchA(m, source, destination, count));
}
void TransformFloatBatchB(const Matrix4& m, const Vector3* source, Vector3* destination, uint32_t count) {
  ZQR_FUSED_CALL(TransformFloatBatchB(m, source, destination, count));
}
float ComputeMatrix4Determinant(const Matrix4& m) { return ZQR_FUSED_CALL(ComputeMatrix4Determinant(m)); }
void InvertMatrix4(Matrix4& m) { ZQR_FUSED_CALL(InvertMatrix4(m)); }

void ScaleMatrix4(Matrix4& m, float factor) {
  for (float& v : m.m) v *= factor;
}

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
  // The copy lets destination and source be the same matrix; for i = 0, j = 3, element 3 takes
  // t[12].
  float t[16];
  for (int k = 0; k < 16; ++k) t[k] = source[k];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) destination[4 * i + j] = t[4 * j + i];
  }
}

void SetTranslationMatrix(Matrix4& m, const Vector3& v) {
  // Read before the reset, in case v refers to storage inside m.
  const float x = v.x, y = v.y, z = v.z;
  SetIdentityMatrix(m);
  m[3] = x;
  m[7] = y;
  m[11] = z;
}

// Scales the first three columns of the top three rows; the translation column and the bottom row
// stay as they are.
void ScaleMatrixAxes(Matrix4& m, float sx, float sy, float sz) {
  for (int i = 0; i < 3; ++i) {
    m[4 * i] *= sx;
    m[4 * i + 1] *= sy;
    m[4 * i + 2] *= sz;
  }
}

// Compares per axis, not by distance: with tolerance 0.5, a difference of exactly 0.5 on all three
// axes still returns 1.
uint8_t VectorsNearlyEqual(const Vector3& a, const Vector3& b, float tolerance) {
  if (std::fabs(b.x - a.x) > tolerance) return 0;
  if (std::fabs(b.y - a.y) > tolerance) return 0;
  if (std::fabs(b.z - a.z) > tolerance) return 0;
  return 1;
}

void MultiplyMatrix4Simd(Matrix4& destination, const Matrix4& first, const Matrix4& second) {
  // Copying second, and loading each row of first before storing that row, lets destination be
  // either operand.
  float s[16];
  for (int k = 0; k < 16; ++k) s[k] = second[k];
  for (int i = 0; i < 4; ++i) {
    const float a0 = first[4 * i], a1 = first[4 * i + 1], a2 = first[4 * i + 2],
                a3 = first[4 * i + 3];
    float acc[4];
    for (int j = 0; j < 4; ++j) {
      // Keep this order of additions: float sums round at each step, so regrouping can change the
      // result.
      float t = a0 * s[j];
      t = t + a1 * s[4 + j];
      t = t + a2 * s[8 + j];
      t = t + a3 * s[12 + j];
      acc[j] = t;
    }
    for (int j = 0; j < 4; ++j) destination[4 * i + j] = acc[j];
  }
}

}  // namespace title::base
