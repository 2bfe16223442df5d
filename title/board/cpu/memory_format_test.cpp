/*
 * Runs the memory-format instructions through the decoder and checks the bus accesses, registers
 * and returned lengths that result. The first test crosses the nine forms with the loads, lda and
 * the stores, comparing addresses with sums written out by hand instead of calling
 * EffectiveAddress. The second reads bare addresses through lda to probe wraparound and scaling,
 * the third loads from work RAM to check operand order and register groups, and the last compares
 * the RAM bytes a whole program leaves. The tests share the processor that MainCpu() returns, so
 * SetUp prepares it before each one.
 */
#include "title/board/cpu/memory_format.h"

#include <gtest/gtest.h>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"

namespace title::board {
namespace {

using test::i960::Assemble;
using test::i960::EncodeMem;
using test::i960::RecordingBus;

class MemoryFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { test::i960::SetUpBareCpu(cpu); }
  // Encodes one instruction and runs it through the decoder, so the opcode's place in the handler
  // table is tested along with the handler. The result is the length the tests compare with
  // MemFormLength.
  uint32_t Run(uint32_t opcode, MemForm form, uint32_t reg, uint32_t abase, uint32_t index,
               uint32_t scale, uint32_t value) {
    const auto words = EncodeMem(opcode, form, reg, abase, index, scale, value);
    // Both words are passed even for a 4-byte form; the returned length, not the buffer size,
    // tells whether the second one belonged to the instruction.
    uint8_t bytes[8];
    rex::StoreLe32(bytes, words[0]);
    rex::StoreLe32(bytes + 4, words[1]);
    return DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 8));
  }
  MainCpuState& cpu = MainCpu();
};

// Register numbers are slots: r0-r15 take 0-15 and g0-g15 take 16-31, so g2 is 16 + 2 = 18.
constexpr uint32_t kAbase = 18;  // g2
constexpr uint32_t kIndex = 19;  // g3
constexpr uint32_t kOffset = 0x123;
// The low twelve bits are zero, so a handler that took the 12-bit offset field in place of the
// displacement word would give a visibly different address.
constexpr uint32_t kDisp = 0x00ABC000;
constexpr uint32_t kIp = 0x400;

// Registers g2 = 0x1000, g3 = 0x30, scale 2 (x4), IP 0x400.
uint32_t ExpectedAddress(MemForm f) {
  switch (f) {
    case MemForm::kOffset: return kOffset;
    case MemForm::kAbaseOffset: return 0x1000 + kOffset;
    case MemForm::kAbase: return 0x1000;
    // The displacement counts from the end of the 8-byte instruction: 0x400 + 8 + 0xABC000 =
    // 0xABC408.
    case MemForm::kIpDisp: return kIp + 8 + kDisp;
    // The scaled index is 0x30 << 2 = 0xC0.
    case MemForm::kAbaseIndex: return 0x1000 + 0xC0;
    case MemForm::kDisp: return kDisp;
    case MemForm::kAbaseDisp: return 0x1000 + kDisp;
    case MemForm::kIndexDisp: return 0xC0 + kDisp;
    case MemForm::kAbaseIndexDisp: return 0x1000 + 0xC0 + kDisp;
  }
  return 0;
}

// Every load and store in every form: the address handed to the bus, the width (slot),
// the registers written or read, and the length returned.
TEST_F(MemoryFormatTest, NineFormsTimesEveryWidth) {
  // Load slots are even and store slots odd, rising with the width. The byte and halfword patterns
  // have their top bit set, so zero and sign extension give different registers: 0x85 becomes 0x85
  // for ldob and 0xFFFFFF85 for ldib.
  struct Load { uint32_t opcode; uint32_t slot; std::vector<uint32_t> written; };
  const Load loads[] = {
      {0x80, 0, {0x85}},                                           // ldob
      {0xC0, 0, {0xFFFFFF85}},                                     // ldib
      {0x88, 2, {0x8586}},                                         // ldos
      {0xC8, 2, {0xFFFF8586}},                                     // ldis
      {0x90, 4, {0x11111111}},                                     // ld
      {0x98, 6, {0x11111111, 0x22222222}},                         // ldl
      {0xA0, 8, {0x11111111, 0x22222222, 0x33333333}},             // ldt
      {0xB0, 10, {0x11111111, 0x22222222, 0x33333333, 0x44444444}},  // ldq
  };
  struct Store { uint32_t opcode; uint32_t slot; std::vector<uint32_t> values; };
  const Store stores[] = {
      {0x82, 1, {0x78}}, {0xC2, 1, {0x78}},                        // stob, stib
      {0x8A, 3, {0x5678}}, {0xCA, 3, {0x5678}},                    // stos, stis
      {0x92, 5, {0x12345678}},                                     // st
      {0x9A, 7, {0x12345678, 0xA1}},                               // stl
      {0xA2, 9, {0x12345678, 0xA1, 0xA2}},                         // stt
      {0xB2, 11, {0x12345678, 0xA1, 0xA2, 0xA3}},                  // stq
  };
  for (MemForm form : kAllMemForms) {
    // The abase and abase-index forms also get kDisp here, but their expected addresses leave it
    // out.
    const uint32_t value = (form == MemForm::kOffset || form == MemForm::kAbaseOffset) ? kOffset : kDisp;
    const uint32_t length = MemFormLength(form);
    const uint32_t address = ExpectedAddress(form);
    for (const auto& load : loads) {
      RecordingBus bus;
      SetIp(cpu, kIp);
      // The 1s mark registers not yet written. They reach r12 because ldq fills r8-r11 and the
      // check below looks one register further.
      test::i960::ApplyRegisters(cpu, "g2=0x1000 g3=0x30 r8=1 r9=1 r10=1 r11=1 r12=1");
      EXPECT_EQ(Run(load.opcode, form, 8, kAbase, kIndex, 2, value), length);
      // This must be an ASSERT, since the next lines index the first access.
      ASSERT_EQ(bus.accesses().size(), 1u);
      EXPECT_EQ(bus.accesses()[0].slot, load.slot) << std::hex << load.opcode;
      EXPECT_EQ(bus.accesses()[0].address, address) << std::hex << load.opcode << " form " << int(form);
      for (size_t k = 0; k < load.written.size(); ++k) EXPECT_EQ(cpu.registers.slots[8 + k], load.written[k]);
      EXPECT_EQ(cpu.registers.slots[8 + load.written.size()], 1u);  // the next register is untouched
    }
    {
      RecordingBus bus;
      SetIp(cpu, kIp);
      test::i960::ApplyRegisters(cpu, "g2=0x1000 g3=0x30");
      EXPECT_EQ(Run(0x8C, form, 8, kAbase, kIndex, 2, value), length);  // lda
      // lda computes the address and puts it in the register without touching the bus.
      EXPECT_TRUE(bus.accesses().empty());
      EXPECT_EQ(cpu.registers.slots[8], address);
    }
    for (const auto& store : stores) {
      RecordingBus bus;
      SetIp(cpu, kIp);
      // Four different values show both that the run starts at r8 and that its words keep their
      // order.
      test::i960::ApplyRegisters(cpu, "g2=0x1000 g3=0x30 r8=0x12345678 r9=0xA1 r10=0xA2 r11=0xA3");
      EXPECT_EQ(Run(store.opcode, form, 8, kAbase, kIndex, 2, value), length);
      ASSERT_EQ(bus.accesses().size(), 1u);
      EXPECT_EQ(bus.accesses()[0].slot, store.slot);
      EXPECT_EQ(bus.accesses()[0].address, address);
      EXPECT_EQ(bus.accesses()[0].values, store.values) << std::hex << store.opcode;
    }
  }
}

TEST_F(MemoryFormatTest, AddressArithmeticEdges) {
  // Sums are modulo 2^32: 0x1000 + 0xFFFFFFF0 leaves 0xFF0, so a displacement near the top acts as
  // a negative one, and 0x40000000 << 2 leaves 0.
  struct Case { MemForm form; const char* regs; uint32_t scale; uint32_t value; uint32_t address; };
  const Case cases[] = {
      {MemForm::kOffset, "", 0, 0xFFF, 0x00000FFF},                    // no sign extension
      {MemForm::kAbaseOffset, "g2=0xFFFFFFF0", 0, 0x20, 0x00000010},   // wraps
      {MemForm::kAbaseDisp, "g2=0x1000", 0, 0xFFFFFFF0, 0x00000FF0},
      {MemForm::kAbaseDisp, "g2=0x1000", 0, 0xFFFFFFFF, 0x00000FFF},
      {MemForm::kIndexDisp, "g3=0x40000000", 2, 0, 0},                 // product keeps 32 bits
      {MemForm::kIpDisp, "", 0, 0xFFFFFFF0, 0x1000 + 8 - 0x10},
      {MemForm::kIpDisp, "", 0, 0, 0x1008},
  };
  for (const auto& c : cases) {
    SetIp(cpu, 0x1000);
    test::i960::ApplyRegisters(cpu, c.regs);
    Run(0x8C, c.form, 4, kAbase, kIndex, c.scale, c.value);
    EXPECT_EQ(cpu.registers.slots[4], c.address) << int(c.form);
  }
  // Every scale is a shift, 5-7 included.
  for (uint32_t scale = 0; scale < 8; ++scale) {
    test::i960::ApplyRegisters(cpu, "g2=0x1000 g3=1");
    Run(0x8C, MemForm::kAbaseIndex, 4, kAbase, kIndex, scale, 0);
    // With an index of 1 the product is the scale itself, so scale 7 gives 0x1000 + 0x80 = 0x1080.
    EXPECT_EQ(cpu.registers.slots[4], 0x1000u + (1u << scale));
  }
  // Bits 6-5 of a MEMB word and index g15 (slot 31).
  test::i960::ApplyRegisters(cpu, "g2=0x1000 g15=2");
  auto words = EncodeMem(0x8C, MemForm::kAbaseIndex, 4, kAbase, 31, 1, 0);
  // These two bits lie between the index field (bits 4-0) and the scale (bits 9-7) and must not
  // affect the address. Taken as part of the index they would turn slot 31 into 127; ignored, the
  // sum is 0x1000 + (2 << 1) = 0x1004.
  words[0] |= 0x60;
  uint8_t bytes[8] = {};
  rex::StoreLe32(bytes, words[0]);
  DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 8));
  EXPECT_EQ(cpu.registers.slots[4], 0x1004u);
}

TEST_F(MemoryFormatTest, LoadsReadOperandsBeforeWritingAndStayInTheRegisterFile) {
  auto work = GetWorkRamBase();
  // Sixteen distinct words from work RAM offset 0x100, so the value loaded tells which word was
  // read.
  for (uint32_t k = 0; k < 16; ++k) work.SetLe32(0x100 + 4 * k, 0xA0 + k);
  // Destination equals index: the address uses the old index.
  test::i960::ApplyRegisters(cpu, "g2=0x500000 g3=0x40");
  // 0x500000 + (0x40 << 2) = 0x500100, the first of those words.
  Run(0x90, MemForm::kAbaseIndexDisp, kIndex, kAbase, kIndex, 2, 0);
  EXPECT_EQ(cpu.registers.slots[kIndex], 0xA0u);
  // lda with destination = abase adds in place.
  test::i960::ApplyRegisters(cpu, "g2=0x10");
  Run(0x8C, MemForm::kAbaseDisp, kAbase, kAbase, 0, 0, 0x5);
  EXPECT_EQ(cpu.registers.slots[kAbase], 0x15u);

  // Register groups: ldq into r14 runs on into g0, g1; ldq into g14 stops at g15 and the
  // literal slots keep their values.
  test::i960::ApplyRegisters(cpu, "g4=0x500100");
  Run(0xB0, MemForm::kAbase, 14, 20, 0, 0, 0);
  EXPECT_EQ(test::i960::MismatchedRegisters(cpu, "r14=0xA0 r15=0xA1 g0=0xA2 g1=0xA3"), "");
  Run(0xB0, MemForm::kAbase, 30, 20, 0, 0, 0);
  EXPECT_EQ(test::i960::MismatchedRegisters(cpu, "g14=0xA0 g15=0xA1"), "");
  // Slots from 32 on hold the literal operands 0, 1 and so forth. A group load that ran into them
  // would change the constants later instructions read.
  EXPECT_EQ(cpu.registers.slots[32], 0u);
  EXPECT_EQ(cpu.registers.slots[33], 1u);
  Run(0x98, MemForm::kAbase, 31, 20, 0, 0, 0);  // ldl g15
  EXPECT_EQ(cpu.registers.slots[31], 0xA0u);
  EXPECT_EQ(cpu.registers.slots[32], 0u);

  // A read that nothing answers loads 0.
  test::i960::ApplyRegisters(cpu, "r5=0xDEAD r6=0xBEEF g4=0x700000");
  // Both destinations start out nonzero, so a load that skipped its write would show.
  Run(0x90, MemForm::kAbase, 5, 20, 0, 0, 0);
  Run(0x80, MemForm::kAbase, 6, 20, 0, 0, 0);
  EXPECT_EQ(test::i960::MismatchedRegisters(cpu, "r5=0 r6=0"), "");
}

// An assembled program of loads and stores ending in a hook trap leaves these exact bytes.
TEST_F(MemoryFormatTest, LoadStoreProgramLeavesExactRamBytes) {
  const auto program = Assemble(R"(
        lda     0x500000, g0          # work RAM
        lda     0x200040, g1          # low RAM
        ld      table, r4             # 0x12345678
        st      r4, (g0)
        stob    r4, 4(g0)
        stos    r4, 6(g0)
        ldl     table, r6             # r6, r7
        stl     r6, 8(g0)
        ldib    table + 8, r8         # 0x80 -> 0xFFFFFF80
        stis    r8, 0x10(g0)
        lda     3, g2
        st      r8, (g0)[g2*8]        # at 0x500018
        ldq     table, r12            # r12 .. r15
        stq     r12, (g1)
        ldos    2(g0), r9             # 0x1234
        ldis    table + 8, r10        # 0x0080: positive
        stt     r9, 0x1C(g0)          # r9, r10, r11 (still 0)
done:   hook    0
        .align  16
table:  .word   0x12345678, 0x9ABCDEF0, 0x00000080, 0xCAFEBABE
  )", 0x1000);
  test::i960::RunUntilHookZero(cpu, program);
  ASSERT_FALSE(cpu.Halted);
  // The IP stands just past the one-word hook instruction.
  EXPECT_EQ(GetIp(cpu), program.Label("done") + 4);
  // Bytes are little-endian. Those the program leaves alone, such as offset 5 between stob and
  // stos, must be 0. stis keeps the low halfword of 0xFFFFFF80, hence 80 FF, while the st at
  // 0x500000 + 3 * 8 writes all four bytes.
  const uint8_t expected_work[] = {
      0x78, 0x56, 0x34, 0x12,  0x78, 0x00, 0x78, 0x56,  // st, stob, stos
      0x78, 0x56, 0x34, 0x12,  0xF0, 0xDE, 0xBC, 0x9A,  // stl
      0x80, 0xFF, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  // stis
      0x80, 0xFF, 0xFF, 0xFF,  0x34, 0x12, 0x00, 0x00,  // st (g0)[g2*8], stt word 0
      0x80, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  // stt words 1, 2 (r10, r11)
  };
  for (size_t i = 0; i < sizeof expected_work; ++i) {
    EXPECT_EQ(GetWorkRamBase().U8(i), expected_work[i]) << "work RAM byte " << i;
  }
  // The four table words, carried by ldq and stq through r12-r15 to low RAM offset 0x40.
  const uint8_t expected_low[] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A,
                                  0x80, 0x00, 0x00, 0x00, 0xBE, 0xBA, 0xFE, 0xCA};
  for (size_t i = 0; i < sizeof expected_low; ++i) {
    EXPECT_EQ(GetLowRamBase().U8(0x40 + i), expected_low[i]) << "low RAM byte " << i;
  }
}

}  // namespace
}  // namespace title::board
