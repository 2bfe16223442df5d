#include "title/board/cpu/float_ops.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

#include "testing/i960/cpu_harness.h"
#include "testing/i960/instruction_table.h"
#include "title/board/cpu/cpu_core.h"

namespace title::board {
namespace {

using test::i960::ApplyRegisters;
using test::i960::ExecuteOne;
using test::i960::MismatchedRegisters;

uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t D(double d) { return std::bit_cast<uint64_t>(d); }

// Cases in hex: the single's bit pattern in a register, a double in a register pair
// (low word first), fp registers set directly.
using FloatOpsTest = test::i960::InstructionTableTest;

// Register images used below (singles): 1.0 0x3F800000, 2.0 0x40000000, 2.5 0x40200000,
// 4.0 0x40800000, 10.0 0x41200000, 7.0 0x40E00000, -7.0 0xC0E00000, -0.0 0x80000000,
// +inf 0x7F800000, -inf 0xFF800000, NaN 0x7FC00000, 0x7F800001 a NaN.
TEST_F(FloatOpsTest, RealArithmeticNanAndZeroRules) {
  // The sources are reversed for the non-commutative operations: divr takes the divisor from r5
  // and the dividend from r6. A NaN operand yields +0.0 in these rows, and r4 is preset to 9 so
  // that an unwritten destination would show; invalid operations on other operands, such as inf -
  // inf, do yield a NaN. In the +inf scaler row 0x3A800000 is 2^-10, so the true result 2^118
  // would fit, but the factor 2^128 alone already overflows a single.
  RunTable({
      {"addr r5, r6, r4", "r5=0x3F800000 r6=0x40000000", "r4=0x40400000"},
      {"addr r5, r6, r4", "r5=0x7FC00000 r6=0x3F800000 r4=9", "r4=0"},
      {"addr r5, r6, r4", "r5=0x7F800001 r6=0x3F800000 r4=9", "r4=0"},
      {"addr r5, r6, r4", "r5=0x7F800000 r6=0x3F800000", "r4=0x7F800000"},  // infinity is no NaN
      {"subr r5, r6, r4", "r5=0x40000000 r6=0xC0400000", "r4=0xC0A00000"},  // -3 - 2 = -5
      {"subr r5, r6, r4", "r5=0x7F800000 r6=0x7F800000", "r4=0xFFC00000"},  // inf - inf: NaN
      {"mulr r5, r6, r4", "r5=0x7F800000 r6=0x00000000", "r4=0xFFC00000"},  // inf x 0: NaN
      {"mulr r5, r6, r4", "r5=0x7FC00000 r6=0x40000000 r4=9", "r4=0"},
      {"mulr r5, r6, r4", "r5=0x00000001 r6=0x3F000000", "r4=0x00000000"},  // 2^-150 rounds to even 0
      {"mulr r5, r6, r4", "r5=0x00000003 r6=0x3F000000", "r4=0x00000002"},  // denormal kept
      {"divr r5, r6, r4", "r5=0x40800000 r6=0x41200000", "r4=0x40200000"},  // 10 / 4
      {"divr r5, r6, r4", "r5=0x80000000 r6=0x41200000 r4=9", "r4=0"},      // -0.0 divisor
      {"divr r5, r6, r4", "r5=0x40000000 r6=0x7F800000", "r4=0x7F800000"},
      {"remr r5, r6, r4", "r5=0x40000000 r6=0x40E00000", "r4=0x3F800000"},  // 7 rem 2 = 1
      {"remr r5, r6, r4", "r5=0x40000000 r6=0xC0E00000", "r4=0xBF800000"},  // -7 rem 2 = -1
      {"remr r5, r6, r4", "r5=0x40E00000 r6=0x40E00000", "r4=0x80000000"},  // -0.0
      {"remr r5, r6, r4", "r5=0x40E00000 r6=0x00000000", "r4=0x80000000"},  // 0 rem 7: -0.0
      {"remr r5, r6, r4", "r5=0xC0E00000 r6=0x00000000", "r4=0x00000000"},  // 0 rem -7: +0.0
      {"remr r5, r6, r4", "r5=0x00000000 r6=0x40E00000", "r4=0x7FC00000"},  // zero divisor: NaN
      {"remr r5, r6, r4", "r5=0x7F800000 r6=0x40E00000", "r4=0x7FC00000"},  // infinite divisor
      {"remr r5, r6, r4", "r5=0x7FC00000 r6=0x40E00000 r4=9", "r4=0"},
      {"sqrtr r5, r4", "r5=0xC0800000", "r4=0x40000000"},                   // sqrt |-4| = 2
      {"sqrtr r5, r4", "r5=0x80000000", "r4=0x80000000"},
      {"sqrtr r5, r4", "r5=0xFF800000", "r4=0x7F800000"},
      {"expr r5, r4", "r5=0x40400000", "r4=0x40E00000"},                    // 2^3 - 1
      {"expr r5, r4", "r5=0xBF800000", "r4=0xBF000000"},                    // -0.5
      {"expr r5, r4", "r5=0xFF800000", "r4=0xBF800000"},
      {"expr r5, r4", "r5=0x7F800000", "r4=0x7F800000"},
      {"sinr r5, r4", "r5=0x7FC00000 r4=9", "r4=0"},
      {"cosr r5, r4", "r5=0x00000000", "r4=0x3F800000"},
      {"tanr r5, r4", "r5=0x3F800000", "r4=0x3FC75923"},                    // 1.5574077
      {"atanr r5, r6, r4", "r5=0x3F800000 r6=0x3F800000", "r4=0x3F490FDB"},  // pi/4
      {"atanr r5, r6, r4", "r5=0xBF800000 r6=0x00000000", "r4=0x40490FDB"},  // pi
      {"atanr 0.0, 1.0, r4", "", "r4=0x3FC90FDB"},                         // pi/2: x first
      {"atanr r5, r6, r4", "r5=0x7FC00000 r6=0x3F800000 r4=9", "r4=0"},
      {"scaler r5, r6, r4", "r5=3 r6=0x3FC00000", "r4=0x41400000"},         // 12
      {"scaler r5, r6, r4", "r5=0xFFFFFFFF r6=0x3FC00000", "r4=0x3F400000"},  // 0.75
      {"scaler 0, r6, r4", "r6=0x3FC00000", "r4=0x3FC00000"},
      {"scaler r5, r6, r4", "r5=128 r6=0x3A800000", "r4=0x7F800000"},       // +inf
      {"scaler r5, r6, r4", "r5=0xFFFFFF80 r6=0x3F800000", "r4=0x00000000"},  // -128: 0
      {"scaler r5, r6, r4", "r5=0xFFFFFF81 r6=0x3F800000", "r4=0x00400000"},  // 2^-127
      {"scaler r5, r6, r4", "r5=3 r6=0x7FC00000 r4=9", "r4=0"},
      {"logr r5, r6, r4", "r5=0x41000000", "r4=0x40400000"},                // log2 8 = 3
  });
}

TEST_F(FloatOpsTest, LongRealArithmetic) {
  const uint64_t a = D(0.1), b = D(0.2), sum = D(0.1 + 0.2), third = D(1.0 / 3.0);
  // Writes a double as two register settings, low word first: D(1.0) for r4 gives r4=0x0
  // r5=0x3FF00000. One digit of the name is read, so it works up to r9.
  auto pair = [](const char* name, uint64_t v) {
    const int reg = name[1] - '0';
    return fmt::format("r{}=0x{:X} r{}=0x{:X}", reg, static_cast<uint32_t>(v), reg + 1,
                       static_cast<uint32_t>(v >> 32));
  };
  // The strings behind the c_str() pointers are temporaries that live until this call returns, so
  // the rows belong inside the call; a table built earlier could hold dangling pointers. For
  // divrl, 1e-46 is nonzero as a double but zero as a single, and the row expects the zero-divisor
  // result. The 1e300 row shows that the quotient still uses full doubles.
  RunTable({
      {"addrl r4, r6, r8", (pair("r4", a) + " " + pair("r6", b)).c_str(), pair("r8", sum).c_str()},
      {"subrl r4, r6, r8", (pair("r4", D(1.0)) + " " + pair("r6", D(3.0))).c_str(), pair("r8", D(2.0)).c_str()},
      {"divrl r4, r6, r8", (pair("r4", D(3.0)) + " " + pair("r6", D(1.0))).c_str(), pair("r8", third).c_str()},
      {"divrl r4, r6, r8", (pair("r4", D(-0.0)) + " " + pair("r6", D(1.0)) + " r8=9 r9=9").c_str(), "r8=0 r9=0"},
      {"divrl r4, r6, r8", (pair("r4", D(1e-46)) + " " + pair("r6", D(1.0)) + " r8=9 r9=9").c_str(), "r8=0 r9=0"},
      {"divrl r4, r6, r8", (pair("r4", D(1e300)) + " " + pair("r6", D(1e300))).c_str(), pair("r8", D(1.0)).c_str()},
      {"mulrl r4, r6, r8", (pair("r4", D(1.5)) + " " + pair("r6", D(-2.0))).c_str(), pair("r8", D(-3.0)).c_str()},
      {"movrl r4, r8", "r4=0x00000001 r5=0x7FF00000", "r8=0x00000001 r9=0x7FF00000"},  // signalling NaN kept
      {"cpysre r4, r6, r8", (pair("r4", D(-3.0)) + " " + pair("r6", D(-1.0))).c_str(), pair("r8", D(-3.0)).c_str()},
      {"cpysre r4, r6, r8", (pair("r4", D(-3.0)) + " " + pair("r6", D(-0.0))).c_str(), pair("r8", D(3.0)).c_str()},
      {"cpysre r4, r6, r8", (pair("r4", D(-3.0)) + " " + pair("r6", D(1.0))).c_str(), pair("r8", D(3.0)).c_str()},
      {"roundrl r4, r8", pair("r4", D(2.5)).c_str(), pair("r8", D(2.0)).c_str()},
      {"roundrl r4, r8", pair("r4", D(-2.5)).c_str(), pair("r8", D(-3.0)).c_str()},
      {"roundrl r4, r8", pair("r4", D(-1e-300)).c_str(), pair("r8", D(-1.0)).c_str()},
      {"sqrtrl r4, r8", pair("r4", D(-4.0)).c_str(), "r9=0xFFF80000"},
      {"sqrtrl r4, r8", pair("r4", D(-0.0)).c_str(), pair("r8", D(-0.0)).c_str()},
      {"tanrl r4, r8", "r4=1 r5=0x7FF80000 r8=9 r9=9", "r8=0 r9=0"},
      {"sinrl r4, r8", "r4=1 r5=0x7FF80000 r8=9 r9=9", "r8=0 r9=0"},
      {"cosrl 0.0, r8", "", pair("r8", D(1.0)).c_str()},
      {"exprl r4, r8", pair("r4", D(0.5)).c_str(), pair("r8", D(0.41421356237309515)).c_str()},
      {"exprl r4, r8", pair("r4", D(-1.0)).c_str(), pair("r8", D(-0.5)).c_str()},
      {"logrl 1.0, r6, r8", pair("r6", D(5.0)).c_str(), "r8=0 r9=0"},
      {"logrl 0.0, 1.0, r8", "", pair("r8", D(-INFINITY)).c_str()},
      {"scalerl r4, r6, r8", ("r4=3 " + pair("r6", D(1.5))).c_str(), pair("r8", D(12.0)).c_str()},
      {"scalerl 3, r6, r8", pair("r6", D(1.5)).c_str(), pair("r8", D(12.0)).c_str()},
      {"scalerl r4, 1.0, r8", "r4=0xFFFFFBB4", "r8=0 r9=0"},  // -1100
      {"atanrl r4, r6, r8", "r4=1 r5=0x7FF80000 r8=9 r9=9", "r8=0 r9=0"},
  });
}

TEST_F(FloatOpsTest, OperandSlotsAndFpRegisters) {
  // Literal fields: 16 is +0.0, 22 and every other from 4 up +1.0; 0-3 name fp0-fp3.
  cpu.registers.fp[2] = 0.1;
  ExecuteOne(cpu, "movr fp2, r4");
  EXPECT_EQ(cpu.registers.slots[4], F(0.1f));
  // The long move narrows too: the pair receives 0.1f widened back to a double, not the 0.1 stored
  // in fp2 above.
  ExecuteOne(cpu, "movrl fp2, r6");
  EXPECT_EQ(std::bit_cast<double>(uint64_t{cpu.registers.slots[6]} | uint64_t{cpu.registers.slots[7]} << 32),
            0.10000000149011612);
  for (uint32_t field : {4u, 5u, 15u, 17u, 22u, 31u}) {
    // The raw field number goes into src1 with its mode bit set. The display formatter reports no
    // operand for fields such as 5 or 17, but execution must still read +1.0 from them.
    const uint32_t w = test::i960::EncodeReg(0x6C9, field, 0, 4, true);
    uint8_t bytes[4];
    rex::StoreLe32(bytes, w);
    DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 4));
    EXPECT_EQ(cpu.registers.slots[4], 0x3F800000u) << field;
  }
  ExecuteOne(cpu, "movr 0.0, r4");
  EXPECT_EQ(cpu.registers.slots[4], 0u);
  // An fp destination holds the value rounded to single; a pair keeps the whole double.
  const uint64_t a = D(0.1), b = D(0.2);
  ApplyRegisters(cpu, fmt::format("r4=0x{:X} r5=0x{:X} r6=0x{:X} r7=0x{:X}", uint32_t(a), uint32_t(a >> 32),
                                  uint32_t(b), uint32_t(b >> 32)));
  ExecuteOne(cpu, "addrl r4, r6, fp0");
  EXPECT_EQ(cpu.registers.fp[0], 0.30000001192092896);
  cpu.registers.fp[1] = 0;
  // 1.0000000001 is 1e-10 above 1.0, far less than the single spacing of about 1.2e-7 there, so
  // fp1 must hold exactly 1.0. Unrounded, the low word read back into r8 would be nonzero.
  ApplyRegisters(cpu, fmt::format("r4=0x{:X} r5=0x{:X}", uint32_t(D(1.0000000001)), uint32_t(D(1.0000000001) >> 32)));
  ExecuteOne(cpu, "movrl r4, fp1");
  ExecuteOne(cpu, "movrl fp1, r8");
  EXPECT_EQ(cpu.registers.slots[9], 0x3FF00000u);
  EXPECT_EQ(cpu.registers.slots[8], 0u);
  // A literal destination receives nothing; a pair at g15 never writes the literal slot.
  const uint32_t before = cpu.registers.slots[4];
  EXPECT_EQ(ExecuteOne(cpu, "addr 1.0, 1.0, r4"), 4u);
  const uint32_t w = test::i960::EncodeReg(0x78F, 22, 22, 5, true, true, true);  // addr into literal 5
  uint8_t bytes[4];
  rex::StoreLe32(bytes, w);
  cpu.registers.slots[4] = before;
  EXPECT_EQ(DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 4)), 4u);
  // Slot 32 + n holds the integer literal n, so a stray write here would change the value kept for
  // literal 5.
  EXPECT_EQ(cpu.registers.slots[32 + 5], 5u);
  // g15 is slot 31, so the high word of the pair would land in slot 32, which holds literal 0. The
  // high word of 1.0 is 0x3FF00000, so a stray write there would be visible.
  ExecuteOne(cpu, "movrl 1.0, g15");
  EXPECT_EQ(cpu.registers.slots[31], 0u);
  EXPECT_EQ(cpu.registers.slots[32], 0u);
}

TEST_F(FloatOpsTest, ConversionsSaturateAndRound) {
  // Out-of-range values clamp to the nearer int32 limit, and NaN gives 0x80000000. With the top
  // two ac bits clear, cvtri adds a half away from zero: 0x3EFFFFFF is 0.5 - 2^-25, and adding 0.5
  // lands midway between two singles, where ties-to-even picks 1.0. cvtzril clears the upper
  // register even for -1, and the cvtilr literal 9 is a whole value, not the low half of a pair.
  RunTable({
      {"cvtzri r5, r4", "r5=0x402CCCCD", "r4=2"},            // 2.7
      {"cvtzri r5, r4", "r5=0xC02CCCCD", "r4=0xFFFFFFFE"},   // -2.7
      {"cvtzri r5, r4", "r5=0x4F32D05E", "r4=0x7FFFFFFF"},   // 3e9
      {"cvtzri r5, r4", "r5=0xCF32D05E", "r4=0x80000000"},
      {"cvtzri r5, r4", "r5=0x7FC00000", "r4=0x80000000"},
      {"cvtzri r5, r4", "r5=0x7F800000", "r4=0x7FFFFFFF"},
      {"cvtzril r6, r4", "r6=0 r7=0xBFF00000 r5=7", "r4=0xFFFFFFFF r5=0"},  // -1.0
      {"cvtri r5, r4", "r5=0x40200000", "r4=3"},              // 2.5 -> 3
      {"cvtri r5, r4", "r5=0xC0200000", "r4=0xFFFFFFFD"},     // -2.5 -> -3
      {"cvtri r5, r4", "r5=0x3EFFFFFF", "r4=1"},              // 0.49999997 + 0.5 rounds to 1
      {"cvtri r5, r4", "r5=0x402CCCCD ac=0x40000000", "r4=2"},
      {"cvtri r5, r4", "r5=0xC02CCCCD ac=0xC0000000", "r4=0xFFFFFFFE"},
      {"cvtri r5, r4", "r5=0x7FC00000", "r4=0x80000000"},
      {"cvtri r5, r4", "r5=0x4F32D05E", "r4=0x7FFFFFFF"},
      {"cvtri r5, r4", "r5=0xCF32D05E", "r4=0x80000000"},
      {"cvtir r5, r4", "r5=16777217", "r4=0x4B800000"},       // ties to even: 16777216.0
      {"cvtir 7, r4", "", "r4=0x40E00000"},
      {"cvtilr r6, r4", "r6=0xFFFFFFFF r7=0xFFFFFFFF", "r4=0xBF800000"},
      {"cvtilr r6, r4", "r6=0 r7=1", "r4=0x4F800000"},         // 2^32
      {"cvtilr 9, r4", "", "r4=0x41100000"},
  });
}

TEST_F(FloatOpsTest, Compares) {
  // The low three ac bits receive 4 for less, 2 for equal, 1 for greater and 0 when a NaN makes
  // the operands unordered. The other bits must survive, hence the preset 0xFFFFFFFF: comparing
  // 1.0 with 2.0 turns the last digit from F into C, which keeps bit 3 and sets just the less bit
  // below it.
  RunTable({
      {"cmpr r5, r6", "r5=0x3F800000 r6=0x40000000 ac=0xFFFFFFFF", "ac=0xFFFFFFFC"},
      {"cmpr r5, r6", "r5=0x40000000 r6=0x3F800000 ac=0xFFFFFFFF", "ac=0xFFFFFFF9"},
      {"cmpr r5, r6", "r5=0x40000000 r6=0x40000000 ac=0xFFFFFFFF", "ac=0xFFFFFFFA"},
      {"cmpr r5, r6", "r5=0x7FC00000 r6=0x40000000 ac=0xFFFFFFFF", "ac=0xFFFFFFF8"},
      {"cmpr r5, r6", "r5=0xFF800000 r6=0x7F800000", "ac=4"},
      {"cmpr r5, r6", "r5=0 r6=0x80000000", "ac=2"},
      {"cmpr 1.0, 0.0", "", "ac=1"},
      {"cmpor r5, r6", "r5=0x7FC00000 r6=0 ac=7", "ac=0"},
      {"cmprl r4, r6", "r4=0 r5=0x3FF00000 r6=0 r7=0x40000000 ac=0x100", "ac=0x104"},
      {"cmprl r4, r6", "r4=0 r5=0 r6=0 r7=0x80000000", "ac=2"},
      {"cmprl r4, r6", "r4=0 r5=0x7FF80000 r6=0 r7=0 ac=0x107", "ac=0x100"},
      {"cmprl r4, r6", "r4=0 r5=0x40080000 r6=0 r7=0x40000000", "ac=1"},
  });
}

TEST(RaiseToIntegerPowerTest, ExactPowersAndOverflow) {
  EXPECT_EQ(RaiseToIntegerPower(2.0f, 127), std::ldexp(1.0f, 127));
  EXPECT_EQ(RaiseToIntegerPower(2.0f, -127), std::ldexp(1.0f, -127));
  EXPECT_EQ(RaiseToIntegerPower(2.0f, 128), std::numeric_limits<float>::infinity());
  // A denormal could hold 2^-128, yet zero is expected. That matches taking the reciprocal of
  // 2^128, which has already overflowed to infinity.
  EXPECT_EQ(RaiseToIntegerPower(2.0f, -128), 0.0f);
  // INT32_MIN has no positive counterpart in 32 bits, so code that simply negates the exponent
  // would overflow here.
  EXPECT_EQ(RaiseToIntegerPower(2.0f, INT32_MIN), 0.0f);
  EXPECT_EQ(RaiseToIntegerPower(2.0f, 0), 1.0f);
}

// Fails when the title's code is built with contraction into fused multiply-adds or with
// flush-to-zero / denormals-are-zero (fast-math and friends): this file takes the same flags
// as the handlers. The operands are read at run time, so nothing is folded at compile time.
TEST(FloatBuildFlagsTest, NoContractionAndNoFlushToZero) {
  // a * b + c: the product 1 - 2^-54 rounds to 1 before the add when not fused.
  volatile double a = 1.0 + std::ldexp(1.0, -27);
  volatile double b = 1.0 - std::ldexp(1.0, -27);
  volatile double c = -1.0;
  volatile double d = 1e-300, e = 1e-10;
  volatile float f = std::ldexp(1.0f, -70);
  const double x = a, y = b, z = c;
  EXPECT_EQ(x * y + z, 0.0) << "a * b + c was fused";
  EXPECT_NE(std::fma(x, y, z), 0.0);
  EXPECT_GT(d * e, 0.0) << "double denormals flushed to zero";
  EXPECT_GT(f * f, 0.0f) << "single denormals flushed to zero";
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace title::board
