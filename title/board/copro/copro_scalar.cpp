// The scalar and accumulator commands.
#include <cmath>

#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "title/base/fused_path.h"

namespace title::board {

// Arithmetic, conversion and accumulator steps that take operands from the coprocessor's input
// with the PopCopro calls and either push a result or store it in the accumulator. The accumulator
// has no storage of its own: it is the data word at accumulatorIndex, so writing that word changes
// it. Pop order matters, since the first value popped is the left operand of a subtraction or
// division.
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
  // A zero divisor is not special-cased: 1 / +0 gives +infinity and -1 / +0 gives -infinity.
  PushCoproFloat(copro, a / b);
}

void CoproIntToFloat(CoproState& copro) {
  // The word is read as signed, so 0xFFFFFFFF becomes -1.0f.
  const int32_t i = static_cast<int32_t>(PopCoproInt(copro));
  PushCoproFloat(copro, static_cast<float>(i));
}

void CoproFloatToInt(CoproState& copro) {
  const float x = PopCoproFloat(copro);
  uint32_t r;
  // NaN is tested first because it fails both range comparisons and would reach the cast, which is
  // undefined for it.
  if (std::isnan(x)) {
    r = 0x80000000u;
  } else if (x >= 2147483647.0f) {
    // The constant rounds to 2^31 as a float; the largest float below it, 2147483520, still
    // converts normally.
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

void CoproSetAccumulator(CoproState& copro) {
  SetDataFloat(copro, copro.accumulatorIndex, PopCoproFloat(copro));
}

void CoproPushAccumulator(CoproState& copro) {
  // Pushed as a raw word, so a NaN's payload is kept.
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

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/board/copro/copro_scalar_fused.inc"
#include "title/base/fused_builds.inc"

void CoproLinearInterpolate(CoproState& copro) { ZQR_FUSED_CALL(CoproLinearInterpolate(copro)); }
void CoproHermiteInterpolate(CoproState& copro) { ZQR_FUSED_CALL(CoproHermiteInterpolate(copro)); }

}  // namespace title::board
