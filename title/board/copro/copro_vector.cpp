// The trigonometric, vector and point commands.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {

void CoproSine(CoproState& copro) { PushCoproFloat(copro, LookupSine(PopCoproInt(copro))); }
void CoproCosine(CoproState& copro) { PushCoproFloat(copro, LookupCosine(PopCoproInt(copro))); }

void CoproTangent(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro) & 0xFFFF;
  if (n == 0x4000 || n == 0xC000) {
    PushCoproInt(copro, 0);
    return;
  }
  float a = static_cast<float>(n) * TitleCoproConstants().tangentScaleA;
  a = a * TitleCoproConstants().tangentScaleB;
  PushCoproFloat(copro, static_cast<float>(std::tan(static_cast<double>(a))));
}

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

void CoproArcSine(CoproState& copro) { PushCoproWord(copro, ArcSineAngle16(PopCoproFloat(copro))); }

void CoproVectorAngle(CoproState& copro) {
  float x = PopCoproFloat(copro);
  float y = PopCoproFloat(copro);
  const auto non_finite = [](float v) { return (FloatBits(v) & 0x7F800000u) == 0x7F800000u; };
  if (non_finite(x) || non_finite(y)) x = y = 0.0f;
  PushCoproWord(copro, VectorAngle16(x, y));
}

void CoproDirectionAngle(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  PushCoproWord(copro, VectorAngle16(x2 - x1, y2 - y1));
}

void CoproSolveTriangle(CoproState& copro) {
  const float a = PopCoproFloat(copro), b = PopCoproFloat(copro), c = PopCoproFloat(copro);
  const float aa = a * a, bb = b * b, cc = c * c, ca = c * a;
  const float v = ((aa - bb) + cc) / (ca * 2.0f);
  const uint32_t t = ArcSineAngle16(v);
  PushCoproInt(copro, (0x4000u - (t & 0xFFFF)) & 0xFFFF);
  const float p = ((cc + bb) - aa) / (b * 2.0f);
  PushCoproFloat(copro, p);
  PushCoproFloat(copro, SqrtOfAbs(std::fma(-p, p, cc)));
}

void CoproDotProduct3(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, std::fma(x1, x2, std::fma(z1, z2, y1 * y2)));
}

void CoproDotProduct2(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  PushCoproFloat(copro, std::fma(y1, y2, x1 * x2));
}

void CoproDistance3(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, Vector3Length(x1 - x2, y1 - y2, z1 - z2));
}

void CoproVector2Distance(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float dx = x1 - x2, dy = y1 - y2;
  PushCoproFloat(copro, SqrtOfAbs(std::fma(dy, dy, dx * dx)));
}

void CoproVector2Length(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro);
  PushCoproFloat(copro, Vector2Length(x, y));
}

void CoproVector3Length(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  PushCoproFloat(copro, Vector3Length(x, y, z));
}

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

void CoproRotate2(CoproState& copro) {
  const uint32_t n = PopCoproInt(copro);
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro);
  float s, c;
  LookupSineCosine(&s, &c, n);
  PushCoproFloat(copro, std::fma(c, x, -(s * y)));
  PushCoproFloat(copro, std::fma(c, y, s * x));
}

void CoproVectorAdd3(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, x1 + x2);
  PushCoproFloat(copro, y1 + y2);
  PushCoproFloat(copro, z1 + z2);
}

void CoproVector3Difference(CoproState& copro) {
  const float x1 = PopCoproFloat(copro), x2 = PopCoproFloat(copro);
  const float y1 = PopCoproFloat(copro), y2 = PopCoproFloat(copro);
  const float z1 = PopCoproFloat(copro), z2 = PopCoproFloat(copro);
  PushCoproFloat(copro, x1 - x2);
  PushCoproFloat(copro, y1 - y2);
  PushCoproFloat(copro, z1 - z2);
}

void CoproScaleVector3(CoproState& copro) {
  const float s = PopCoproFloat(copro);
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  PushCoproFloat(copro, x * s);
  PushCoproFloat(copro, y * s);
  PushCoproFloat(copro, z * s);
}

void CoproTransformPoint(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  float p[3];
  TransformCoproPoint(copro, x, y, z, CurrentMatrix(copro), p);
  for (float v : p) PushCoproFloat(copro, v);
}

void CoproInverseTransformPoint(CoproState& copro) {
  const float x = PopCoproFloat(copro), y = PopCoproFloat(copro), z = PopCoproFloat(copro);
  const MatrixLocation m = CurrentMatrix(copro);
  const auto e = [&](uint32_t k) { return MatrixElement(copro, m, k); };
  const float vx = x - e(9), vy = y - e(10), vz = z - e(11);
  for (uint32_t row = 0; row < 3; ++row) {
    PushCoproFloat(copro, std::fma(e(3 * row), vx, std::fma(e(3 * row + 2), vz, e(3 * row + 1) * vy)));
  }
}

}  // namespace title::board
