/*
 * Feeds encoded instruction words to the operand formatter and checks the references, addresses,
 * lengths and text it produces. The tests share the single DisassemblyState, so they set the
 * fields their decoder reads, and leftover contents are used on purpose to show which fields a
 * decoder leaves alone.
 */
#include "title/board/cpu/formatter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/i960/assembler.h"

namespace title::board {
namespace {

using Kind = OperandRef::Kind;
using test::i960::EncodeMem;
using test::i960::EncodeReg;

// The 0x2020 row sets the mode bit on destination field 16. As a source that would be +0.0, but a
// floating destination accepts just fp0-fp3, so no operand results.
TEST(FormatterTest, RegisterFormatOperands) {
  struct Case { uint16_t flags; uint32_t word; OperandRef op1, op2, op3; };
  const Case cases[] = {
      // addo with src1 literal 5: an integer operand reads the operand table.
      {0x1110, EncodeReg(0x590, 5, 6, 7, true), {Kind::kOperandTable, 5}, {Kind::kRegister, 6}, {Kind::kRegister, 7}},
      // floating src1 literals: 22 is +1.0, 16 +0.0, 2 fp2, 9 none.
      {0x2220, EncodeReg(0x78F, 22, 16, 1, true, true, true), {Kind::kFloatOne, 0}, {Kind::kFloatZero, 0}, {Kind::kFpRegister, 1}},
      {0x2000, EncodeReg(0x78F, 2, 0, 0, true), {Kind::kFpRegister, 2}, {}, {}},
      {0x2000, EncodeReg(0x78F, 9, 0, 0, true), {}, {}, {}},
      {0x2020, EncodeReg(0x78F, 3, 0, 16, false, false, true), {Kind::kRegister, 3}, {}, {}},  // dst: fp rule only
      {0x0000, EncodeReg(0x590, 5, 6, 7), {}, {}, {}},
  };
  DisassemblyState& s = GetDisassemblyState();
  for (const auto& c : cases) {
    FormatOperandsA(s, {c.flags}, c.word);
    EXPECT_EQ(s.operand1, c.op1) << std::hex << c.word;
    EXPECT_EQ(s.operand2, c.op2) << std::hex << c.word;
    EXPECT_EQ(s.operand3, c.op3) << std::hex << c.word;
  }
}

TEST(FormatterTest, BranchTargets) {
  DisassemblyState& s = GetDisassemblyState();
  s.instruction_address = 0x1000;
  // The low bits 0x1FF8 are -8 in 13 bits, so the target is 0x1000 - 8 = 0xFF8.
  FormatRegisterOperands(s, {0x1120}, 0x3A000000u | (5u << 19) | (6u << 14) | 0x1FF8u);
  EXPECT_EQ(s.computed_address, 0xFF8u);
  EXPECT_EQ(s.operand1, (OperandRef{Kind::kRegister, 5}));
  EXPECT_EQ(s.operand2, (OperandRef{Kind::kRegister, 6}));
  EXPECT_EQ(s.operand3, (OperandRef{Kind::kComputedAddress, 0}));
  FormatRegisterOperands(s, {0x1000}, 0x3A000000u | (5u << 19) | 0x2000u);  // literal src1
  EXPECT_EQ(s.operand1, (OperandRef{Kind::kOperandTable, 5}));
  // The mode bit is set as in the word before, but the destination flag makes the operand r5
  // rather than literal 5.
  FormatRegisterOperands(s, {0x8000}, 0x22000000u | (5u << 19) | 0x2000u);  // test destination
  EXPECT_EQ(s.operand1, (OperandRef{Kind::kRegister, 5}));

  s.instruction_address = 0x2000;
  FormatBranchOperand(s, {0x2000}, 0x08FFFFFC);
  EXPECT_EQ(s.computed_address, 0x1FFCu);
  EXPECT_EQ(s.operand1, (OperandRef{Kind::kComputedAddress, 0}));
  // An arbitrary marker: with no target flag the decoder must leave the address untouched.
  s.computed_address = 77;
  FormatBranchOperand(s, {0}, 0x08FFFFFC);
  EXPECT_EQ(s.operand1, OperandRef{});
  EXPECT_EQ(s.computed_address, 77u);
}

TEST(FormatterTest, MemoryOperandsAddressLengthAndText) {
  CpuRegisterBlock regs{};
  regs.slots[17] = 0x1000;  // g1
  regs.slots[18] = 0x10;    // g2
  struct Case { MemForm form; uint32_t value; uint32_t scale; uint32_t address; uint32_t length; const char* text; };
  // Base g1 is 0x1000 and index g2 is 0x10, so the row with scale code 7 gives 0x10 * 128 + 0x100
  // = 0x900.
  const Case cases[] = {
      {MemForm::kOffset, 0x123, 0, 0x123, 4, "0x123"},
      {MemForm::kAbaseOffset, 0x20, 0, 0x1020, 4, "0x20(g1)"},
      {MemForm::kAbase, 0, 0, 0x1000, 4, "(g1)"},
      {MemForm::kIpDisp, 0xFFFFFFF0, 0, 0xF8, 8, "-0x8(ip)"},
      {MemForm::kAbaseIndex, 0, 2, 0x1040, 4, "(g1)[g2*4]"},
      {MemForm::kDisp, 0x500000, 0, 0x500000, 8, "0x500000"},
      {MemForm::kAbaseDisp, 0xFFFFFFF0, 0, 0xFF0, 8, "-0x10(g1)"},
      {MemForm::kIndexDisp, 0x100, 7, 0x900, 8, "0x100[g2*128]"},
      {MemForm::kAbaseIndexDisp, 0x4, 2, 0x1044, 8, "0x4(g1)[g2*4]"},
  };
  DisassemblyState& s = GetDisassemblyState();
  s.registers = &regs;
  for (const auto& c : cases) {
    const auto words = EncodeMem(0x90, c.form, 4, 17, 18, c.scale, c.value);
    uint8_t bytes[8];
    rex::StoreLe32(bytes, words[0]);
    rex::StoreLe32(bytes + 4, words[1]);
    s.instruction_address = 0x100;
    // Reset for each row, because the displacement forms add 4 to whatever is there.
    s.length = 4;
    FormatMemoryOperands(s, {0x4800}, words[0], rex::ByteView(bytes, 8));
    EXPECT_EQ(s.computed_address, c.address) << c.text;
    EXPECT_EQ(s.length, c.length) << c.text;
    EXPECT_STREQ(s.text.data(), c.text);
    EXPECT_EQ(s.operand1, (OperandRef{Kind::kComputedAddress, 0}));
    EXPECT_EQ(s.operand2, (OperandRef{Kind::kRegister, 4}));
  }
  // Reserved mode 6: address 0, the text keeps its previous contents.
  FormatMemoryOperands(s, {0x8400}, 0x90001800u | (4u << 19), rex::ByteView());
  EXPECT_EQ(s.computed_address, 0u);
  // This text was left by the last table row, so the check depends on the loop having run first.
  EXPECT_STREQ(s.text.data(), "0x4(g1)[g2*4]");
  EXPECT_EQ(s.operand1, (OperandRef{Kind::kRegister, 4}));
  // Flags 0x8400 put the register first and the address second, the reverse of 0x4800 in the loop.
  EXPECT_EQ(s.operand2, (OperandRef{Kind::kComputedAddress, 0}));
  // The state outlives this test but regs does not, so the pointer must not be left behind.
  s.registers = nullptr;
}

}  // namespace
}  // namespace title::board
