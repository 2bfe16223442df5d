#include "title/board/cpu/float_ops.h"

#include <bit>
#include <cmath>

#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/reg_format.h"
#include "title/base/double_math.h"

namespace title::board {
namespace {

// Widening back is exact, so the narrowing is the only rounding and applying this twice changes
// nothing. A magnitude beyond the float range becomes infinity.
inline double ToSingle(double v) { return static_cast<double>(static_cast<float>(v)); }

// Judged after narrowing: all exponent bits set and a non-zero fraction. Infinity has a zero
// fraction and so is not a NaN, nor is a finite double that narrows to infinity.
inline bool IsRealNan(double v) {
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(v));
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}
inline bool IsLongNan(double v) { return base::IsNanDouble(v) != 0; }

// Low word first: 0x00000000 followed by 0x3FF00000 reads as 1.0. The slot need not be even.
inline uint64_t PairBits(const MainCpuState& cpu, uint32_t slot) {
  // A pair named at g15 takes its high half from the word after g15 (the literal 0).
  return uint64_t{cpu.registers.slots[slot]} | (uint64_t{cpu.registers.slots[slot + 1]} << 32);
}

// Every int32 fits a double exactly, so any rounding happens at the write. A literal slot 32 + n
// yields n.
inline double Integer32(const MainCpuState& cpu, uint32_t slot) {
  return static_cast<double>(static_cast<int32_t>(cpu.registers.slots[slot]));
}

// The word after the instruction stays unnamed because no handler here uses it; the bodies rely on
// the names cpu and w.
#define FLOAT(Name) uint32_t Execute##Name(MainCpuState& cpu, uint32_t w, uint32_t)

// Real forms: sources by the real rule, NaN sources give +0.0, one rounding to single.
template <class Op>
inline uint32_t RealBinary(MainCpuState& cpu, uint32_t w, Op op) {
  const double a = ReadRealOperand(cpu, Src1Slot(w));
  const double b = ReadRealOperand(cpu, Src2Slot(w));
  // The operands are exact singles, so for sums, products and square roots rounding the double
  // result gives the correctly rounded single.
  WriteRealResult(cpu, DstSlot(w), IsRealNan(a) || IsRealNan(b) ? 0.0 : ToSingle(op(a, b)));
  return 4;
}
template <class Op>
inline uint32_t RealUnary(MainCpuState& cpu, uint32_t w, Op op) {
  const double a = ReadRealOperand(cpu, Src1Slot(w));
  WriteRealResult(cpu, DstSlot(w), IsRealNan(a) ? 0.0 : ToSingle(op(a)));
  return 4;
}
// Long-real forms; `test_nan` makes a NaN source give +0.0.
template <class Op>
inline uint32_t LongBinary(MainCpuState& cpu, uint32_t w, bool test_nan, Op op) {
  const double a = ReadFloatOperand(cpu, Src1Slot(w));
  const double b = ReadFloatOperand(cpu, Src2Slot(w));
  // With test_nan false a NaN goes through op and reaches the destination.
  WriteFloatResult(cpu, DstSlot(w), test_nan && (IsLongNan(a) || IsLongNan(b)) ? 0.0 : op(a, b));
  return 4;
}
template <class Op>
inline uint32_t LongUnary(MainCpuState& cpu, uint32_t w, bool test_nan, Op op) {
  const double a = ReadFloatOperand(cpu, Src1Slot(w));
  WriteFloatResult(cpu, DstSlot(w), test_nan && IsLongNan(a) ? 0.0 : op(a));
  return 4;
}

// Codes for a against b: 4 less, 2 equal, 1 greater, 0 unordered. Unordered must be tested first,
// since a NaN fails both comparisons and would come out as 1. The two zeros compare equal.
inline uint32_t CompareCode(double a, double b, bool unordered) {
  if (unordered) return 0;
  return a < b ? 4u : a == b ? 2u : 1u;
}

}  // namespace

double ReadRealOperand(const MainCpuState& cpu, uint32_t slot) {
  if (slot < 32) return static_cast<double>(std::bit_cast<float>(cpu.registers.slots[slot]));
  if (slot < 36) return ToSingle(cpu.registers.fp[slot - 32]);
  // Slot 48 is literal field 16; every other slot from 36 up reads as 1.0.
  return slot == 48 ? 0.0 : 1.0;
}

double ReadFloatOperand(const MainCpuState& cpu, uint32_t slot) {
  if (slot < 32) return std::bit_cast<double>(PairBits(cpu, slot));
  if (slot < 36) return ToSingle(cpu.registers.fp[slot - 32]);
  return slot == 48 ? 0.0 : 1.0;
}

// Slots from 36 up name no writable register, so the result is dropped.
void WriteRealResult(MainCpuState& cpu, uint32_t slot, double value) {
  if (slot < 32) {
    cpu.registers.slots[slot] = std::bit_cast<uint32_t>(static_cast<float>(value));
  } else if (slot < 36) {
    cpu.registers.fp[slot - 32] = ToSingle(value);
  }
}

void WriteFloatResult(MainCpuState& cpu, uint32_t slot, double value) {
  if (slot < 32) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    cpu.registers.slots[slot] = static_cast<uint32_t>(bits);
    // For a pair at g15 the high half would land on slot 32, the literal 0 that later instructions
    // read; WriteSlot discards it.
    WriteSlot(cpu, slot + 1, static_cast<uint32_t>(bits >> 32));
  } else if (slot < 36) {
    cpu.registers.fp[slot - 32] = ToSingle(value);
  }
}

float RaiseToIntegerPower(float base, int32_t n) {
  // Negating as unsigned keeps the smallest int32 defined: it becomes 2147483648.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  float acc = 1.0f;
  float b = base;
  for (;;) {
    // For base 2 and n = 5 (binary 101), acc goes 2, 2, 32 while b goes 2, 4, 16.
    if (m & 1u) acc = acc * b;
    m >>= 1;
    if (m == 0) break;
    b = b * b;
  }
  // The reciprocal is taken last, so a power that overflowed to infinity gives 0: base 2 with n =
  // -128, for example.
  return n >= 0 ? acc : 1.0f / acc;
}

// --- arithmetic ---------------------------------------------------------------------------

FLOAT(Addr) { return RealBinary(cpu, w, [](double a, double b) { return b + a; }); }
FLOAT(Subr) { return RealBinary(cpu, w, [](double a, double b) { return b - a; }); }
FLOAT(Mulr) { return RealBinary(cpu, w, [](double a, double b) { return b * a; }); }

// Computes src2 / src1. A divisor of either zero gives +0.0 instead of an infinity.
FLOAT(Divr) {
  const double a = ReadRealOperand(cpu, Src1Slot(w));
  const double b = ReadRealOperand(cpu, Src2Slot(w));
  const bool zero = IsRealNan(a) || IsRealNan(b) || a == 0.0;
  WriteRealResult(cpu, DstSlot(w), zero ? 0.0 : ToSingle(b / a));
  return 4;
}

FLOAT(Addrl) { return LongBinary(cpu, w, false, [](double a, double b) { return a + b; }); }
FLOAT(Mulrl) { return LongBinary(cpu, w, false, [](double a, double b) { return b * a; }); }

FLOAT(Subrl) {
  const double b = ReadFloatOperand(cpu, Src2Slot(w));
  const double a = ReadFloatOperand(cpu, Src1Slot(w));
  WriteFloatResult(cpu, DstSlot(w), b - a);
  return 4;
}

FLOAT(Divrl) {
  const double d = ReadFloatOperand(cpu, Src1Slot(w));
  const double n = ReadFloatOperand(cpu, Src2Slot(w));
  // The divisor is judged at single precision.
  const double s = ToSingle(d);
  double result = 0.0;
  // The division itself uses the unrounded divisor. A divisor of 1e-50 is zero at single precision
  // and gives +0.0, although the double quotient would be finite.
  if (!IsRealNan(s) && s != 0.0 && !IsLongNan(n)) result = n / d;
  WriteFloatResult(cpu, DstSlot(w), result);
  return 4;
}

// With dividend 7 and divisor 2, q is 3.5, n is 3, the fused step gives 3 x 2 - 7 = -1, and the
// negation leaves 1.
FLOAT(Remr) {
  const double x = ReadRealOperand(cpu, Src1Slot(w));  // divisor
  const double y = ReadRealOperand(cpu, Src2Slot(w));  // dividend
  if (IsRealNan(x) || IsRealNan(y)) {
    WriteRealResult(cpu, DstSlot(w), 0.0);
    return 4;
  }
  const double q = ToSingle(y / x);
  double n = ToSingle(q < 0.0 ? base::RoundDoubleToInteger(q) : base::FloorDouble(q));
  // N is q truncated toward zero, and the truncation of a zero quotient is +0.0: so a zero
  // dividend gives -0.0 for a positive divisor and +0.0 for a negative one.
  if (n == 0.0) n = 0.0;
  // One rounding of N x x - y, as the processor's remainder forms it.
  const double r = ToSingle(-std::fma(n, x, -y));
  WriteRealResult(cpu, DstSlot(w), r);
  return 4;
}

// --- moves and conversions --------------------------------------------------------------------

FLOAT(Movr) {
  WriteRealResult(cpu, DstSlot(w), ReadRealOperand(cpu, Src1Slot(w)));
  return 4;
}

FLOAT(Movrl) {
  const uint32_t src = Src1Slot(w), dst = DstSlot(w);
  if (src < 32 && dst < 32) {
    // Pair to pair: all 64 bits, signalling NaNs included.
    const uint64_t bits = PairBits(cpu, src);
    // Both source words are already in bits, so overlapping pairs such as g0 to g1 move correctly.
    cpu.registers.slots[dst] = static_cast<uint32_t>(bits);
    WriteSlot(cpu, dst + 1, static_cast<uint32_t>(bits >> 32));
  } else {
    WriteFloatResult(cpu, dst, ReadFloatOperand(cpu, src));
  }
  return 4;
}

FLOAT(Cvtir) {
  // The write rounds to single: 16777217 becomes 16777216.
  WriteRealResult(cpu, DstSlot(w), Integer32(cpu, Src1Slot(w)));
  return 4;
}

FLOAT(Cvtilr) {
  // The raw field is used because bit 11 selects a two-word literal from the operand table instead
  // of a register pair.
  const uint32_t field = w & 31;
  const uint64_t bits = (w & 0x800u)
                            ? (uint64_t{GetOperandTableEntry(field)[0]} | (uint64_t{GetOperandTableEntry(field)[1]} << 32))
                            : PairBits(cpu, field);
  WriteRealResult(cpu, DstSlot(w), static_cast<double>(static_cast<int64_t>(bits)));
  return 4;
}

FLOAT(Cvtri) {
  double v = ReadRealOperand(cpu, Src1Slot(w));
  // With the top two AC bits clear, half is added away from zero: 2.5 becomes 3.0 and -2.5 becomes
  // -3.0. Other settings leave the value as read.
  if ((cpu.registers.AC >> 30) == 0) v = ToSingle(v < 0.0 ? v - 0.5 : v + 0.5);
  WriteSlot(cpu, DstSlot(w), static_cast<uint32_t>(SaturateToInt32(v)));
  return 4;
}

FLOAT(Cvtzri) {
  WriteSlot(cpu, DstSlot(w), static_cast<uint32_t>(SaturateToInt32(ReadRealOperand(cpu, Src1Slot(w)))));
  return 4;
}

FLOAT(Cvtzril) {
  const uint32_t dst = DstSlot(w);
  WriteSlot(cpu, dst, static_cast<uint32_t>(SaturateToInt32(ReadFloatOperand(cpu, Src1Slot(w)))));
  WriteSlot(cpu, dst + 1, 0);
  return 4;
}

FLOAT(Cpysre) {
  const double a = ReadFloatOperand(cpu, Src1Slot(w));
  const double b = ReadFloatOperand(cpu, Src2Slot(w));
  const uint64_t sign = uint64_t{1} << 63;
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  // Magnitude from src1, sign from src2. The sign is found by comparison, so -0.0 or a NaN in src2
  // counts as positive.
  WriteFloatResult(cpu, DstSlot(w), std::bit_cast<double>(b < 0.0 ? (bits | sign) : (bits & ~sign)));
  return 4;
}

FLOAT(Roundrl) { return LongUnary(cpu, w, false, [](double a) { return base::FloorDouble(a); }); }

// --- compares -------------------------------------------------------------------------------

FLOAT(Cmpr) {
  const double a = ReadRealOperand(cpu, Src1Slot(w));
  const double b = ReadRealOperand(cpu, Src2Slot(w));
  // Only the condition code is replaced; the other AC bits, including the two Cvtri tests, must
  // survive.
  cpu.registers.AC = (cpu.registers.AC & ~7u) | CompareCode(a, b, IsRealNan(a) || IsRealNan(b));
  return 4;
}

FLOAT(Cmprl) {
  const double a = ReadFloatOperand(cpu, Src1Slot(w));
  const double b = ReadFloatOperand(cpu, Src2Slot(w));
  cpu.registers.AC = (cpu.registers.AC & ~7u) | CompareCode(a, b, IsLongNan(a) || IsLongNan(b));
  return 4;
}

// --- roots and transcendentals ------------------------------------------------------------------

FLOAT(Sqrtr) { return RealUnary(cpu, w, [](double a) { return std::sqrt(a < 0.0 ? -a : a); }); }
FLOAT(Sqrtrl) { return LongUnary(cpu, w, true, [](double a) { return std::sqrt(a); }); }
FLOAT(Sinr) { return RealUnary(cpu, w, [](double a) { return base::SineDouble(a); }); }
FLOAT(Cosr) { return RealUnary(cpu, w, [](double a) { return base::CosineDouble(a); }); }
FLOAT(Sinrl) { return LongUnary(cpu, w, true, [](double a) { return std::sin(a); }); }
FLOAT(Cosrl) { return LongUnary(cpu, w, true, [](double a) { return std::cos(a); }); }
FLOAT(Tanr) { return RealUnary(cpu, w, [](double a) { return std::tan(a); }); }
FLOAT(Tanrl) { return LongUnary(cpu, w, true, [](double a) { return base::TangentDouble(a); }); }
FLOAT(Atanr) { return RealBinary(cpu, w, [](double a, double b) { return std::atan2(b, a); }); }
// src2 is the y argument and src1 the x, so both signs choose the quadrant: src1 = -1.0 and src2 =
// 1.0 give about 2.356.
FLOAT(Atanrl) { return LongBinary(cpu, w, true, [](double a, double b) { return std::atan2(b, a); }); }

FLOAT(Expr) {
  // The power is rounded to single before 1.0 is taken off.
  return RealUnary(cpu, w, [](double a) { return ToSingle(base::PowerDouble(2.0, a)) - 1.0; });
}
FLOAT(Exprl) { return LongUnary(cpu, w, false, [](double a) { return std::pow(2.0, a) - 1.0; }); }

FLOAT(Logrl) {
  // Forms src2 times the base-2 logarithm of src1: 8.0 and 2.0 give about 6.0.
  return LongBinary(cpu, w, false, [](double a, double b) { return (std::log(a) * b) / std::log(2.0); });
}

FLOAT(RealLogarithm) {
  const double a = ReadRealOperand(cpu, Src1Slot(w));
  // Bypasses RealUnary and its NaN test, so a NaN source stays NaN; a zero source gives minus
  // infinity.
  WriteRealResult(cpu, DstSlot(w), ToSingle(std::log(a) / std::log(2.0)));
  return 4;
}

FLOAT(Scaler) {
  // src1 is taken as integer bits, not as a real: n = 3 scales 1.5 to 12.0.
  const int32_t n = static_cast<int32_t>(cpu.registers.slots[Src1Slot(w)]);
  const double s = ReadRealOperand(cpu, Src2Slot(w));
  if (IsRealNan(s)) {
    WriteRealResult(cpu, DstSlot(w), 0.0);
    return 4;
  }
  const float f = RaiseToIntegerPower(2.0f, n);
  WriteRealResult(cpu, DstSlot(w), ToSingle(static_cast<double>(f) * s));
  return 4;
}

FLOAT(Scalerl) {
  const double n = Integer32(cpu, Src1Slot(w));
  const double s = ReadFloatOperand(cpu, Src2Slot(w));
  // The factor is formed in double, so n = 200 stays finite here, whereas Scaler's single factor
  // is infinite from n = 128.
  WriteFloatResult(cpu, DstSlot(w), std::pow(2.0, n) * s);
  return 4;
}

#undef FLOAT

}  // namespace title::board
