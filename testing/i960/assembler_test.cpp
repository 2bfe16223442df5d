/*
 * Compares assembled bytes with expected machine words, resolves labels at a non-zero origin, and
 * checks that bad source throws with its line named. Each check assembles its own text, so no
 * state passes between tests.
 */
#include "testing/i960/assembler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace test::i960 {
namespace {

// Joins four bytes, lowest first, so k = 1 covers bytes 4 to 7. At least 4 * k + 4 bytes must
// exist, as the index is not checked.
uint32_t Word(const Program& p, size_t k) {
  return uint32_t{p.bytes[4 * k]} | uint32_t{p.bytes[4 * k + 1]} << 8 |
         uint32_t{p.bytes[4 * k + 2]} << 16 | uint32_t{p.bytes[4 * k + 3]} << 24;
}

TEST(Assembler, EncodesRegAndMemoryWords) {
  struct Case { const char* text; uint32_t word0; uint32_t word1; size_t size; };
  // In the cmpobne word 0x352C6010, 0x35 is the opcode, 5 sits in bits 19-23, g1 (17) in bits
  // 14-18, bit 13 marks the literal, and 0x010 is the displacement.
  const Case cases[] = {
      // REG: opcode 0x590, dst r6, src2 r5, src1 r4.
      {"addo r4, r5, r6", 0x59314004, 0, 4},
      // Literal src1 (bit 11) and src2 (bit 12).
      {"addo 3, 7, g0", 0x5981D803, 0, 4},
      {"mov 31, r3", 0x5C180E1F, 0, 4},
      // MEMA offset and abase+offset.
      {"ld 0xFFF, r4", 0x90200FFF, 0, 4},
      {"ld 0x20(g1), r4", 0x90246020, 0, 4},
      // MEMB abase, abase+index with scale 4, displacement.
      {"st r4, (g1)", 0x92245000, 0, 4},
      {"ldob (g1)[g2*4], r3", 0x801C5D12, 0, 4},
      {"lda 0x12345678, r3", 0x8C183000, 0x12345678, 8},
      {"st g0, 0x1000(g1)", 0x92847400, 0x1000, 8},
      {"ld 0x10[g3*8], r0", 0x90003993, 0x10, 8},
      {"hook 2", 0x04000008, 0, 4},
      // CTRL and COBR displacements from the instruction's own address (origin 0).
      {"b 0x40", 0x08000040, 0, 4},
      {"ret", 0x0A000000, 0, 4},
      {"cmpobne 5, g1, 0x10", 0x352C6010, 0, 4},
      {"testl r4", 0x24200000, 0, 4},
      {"bx (g1)", 0x84045000, 0, 4},
      // Floating operands: fp registers and the literals 0.0 (field 16) and 1.0 (field 22).
      {"addr fp1, 1.0, fp0", 0x7805BF81, 0, 4},
      {"movrl 0.0, r4", 0x6D200C90, 0, 4},
  };
  for (const auto& c : cases) {
    const Program p = Assemble(c.text);
    // Must stop the test on a mismatch, since Word would otherwise read past the end of a short
    // result.
    ASSERT_EQ(p.bytes.size(), c.size) << c.text;
    EXPECT_EQ(Word(p, 0), c.word0) << c.text << std::hex << " got 0x" << Word(p, 0);
    if (c.size == 8) {
      EXPECT_EQ(Word(p, 1), c.word1) << c.text;
    }
  }
}

TEST(Assembler, LabelsTakeDisplacementFormsAndIpRelativeTargets) {
  const Program p = Assemble(R"(
start:  lda data, r4        # label: displacement form even though small
        ld data(ip), r5     # IP-relative: displacement = target - (pc + 8)
        .align 16
data:   .word 0xAABBCCDD, start + 4
  )", 0x100);
  EXPECT_EQ(p.Label("start"), 0x100u);
  // Two 8-byte instructions from 0x100 end at 0x110, already a multiple of 16, so .align adds no
  // padding.
  EXPECT_EQ(p.Label("data"), 0x110u);
  EXPECT_EQ(Word(p, 1), 0x110u);
  // The ld sits at 0x108, so its displacement comes out as 0.
  EXPECT_EQ(Word(p, 3), 0x110u - (0x108u + 8u));
  EXPECT_EQ(Word(p, 4), 0xAABBCCDDu);
  EXPECT_EQ(Word(p, 5), 0x104u);
}

TEST(Assembler, ReportsErrorsWithTheLine) {
  // The last two targets overflow their signed displacement fields: 13 bits for cmpobe, 24 bits
  // for b.
  const char* bad[] = {"frob r1", "addo r1, 32, r2", "ld (g1)[g2*3], r1", "ld nowhere, r1",
                       "mov r1", "x: mark\nx: mark", "cmpobe r1, r2, 0x2000", "b 0x1000000"};
  for (const char* text : bad) EXPECT_THROW(Assemble(text), std::runtime_error) << text;
  try {
    Assemble("mark\n\nfrob");
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos);
  }
}

}  // namespace
}  // namespace test::i960
