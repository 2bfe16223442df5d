// The scalar and accumulator commands.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"

namespace title::board {

void CoproAdd(CoproState& copro) {
  const float a = PopCoproFloat(copro);
  const float b = PopCoproFloat(copro);
  PushCoproFloat(copro, b + a);
}

void CoproSub(CoproState& copro) {
  const float a = PopCoproFloat(copro);
  const float b = PopCoproFloat(copro);
  PushCoproFloat(copro, a - b);
}

void CoproMul(CoproState& copro) {
  const float a = PopCoproFloat(copro);
  const float b = PopCoproFloat(copro);
  PushCoproFloat(copro, b * a);
}

void CoproDiv(CoproState& copro) {
  const float a = PopCoproFloat(copro);
  const float b = PopCoproFloat(copro);
  PushCoproFloat(copro, a / b);
}

void CoproIntToFloat(CoproState& copro) {
  const int32_t i = static_cast<int32_t>(PopCoproInt(copro));
  PushCoproFloat(copro, static_cast<float>(i));
}

void CoproFloatToInt(CoproState& copro) {
  const float x = PopCoproFloat(copro);
  uint32_t r;
  if (std::isnan(x)) {
    r = 0x80000000u;
  } else if (x >= 2147483647.0f) {
    r = 0x7FFFFFFFu;
  } else if (x < -2147483648.0f) {
    r = 0x80000000u;
  } else {
    r = static_cast<uint32_t>(static_cast<int32_t>(x));
  }
  PushCoproInt(copro, r);
}

void CoproInverseSqrt(CoproState& copro) { PushCoproFloat(copro, SafeInverseSqrt(PopCoproFloat(copro))); }

void CoproSqrt(CoproState& copro) { PushCoproFloat(copro, SqrtOfAbs(PopCoproFloat(copro))); }

void CoproLinearInterpolate(CoproState& copro) {
  const float a = PopCoproFloat(copro);
  const float b = PopCoproFloat(copro);
  const float c = PopCoproFloat(copro);
  const float d = PopCoproFloat(copro);
  const float e = b - a;
  const float f = e / d;
  PushCoproFloat(copro, std::fma(f, c, a));
}

void CoproHermiteInterpolate(CoproState& copro) {
  const float p1 = PopCoproFloat(copro);
  const float p2 = PopCoproFloat(copro);
  const float p3 = PopCoproFloat(copro);
  const float p4 = PopCoproFloat(copro);
  const float p5 = PopCoproFloat(copro);
  const float s = p1 * TitleCoproConstants().hermiteTimeScale;
  const float i = 1.0f / s;
  const float q = i * p3;
  const float g = i * p2;
  const float r = std::fma(-i, p4, q);
  const float t = g * TitleCoproConstants().hermiteTimeScale;
  const float u = r * TitleCoproConstants().hermiteSlopeFactor;
  const float p6 = PopCoproFloat(copro);
  const float v = p6 + p5;
  const float w = v + u;
  const float a1 = std::fma(w, t, -u);
  const float a2 = a1 - r;
  const float a3 = a2 - v;
  const float a4 = a3 - p5;
  const float a5 = std::fma(a4, t, p5);
  const float a6 = std::fma(a5, t, q);
  PushCoproFloat(copro, a6 * s);
}

void CoproSetAccumulator(CoproState& copro) {
  SetDataFloat(copro, copro.accumulatorIndex, PopCoproFloat(copro));
}

void CoproPushAccumulator(CoproState& copro) {
  PushCoproInt(copro, DataWord(copro, copro.accumulatorIndex));
}

void CoproAccumulateAdd(CoproState& copro) {
  const float p = PopCoproFloat(copro);
  SetDataFloat(copro, copro.accumulatorIndex, p + DataFloat(copro, copro.accumulatorIndex));
}

void CoproAccumulateSub(CoproState& copro) {
  const float p = PopCoproFloat(copro);
  SetDataFloat(copro, copro.accumulatorIndex, DataFloat(copro, copro.accumulatorIndex) - p);
}

void CoproAccumulateMul(CoproState& copro) {
  const float p = PopCoproFloat(copro);
  SetDataFloat(copro, copro.accumulatorIndex, p * DataFloat(copro, copro.accumulatorIndex));
}

void CoproAccumulateDiv(CoproState& copro) {
  const float p = PopCoproFloat(copro);
  SetDataFloat(copro, copro.accumulatorIndex, DataFloat(copro, copro.accumulatorIndex) / p);
}

}  // namespace title::board
