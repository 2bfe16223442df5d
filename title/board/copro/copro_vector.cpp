// The trigonometric, vector and point commands.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/base/fused_path.h"

namespace title::board {

void CoproSine(CoproState& copro) { PushCoproFloat(copro, LookupSine(PopCoproInt(copro))); }
void CoproCosine(CoproState& copro) { PushCoproFloat(copro, LookupCosine(PopCoproInt(copro))); }

// The angle is cut to 16 bits first, so 0x1C000 counts as 0xC000. At 0x4000 and 0xC000 the tangent
// has no finite value, and the command answers with the word 0, so one result is pushed on either
// path.
void CoproTangent(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro) & 0xFFFF;
  if (n == 0x4000 || n == 0xC000) {
    PushCoproInt(copro, 0);
    return;
  }
  // Two single-precision products, each rounded, and only then the double tangent. Merging the
  // factors or scaling in double can change the last bits: 0xE000 is expected to give 0xBF7FFFF5,
  // not exactly -1.
  float a = static_cast<float>(n) * TitleCoproConstants().tangentScaleA;
  a = a * TitleCoproConstants().tangentScaleB;
  PushCoproFloat(copro, static_cast<float>(std::tan(static_cast<double>(a))));
}

// The angle is popped before the factor.
void CoproScaledSine(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro);
  const float r = PopCoproFloat(copro);
  PushCoproFloat(copro, LookupSine(n) * r);
}

void CoproScaledCosine(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro);
  const float r = PopCoproFloat(copro);
  PushCoproFloat(copro, LookupCosine(n) * r);
}

// The result is an angle word, not a float: 1 gives 0x4000 and -1 gives 0xC000.
void CoproArcSine(CoproState& copro) { PushCoproWord(copro, ArcSineAngle16(PopCoproFloat(copro))); }

void CoproVectorAngle(CoproState& copro) {
  float x = PopCoproFloat(copro);
  float y = PopCoproFloat(copro);
  // An exponent field of all ones means infinity or NaN. One such component zeroes both, so the
  // pair (infinity, 1) gives the angle of (0, 0) and not a quarter turn.
  const auto non_finite = [](float v) { return (FloatBits(v) & 0x7F800000u) == 0x7F800000u; };
  if (non_finite(x) || non_finite(y)) x = y = 0.0f;
  PushCoproWord(copro, VectorAngle16(x, y));
}

// Operands arrive by axis, x1 x2 y1 y2, and the angle runs from point 1 to point 2: 3, 2, 4, 4 is
// the direction (-1, 0), or 0x8000. The pops stay in declarations because those run left to right,
// while the order of function arguments is unspecified.
void CoproDirectionAngle(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  PushCoproWord(copro, VectorAngle16(x2 - x1, y2 - y1));
}

// 4, 1, 2, 2, 0, 4 gives the differences 3, 0, -4 and the length 5.
void CoproDistance3(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, Vector3Length(x1 - x2, y1 - y2, z1 - z2));
}

void CoproVector2Length(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro);
  PushCoproFloat(copro, Vector2Length(x, y));
}

void CoproVector3Length(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  PushCoproFloat(copro, Vector3Length(x, y, z));
}

// A zero vector must come out as three zeros, which relies on the inverse length being finite for
// zero input.
void CoproNormalize3(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  const float r = InverseVector3Length(x, y, z);
  PushCoproFloat(copro, x * r);
  PushCoproFloat(copro, y * r);
  PushCoproFloat(copro, z * r);
}

void CoproNormalizeVector2(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro);
  const float k = InverseVector2Length(x, y);
  PushCoproFloat(copro, x * k);
  PushCoproFloat(copro, y * k);
}

void CoproVectorAdd3(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, x1 + x2);
  PushCoproFloat(copro, y1 + y2);
  PushCoproFloat(copro, z1 + z2);
}

// First minus second, the reverse of the subtraction in CoproDirectionAngle.
void CoproVector3Difference(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, x1 - x2);
  PushCoproFloat(copro, y1 - y2);
  PushCoproFloat(copro, z1 - z2);
}

// The factor comes ahead of the three components.
void CoproScaleVector3(CoproState& copro) {
  const float s = PopCoproFloat(copro);
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  PushCoproFloat(copro, x * s);
  PushCoproFloat(copro, y * s);
  PushCoproFloat(copro, z * s);
}

// The results are gathered in p and pushed only once the whole point has been transformed.
void CoproTransformPoint(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  float p[3];
  TransformCoproPoint(copro, x, y, z, CurrentMatrix(copro), p);
  for (float v : p) PushCoproFloat(copro, v);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_vector_fused.inc"
#include "title/base/fused_builds.inc"

// These wrappers keep the public names and pass the state on to a fused build. A fused step rounds
// once where a product and a sum would round twice, so rewriting one as plain arithmetic can
// change the last bit of the result word.
void CoproSolveTriangle(CoproState& copro) { ZQR_FUSED_CALL(CoproSolveTriangle(copro)); }
void CoproDotProduct3(CoproState& copro) { ZQR_FUSED_CALL(CoproDotProduct3(copro)); }
void CoproDotProduct2(CoproState& copro) { ZQR_FUSED_CALL(CoproDotProduct2(copro)); }
void CoproVector2Distance(CoproState& copro) { ZQR_FUSED_CALL(CoproVector2Distance(copro)); }
void CoproRotate2(CoproState& copro) { ZQR_FUSED_CALL(CoproRotate2(copro)); }
void CoproInverseTransformPoint(CoproState& copro) { ZQR_FUSED_CALL(CoproInverseTransformPoint(copro)); }

}  // namespace title::board
