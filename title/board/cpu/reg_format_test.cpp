/*
 * Checks the register-format instructions by running them on an emulated CPU and comparing
 * registers, AC, process controls and memory with expected values. Most cases are table rows in
 * assembly text with the state before and after. Memory instructions run one at a time through
 * ExecuteOne, because their effects are read back from emulated memory. Hand-encoded words cover
 * destinations that fall on literal slots. The operand table is global state, so the test that
 * replaces it must restore the literals before it ends.
 */
#include "title/board/cpu/reg_format.h"

#include <gtest/gtest.h>

#include "testing/i960/cpu_harness.h"
#include "testing/i960/instruction_table.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"

namespace title::board {
namespace {

using test::i960::ApplyRegisters;
using test::i960::EncodeReg;
using test::i960::ExecuteOne;
using test::i960::MismatchedRegisters;

// (instruction, registers and AC before) -> (registers and AC after).
using RegFormatTest = test::i960::InstructionTableTest;

// Covers wrapping, carry chains, zero divisors and the sign rules of the three signed divides. The
// same inputs tell the remainders apart: modi follows the divisor's sign and remi the dividend's,
// so 0x80000000 remi 3 is -2, or 0xFFFFFFFE. Dividing 0x80000000 by -1 is included because that
// quotient overflows a signed 32-bit division on the host.
TEST_F(RegFormatTest, Arithmetic) {
  // The first emul row writes its high word over r5, one of its own sources: 0xFFFFFFFF squared is
  // 0xFFFFFFFE00000001, so r4=1 and r5=0xFFFFFFFE only if the product is formed before the writes.
  // Rows with a zero divisor preload r4 with 77 to show that it is left alone.
  RunTable({
      {"addo 3, 7, r4", "", "r4=10"},
      {"addo r5, r6, r4", "r5=0xFFFFFFFF r6=2 ac=7", "r4=1 ac=7"},
      {"addi r5, r6, r4", "r5=0x7FFFFFFF r6=1", "r4=0x80000000"},
      {"subo 31, r5, r4", "r5=100", "r4=69"},
      {"mulo r5, r6, r4", "r5=0x10000 r6=0x10001", "r4=0x10000"},
      {"addc r5, r6, r4", "r5=0xFFFFFFFF r6=5 ac=2", "r4=5 ac=0"},
      {"addc r5, r6, r4", "r5=1 r6=0xFFFFFFFF ac=1", "r4=0 ac=2"},
      {"addc r5, r6, r4", "r5=1 r6=2 ac=4", "r4=3 ac=4"},
      {"addc r5, r6, r4", "r5=1 r6=2 ac=6", "r4=4 ac=4"},
      {"subc r5, r6, r4", "r5=6 r6=5 ac=2", "r4=0xFFFFFFFF ac=0"},
      {"subc r5, r6, r4", "r5=5 r6=5 ac=2", "r4=0 ac=2"},
      {"subc r5, r6, r4", "r5=0 r6=7 ac=3", "r4=7 ac=0"},
      {"emul r5, r6, r4", "r5=0xFFFFFFFF r6=0xFFFFFFFF", "r4=1 r5=0xFFFFFFFE"},
      {"emul r5, r6, g15", "r5=0x10000 r6=0x10000 g15=7", "g15=0"},  // high word dropped
      {"divo r5, r6, r4", "r5=3 r6=0xFFFFFFF6", "r4=0x55555552"},
      {"divo r5, r6, r4", "r5=0 r6=9 r4=77 ac=5", "r4=77 ac=5"},
      {"remo r5, r6, r4", "r5=3 r6=0xFFFFFFF6", "r4=0"},
      {"remo r5, r6, r4", "r5=0 r6=9 r4=77", "r4=77"},
      {"divi r5, r6, r4", "r5=0xFFFFFFFE r6=7", "r4=0xFFFFFFFD"},   // 7 / -2 = -3
      {"divi r5, r6, r4", "r5=2 r6=0xFFFFFFF9", "r4=0xFFFFFFFD"},   // -7 / 2 = -3
      {"divi r5, r6, r4", "r5=0xFFFFFFFF r6=0x80000000", "r4=0x80000000"},
      {"divi r5, r6, r4", "r5=0 r6=0x80000000 r4=77 ac=1", "r4=77 ac=1"},
      {"modi r5, r6, r4", "r5=3 r6=0xFFFFFFF9", "r4=2"},            // -7 modi 3
      {"modi r5, r6, r4", "r5=0xFFFFFFFD r6=7", "r4=0xFFFFFFFE"},   // 7 modi -3
      {"modi r5, r6, r4", "r5=3 r6=0xFFFFFFFA", "r4=0"},
      {"modi r5, r6, r4", "r5=3 r6=6", "r4=0"},
      {"modi r5, r6, r4", "r5=0xFFFFFFFF r6=0x80000000", "r4=0"},
      {"modi r5, r6, r4", "r5=0 r6=5 r4=77", "r4=77"},
      {"remi r5, r6, r4", "r5=3 r6=10", "r4=1"},
      {"remi r5, r6, r4", "r5=3 r6=0xFFFFFFF6", "r4=0xFFFFFFFF"},
      {"remi r5, r6, r4", "r5=0xFFFFFFFD r6=10", "r4=1"},
      {"remi r5, r6, r4", "r5=0xFFFFFFFD r6=0xFFFFFFF6", "r4=0xFFFFFFFF"},
      {"remi r5, r6, r4", "r5=3 r6=0x80000000", "r4=0xFFFFFFFE"},
      {"remi r5, r6, r4", "r5=0xFFFFFFFF r6=0x80000000", "r4=0"},
      {"remi r5, r6, r4", "r5=0 r6=1 r4=77", "r4=77"},
  });
}

// The decimal instructions work on one digit and take the rest of the word from the second
// operand. In the first row 3 - 5 with the carry set wraps to 8, and the upper digit 3 of r6 gives
// 0x38. A digit outside 0 to 9 spills upward: 15 + 15 + 1 - 10 is 0x15, which added to 0x1230
// makes 0x1245.
TEST_F(RegFormatTest, DecimalAndMoves) {
  // The overlapping movl r5, r6 fixes the word-by-word copy order, since a copy through a
  // temporary would leave 0x66666666 in r7. The movt row sets g11 to show that a fourth register
  // is not touched. For ediv the remainder comes first: 100 / 7 puts 2 in r8 and 14 in r9, and a
  // high word of 1 makes the dividend 2^32.
  RunTable({
      {"dsubc r5, r6, r4", "r5=0x35 r6=0x33 ac=2", "r4=0x38 ac=2"},
      {"dsubc r5, r6, r4", "r5=0x33 r6=0x35 ac=0", "r4=0x31 ac=0"},
      {"dsubc r5, r6, r4", "r5=0x33 r6=0x35 ac=2", "r4=0x32 ac=2"},  // no borrow: the carry stays set
      {"dsubc r5, r6, r4", "r5=0x30 r6=0x39 ac=6", "r4=0x39 ac=6"},
      {"daddc r5, r6, r4", "r5=5 r6=4 ac=2", "r4=0 ac=2"},
      {"daddc r5, r6, r4", "r5=2 r6=1 ac=2", "r4=4 ac=2"},
      {"daddc r5, r6, r4", "r5=0xF r6=0x123F ac=2", "r4=0x1245 ac=2"},
      {"daddc r5, r6, r4", "r5=9 r6=0x30 ac=4", "r4=0x39 ac=4"},
      {"dmovt r5, r4", "r5=0x130 ac=5", "r4=0x130 ac=2"},
      {"dmovt r5, r4", "r5=0x3A ac=7", "r4=0x3A ac=0"},
      {"mov 31, r4", "", "r4=31"},
      {"movl r5, r8", "r5=0x55555555 r6=0x66666666", "r8=0x55555555 r9=0x66666666 r5=0x55555555 r6=0x66666666"},
      {"movl r5, r6", "r5=0x55555555 r6=0x66666666", "r6=0x55555555 r7=0x55555555"},
      {"movl 17, r8", "r8=9 r9=9", "r8=17 r9=0"},
      {"movt r4, g8", "r4=1 r5=2 r6=3 g11=9", "g8=1 g9=2 g10=3 g11=9"},
      {"movq 0, r8", "r8=1 r9=1 r10=1 r11=1", "r8=0 r9=0 r10=0 r11=0"},
      {"movq 31, g0", "", "g0=31 g1=0 g2=0 g3=0"},
      {"movq r4, g14", "r4=1 r5=2 r6=3 r7=4", "g14=1 g15=2"},   // stops at g15
      {"ediv r5, r6, r8", "r5=7 r6=100 r7=0", "r8=2 r9=14"},
      {"ediv r5, r6, r8", "r5=3 r6=0 r7=1", "r8=1 r9=0x55555555"},
      {"ediv r5, r6, r8", "r5=1 r6=0xFFFFFFFF r7=0xFFFFFFFF", "r8=0 r9=0xFFFFFFFF"},
      {"ediv r5, r6, r8", "r5=0 r6=5 r7=5 r8=77 r9=78", "r8=77 r9=78"},
      {"ediv r5, 9, r8", "r5=4", "r8=1 r9=2"},                 // literal pair (9, 0)
      {"ediv r5, r6, g15", "r5=10 r6=25 r7=0", "g15=5"},       // quotient slot dropped
  });
}

// Literals reach only 31, so larger counts and bit numbers are passed in registers. These separate
// two rules: bit numbers and rotate counts wrap, so setbit 37 sets bit 5 and rotate 33 turns by 1,
// while shift counts of 32 and above give 0 or, for shri, the sign.
TEST_F(RegFormatTest, LogicBitsAndShifts) {
  // The chkbit rows carry 0x100 in AC to show that bits above the condition code survive. Both
  // notand rows use the same values with the operands swapped, which catches inverting the wrong
  // one.
  RunTable({
      {"and r5, r6, r4", "r5=0xF0F0 r6=0xFF00", "r4=0xF000"},
      {"andnot r5, r6, r4", "r5=0x0F0F r6=0xFFFF", "r4=0xF0F0"},
      {"notand r5, r6, r4", "r5=0x0F0F r6=0xFFFF", "r4=0"},
      {"notand r6, r5, r4", "r5=0x0F0F r6=0xFFFF", "r4=0xF0F0"},
      {"nand r5, r6, r4", "r5=0xFFFF0000 r6=0xFF00FF00", "r4=0x00FFFFFF"},
      {"nor r5, r6, r4", "r5=0xF0 r6=0x0F", "r4=0xFFFFFF00"},
      {"or r5, r6, r4", "r5=0xF0 r6=0x0F", "r4=0xFF"},
      {"xor r5, r6, r4", "r5=0xFF r6=0x0F", "r4=0xF0"},
      {"xnor r5, r6, r4", "r5=0xFF r6=0x0F", "r4=0xFFFFFF0F"},
      {"not r5, r4", "r5=0x0F", "r4=0xFFFFFFF0"},
      {"notor r5, r6, r4", "r5=0x1 r6=0xFFFFFFF0", "r4=0xF"},
      {"ornot r5, r6, r4", "r5=0xFFFFFFF0 r6=0x1", "r4=0xF"},
      {"setbit r5, 0, r4", "r5=37", "r4=0x20"},
      {"clrbit r5, r6, r4", "r5=35 r6=0xFF", "r4=0xF7"},
      {"notbit 4, r6, r4", "r6=0x10", "r4=0"},
      {"alterbit 4, r6, r4", "r6=0x10 ac=0", "r4=0 ac=0"},
      {"alterbit 4, r6, r4", "r6=0 ac=2", "r4=0x10 ac=2"},
      {"chkbit 3, r6", "r6=8 ac=0x104", "ac=0x102"},
      {"chkbit 3, r6", "r6=0 ac=0x105", "ac=0x100"},
      {"scanbit r5, r4", "r5=0x10000 ac=5", "r4=16 ac=2"},
      {"scanbit r5, r4", "r5=0 ac=7", "r4=0xFFFFFFFF ac=0"},
      {"scanbit r5, r4", "r5=0x80000001", "r4=31 ac=2"},
      {"spanbit r5, r4", "r5=0xFFFFFFFE", "r4=0 ac=2"},
      {"spanbit r5, r4", "r5=0xBFFFFFFF", "r4=30 ac=2"},
      {"spanbit r5, r4", "r5=0x7FFFFFFF", "r4=31 ac=2"},
      {"spanbit r5, r4", "r5=0xFFFFFFFF ac=2", "r4=0xFFFFFFFF ac=0"},
      {"scanbyte r5, r6", "r5=0x11223344 r6=0x55667744", "ac=2"},
      {"scanbyte r5, r6", "r5=0x11223344 r6=0x55667788 ac=7", "ac=0"},
      {"extract 4, 8, r4", "r4=0x12345678", "r4=0x67"},
      {"extract 4, 0, r4", "r4=0x12345678", "r4=0"},
      {"extract 4, r6, r4", "r4=0x12345678 r6=40", "r4=0x01234567"},
      {"modify r5, r6, r4", "r5=0xFFFF r6=0x12345678 r4=0xAAAAAAAA", "r4=0xAAAA5678"},
      {"rotate r5, r6, r4", "r5=33 r6=0x80000001", "r4=3"},
      {"rotate 0, r6, r4", "r6=0x80000001", "r4=0x80000001"},
      {"shlo 31, 1, r4", "", "r4=0x80000000"},
      {"shlo r5, 3, r4", "r5=32", "r4=0"},
      {"shlo r5, 3, r4", "r5=0xFFFFFFFF", "r4=0"},
      {"shro r5, r6, r4", "r5=4 r6=0x80000000", "r4=0x08000000"},
      {"shro r5, r6, r4", "r5=32 r6=0x80000000", "r4=0"},
      {"shri 4, r6, r4", "r6=0x80000000", "r4=0xF8000000"},
      {"shri 31, r6, r4", "r6=0x80000000", "r4=0xFFFFFFFF"},
      {"shri r5, r6, r4", "r5=32 r6=0x80000000", "r4=0xFFFFFFFF"},
      {"shri r5, r6, r4", "r5=32 r6=0x7FFFFFFF", "r4=0"},
      {"shri 1, r6, r4", "r6=0xFFFFFFFB", "r4=0xFFFFFFFD"},  // -5 -> -3
      {"shrdi 1, r6, r4", "r6=0xFFFFFFFF", "r4=0"},
      {"shrdi 1, r6, r4", "r6=0xFFFFFFF9", "r4=0xFFFFFFFD"},  // -7 -> -3
      {"shrdi 2, r6, r4", "r6=0xFFFFFFF8", "r4=0xFFFFFFFE"},
      {"shrdi 31, r6, r4", "r6=0x80000000", "r4=0xFFFFFFFF"},
      {"shrdi 31, r6, r4", "r6=0x80000001", "r4=0"},
      {"shrdi r5, r6, r4", "r5=32 r6=0x80000000", "r4=0"},
  });
}

// The operand patterns give different answers signed and unsigned. In the cmpinci row 5 is above
// -1 and the code is 1, where an unsigned compare would give 4.
TEST_F(RegFormatTest, Compares) {
  // Where r6 is both compared and written, the code must come from its old value: cmpinco sees 1
  // below 0xFFFFFFFF, sets 4, then wraps r6 to 0. The concmp rows starting with bit 2 set expect
  // AC unchanged.
  RunTable({
      {"cmpo 1, r6", "r6=0xFFFFFFFF ac=0x100", "ac=0x104"},
      {"cmpo 5, r6", "r6=5", "ac=2"},
      {"cmpo 6, r6", "r6=5 ac=6", "ac=1"},
      {"cmpo 0, r6", "r6=0", "ac=2"},
      {"cmpi r5, r6", "r5=0x80000000 r6=0x7FFFFFFF", "ac=4"},
      {"cmpi r5, r6", "r5=0x7FFFFFFF r6=0x80000000", "ac=1"},
      {"cmpinco r5, r6, r6", "r5=1 r6=0xFFFFFFFF", "r6=0 ac=4"},
      {"cmpdeco r5, r6, r6", "r5=1 r6=0", "r6=0xFFFFFFFF ac=1"},
      {"cmpinci 5, r6, r4", "r6=0xFFFFFFFF", "r4=0 ac=1"},
      {"cmpdeci r5, r6, r4", "r5=3 r6=3", "r4=2 ac=2"},
      {"concmpo r5, r6", "r5=1 r6=9 ac=4", "ac=4"},
      {"concmpo r5, r6", "r5=9 r6=9 ac=1", "ac=2"},
      {"concmpo r5, r6", "r5=9 r6=1 ac=2", "ac=1"},
      {"concmpi r5, r6", "r5=5 r6=5 ac=1", "ac=2"},
      {"concmpi r5, r6", "r5=1 r6=2 ac=6", "ac=6"},
      {"concmpi r5, r6", "r5=0xFFFFFFFF r6=0 ac=1", "ac=2"},
  });
}

TEST_F(RegFormatTest, ControlsAndSynchronousMemory) {
  // A zero mask turns modac and modpc into plain reads. The first modpc row changes only bits 16
  // to 20, lowering the priority from 31 to 16, and r4 goes from supplying the new value to
  // holding the old one.
  RunTable({
      {"modac r5, r6, r4", "r5=0 r6=0xFFFF ac=0x1234", "r4=0x1234 ac=0x1234"},
      {"modac r5, r6, r4", "r5=0xFFFFFFFF r6=0xABCD ac=0x1234", "r4=0x1234 ac=0xABCD"},
      {"modpc r5, r6, r4", "r6=0x001F0000 r4=0x00100000 pc=0x001F0002", "r4=0x001F0002 pc=0x00100002"},
      {"modpc r5, 0, r4", "pc=0x001F2002", "r4=0x001F2002 pc=0x001F2002"},
  });

  // Read-modify-write through the bus.
  WriteEmulatedWord(0x500120, 0x11223344);
  // The address has its low two bits set on purpose; they are cleared, so the word at 0x500120 is
  // the one updated.
  ApplyRegisters(cpu, "r5=0x500123 r6=0x10");
  ExecuteOne(cpu, "atadd r5, r6, r4");
  EXPECT_EQ(ReadEmulatedWord(0x500120), 0x11223354u);
  EXPECT_EQ(cpu.registers.slots[4], 0x11223344u);
  // The mask takes the low half from r4 and keeps the high half of memory, giving 0x1122AAAA.
  ApplyRegisters(cpu, "r5=0x500121 r6=0x0000FFFF r4=0xAAAAAAAA");
  ExecuteOne(cpu, "atmod r5, r6, r4");
  EXPECT_EQ(ReadEmulatedWord(0x500120), 0x1122AAAAu);
  EXPECT_EQ(cpu.registers.slots[4], 0x11223354u);
  // With a zero mask memory keeps its value and r4 still receives it.
  ApplyRegisters(cpu, "r5=0x500120 r6=0 r4=0");
  ExecuteOne(cpu, "atmod r5, r6, r4");
  EXPECT_EQ(ReadEmulatedWord(0x500120), 0x1122AAAAu);
  EXPECT_EQ(cpu.registers.slots[4], 0x1122AAAAu);

  // synmov goes to the interrupt control bytes at 0xFF000004 (low bits cleared first).
  WriteEmulatedWord(0x500200, 0x0A0B0C0D);
  ApplyRegisters(cpu, "r5=0xFF000006 r6=0x500200");
  ExecuteOne(cpu, "synmov r5, r6");
  // The word's low byte goes to index 0 and its high byte to index 3.
  EXPECT_EQ(cpu.InterruptControlBytes[0], 0x0D);
  EXPECT_EQ(cpu.InterruptControlBytes[3], 0x0A);
  // Any other destination goes to the bus, here rounded down to 0x500300.
  ApplyRegisters(cpu, "r5=0x500302 r6=0x500200");
  ExecuteOne(cpu, "synmov r5, r6");
  EXPECT_EQ(ReadEmulatedWord(0x500300), 0x0A0B0C0Du);
  // synmovl moves one word to the address with its three low bits cleared.
  WriteEmulatedWord(0x500404, 0x99);
  ApplyRegisters(cpu, "r5=0x500404 r6=0x500200");
  ExecuteOne(cpu, "synmovl r5, r6");
  EXPECT_EQ(ReadEmulatedWord(0x500400), 0x0A0B0C0Du);
  // The marker shows that the word at the unrounded address is not written.
  EXPECT_EQ(ReadEmulatedWord(0x500404), 0x99u);
}

// Words with the src/dst mode bit set name a literal slot: the literal keeps its value.
TEST_F(RegFormatTest, LiteralDestinationsAreNeverWritten) {
  // The addo word is stopped by the mode-bit test in Out, the others by WriteSlot. The movq starts
  // at slot 62 and would run to 65, past the last literal slot.
  const uint32_t words[] = {
      EncodeReg(0x590, 1, 2, 5, true, true, true),   // addo into literal 5
      EncodeReg(0x670, 1, 2, 31, false, false, false),  // emul into g15 and past it
      EncodeReg(0x5FC, 0, 0, 30, false, false, true),   // movq into literals 30..33
      EncodeReg(0x5DC, 3, 0, 31, false, false, false),  // movl into g15, literal 32
  };
  for (uint32_t w : words) {
    uint8_t bytes[4];
    rex::StoreLe32(bytes, w);
    // A leaked second word of the movl would put 0x34 from r4 into the slot of literal 0.
    ApplyRegisters(cpu, "r1=0xFFFF r2=0xFFFF r3=0x12 r4=0x34");
    EXPECT_EQ(DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 4)), 4u);
    // All 32 literals are checked after each word, and a failure prints the word in hex.
    for (uint32_t n = 0; n < 32; ++n) ASSERT_EQ(cpu.registers.slots[32 + n], n) << std::hex << w;
  }
}

// Reads the global table without installing one, so it relies on the literals being in place.
TEST(OperandTableTest, EntriesByFullLiteral) {
  EXPECT_EQ(GetOperandTableEntry(17)[0], 17u);
  EXPECT_EQ(GetOperandTableEntry(17)[1], 0u);
  EXPECT_EQ(GetOperandTableEntry(0x10000003)[0], 3u);  // bits 28-31 are dropped
  EXPECT_EQ(GetOperandTableEntry(200)[0], 0u);         // past the table: entry 0
}

// The title's table: the group moves and the formatter read its entries; null goes back to
// the literals.
TEST_F(RegFormatTest, TheTitlesOperandTable) {
  // Starting from a copy keeps the other entries as they are.
  OperandTable table = CurrentOperandTable();
  table[17] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  table[3] = {0xAAAAAAAA, 0xBBBBBBBB, 0, 0};
  SetOperandTable(&table);
  RunTable({
      {"movl 17, r8", "r8=9 r9=9", "r8=0x11111111 r9=0x22222222"},
      {"movq 17, r8", "", "r8=0x11111111 r9=0x22222222 r10=0x33333333 r11=0x44444444"},
      {"movl 3, r8", "", "r8=0xAAAAAAAA r9=0xBBBBBBBB"},
  });
  EXPECT_EQ(GetOperandTableEntry(17)[3], 0x44444444u);
  // Must come before table goes out of scope, because the global holds its address and not a copy.
  SetOperandTable(nullptr);
  EXPECT_EQ(GetOperandTableEntry(17), (OperandTableEntry{17, 0, 0, 0}));
}

}  // namespace
}  // namespace title::board
