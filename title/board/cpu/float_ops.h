// Floating-point operands, registers and instructions of the i960 KB: real (single) and
// long-real (double) operands in registers, register pairs, fp0-fp3 or the literals +0.0 and
// +1.0; IEEE double arithmetic rounded to nearest, denormals honoured, no faults and no AC
// flags.
#pragma once

#include <cstdint>

#include "title/board/cpu/cpu_state.h"

namespace title::board {

// Sources and results by operand slot (field + 32 x mode bit).
double ReadRealOperand(const MainCpuState& cpu, uint32_t slot);
double ReadFloatOperand(const MainCpuState& cpu, uint32_t slot);
void WriteRealResult(MainCpuState& cpu, uint32_t slot, double value);
void WriteFloatResult(MainCpuState& cpu, uint32_t slot, double value);

// base^n in single precision by repeated squaring, every product rounded to single.
float RaiseToIntegerPower(float base, int32_t n);

#define ZQR_FLOAT_HANDLERS(X)                                                                \
  X(Addr) X(Addrl) X(Subr) X(Subrl) X(Mulr) X(Mulrl) X(Divr) X(Divrl) X(Remr) X(Movr) X(Movrl) \
  X(Cvtir) X(Cvtilr) X(Cvtri) X(Cvtzri) X(Cvtzril) X(Cmpr) X(Cmprl) X(Sqrtr) X(Sqrtrl)        \
  X(Sinr) X(Sinrl) X(Cosr) X(Cosrl) X(Tanr) X(Tanrl) X(Atanr) X(Atanrl) X(Expr) X(Exprl)       \
  X(Logrl) X(RealLogarithm) X(Scaler) X(Scalerl) X(Cpysre) X(Roundrl)

#define ZQR_DECLARE_HANDLER(Name) uint32_t Execute##Name(MainCpuState& cpu, uint32_t w, uint32_t next_word);
ZQR_FLOAT_HANDLERS(ZQR_DECLARE_HANDLER)
#undef ZQR_DECLARE_HANDLER

}  // namespace title::board
