/*
 * Checks calls, returns, branches, compares and tests by assembling short i960 sources and running
 * them on the main CPU state. Single instructions go through ExecuteOne, whose result is the
 * increment, and the tests then compare registers, IP and call depths. Larger programs are loaded
 * into the program image and run until a hook trap stops them. Saved frames are read back through
 * the RAM views, because their byte order is part of what is tested.
 */
#include "title/board/cpu/control_transfer.h"

#include <gtest/gtest.h>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/cpu_core.h"

namespace title::board {
namespace {

using test::i960::ApplyRegisters;
using test::i960::Assemble;
using test::i960::ExecuteOne;
using test::i960::MismatchedRegisters;

// MainCpu() hands out one shared state, so SetUp resets it before each test. Tests that loop over
// cases call SetUpBareCpu again themselves.
class ControlTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { test::i960::SetUpBareCpu(cpu); }
  MainCpuState& cpu = MainCpu();
};

// The caller's frame is fp without its low six bits, 0x200000. The new frame is sp 0x200104
// rounded up to 64 bytes, 0x200140; fp keeps the old low bits 0x2D and becomes 0x20016D, and sp
// starts 0x40 above the frame at 0x200180.
TEST_F(ControlTransferTest, CallAndReturnFramesAreByteExact) {
  SetIp(cpu, 0x1000);
  ApplyRegisters(cpu, "pfp=0x1230007F sp=0x200104 fp=0x20002D r3=0x03030303 r15=0xF0F1F2F3");
  EXPECT_EQ(ExecuteOne(cpu, "call 0x1100"), 0u);
  // The caller's r0..r15 at emulated 0x200000, each most significant byte first.
  const auto frame = GetLowRamBase();
  // The four words are pfp, sp, rip and r3. The third is already 0x1004, the address after the
  // 4-byte call, so rip must be set before the frame is written, while pfp must still hold its old
  // value.
  const uint8_t expected[] = {0x12, 0x30, 0x00, 0x7F,  0x00, 0x20, 0x01, 0x04,  0x00, 0x00, 0x10, 0x04,
                              0x03, 0x03, 0x03, 0x03};
  for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(frame.U8(i), expected[i]) << i;
  EXPECT_EQ(frame.Be32(60), 0xF0F1F2F3u);
  EXPECT_EQ(MismatchedRegisters(cpu, "pfp=0x200038 sp=0x200180 rip=0x1004 fp=0x20016D r3=0x03030303"), "");
  EXPECT_EQ(GetIp(cpu), 0x1100u);
  EXPECT_EQ(cpu.CallDepth, 1u);

  // Wiping these registers proves that ret loads them from the frame rather than finding them
  // unchanged.
  ApplyRegisters(cpu, "r3=0 r15=0 rip=0");
  EXPECT_EQ(ExecuteOne(cpu, "ret"), 0u);
  EXPECT_EQ(MismatchedRegisters(cpu, "pfp=0x1230007F sp=0x200104 rip=0x1004 fp=0x20002D r3=0x03030303 r15=0xF0F1F2F3"), "");
  EXPECT_EQ(GetIp(cpu), 0x1004u);
  EXPECT_EQ(cpu.CallDepth, 0u);
}

TEST_F(ControlTransferTest, CallTargetsCountersAndIndirectForms) {
  // An sp one byte past a boundary moves up to the next one: 0x501041 gives the frame 0x501080. PC
  // bit 13 is set, so the call counts in InterruptCallDepth.
  ApplyRegisters(cpu, "sp=0x501041 fp=0x501000 pc=0x2000");
  SetIp(cpu, 0x1000);
  ExecuteOne(cpu, "call 0x200010");  // a mirror target is folded
  EXPECT_EQ(GetIp(cpu), 0x10u);
  EXPECT_EQ(cpu.InterruptCallDepth, 1u);
  EXPECT_EQ(cpu.CallDepth, 0u);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x501080 sp=0x5010C0"), "");

  cpu.registers.PC = 0;
  SetIp(cpu, 0x1000);
  // This form carries a displacement word and is 8 bytes long, which makes the return address
  // 0x1008 instead of 0x1004.
  EXPECT_EQ(ExecuteOne(cpu, "callx 0x5008(ip)"), 0u);
  EXPECT_EQ(GetIp(cpu), 0x5008u);
  EXPECT_EQ(cpu.registers.slots[kSlotRip], 0x1008u);

  // callx with abase = sp uses sp from before the call.
  ApplyRegisters(cpu, "sp=0x501200 fp=0x501180");
  SetIp(cpu, 0x1000);
  // The call moves sp to 0x501240, so a target computed after it would be 0x501280.
  ExecuteOne(cpu, "callx 0x40(sp)");
  EXPECT_EQ(GetIp(cpu), 0x501240u);
  // An sp already on a 64-byte boundary is not rounded further: the new frame starts at 0x501040
  // itself.
  ApplyRegisters(cpu, "sp=0x501040 fp=0x501000");
  SetIp(cpu, 0x1000);
  ExecuteOne(cpu, "callx 0x240040");  // not a mirror: 0x240000 and above stay
  EXPECT_EQ(GetIp(cpu), 0x240040u);
  EXPECT_EQ(cpu.registers.slots[kSlotRip], 0x1008u);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x501040 sp=0x501080"), "");
}

// A local call and its return count on the counter of the state the processor is in: PC bit 13
// (interrupted) picks the interrupt call depth, whatever the other PC bits hold; the return stays
// a local one (PC and AC untouched, no interrupt record read).
TEST_F(ControlTransferTest, LocalCallAndReturnCountInTheirState) {
  struct Case {
    const char* name;
    uint32_t pc;
    uint32_t callDepth, interruptDepth;  // after the call
  };
  const Case cases[] = {
      {"executing", 0, 4, 2},
      {"interrupted", 0x2000, 3, 3},
      {"interrupted at priority 31", 0x001F2002, 3, 3},
      {"priority 31, not interrupted", 0x001FDFFF, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::i960::SetUpBareCpu(cpu);
    ApplyRegisters(cpu, "pfp=0 sp=0x501040 fp=0x501000 ac=0x3001");
    cpu.registers.PC = c.pc;
    // Unequal starting depths show which counter moved: 3 and 2 become 4 and 2, or 3 and 3.
    cpu.CallDepth = 3;
    cpu.InterruptCallDepth = 2;
    SetIp(cpu, 0x1000);
    ExecuteOne(cpu, "call 0x1100");
    EXPECT_EQ(GetIp(cpu), 0x1100u);
    EXPECT_EQ(cpu.CallDepth, c.callDepth);
    EXPECT_EQ(cpu.InterruptCallDepth, c.interruptDepth);
    EXPECT_EQ(ExecuteOne(cpu, "ret"), 0u);
    EXPECT_EQ(GetIp(cpu), 0x1004u);
    EXPECT_EQ(cpu.CallDepth, 3u);
    EXPECT_EQ(cpu.InterruptCallDepth, 2u);
    EXPECT_EQ(cpu.registers.PC, c.pc);
    EXPECT_EQ(MismatchedRegisters(cpu, "pfp=0 sp=0x501040 fp=0x501000 ac=0x3001"), "");
  }
}

TEST_F(ControlTransferTest, FrameOutsideTheWindowsHaltsWithALogLine) {
  test::i960::CpuLogCapture log;
  // 0x300000 lies between the low RAM, which ends at 0x21FFFF, and the work RAM, which starts at
  // 0x500000, so the caller's registers cannot be saved.
  ApplyRegisters(cpu, "sp=0x300040 fp=0x300000");
  SetIp(cpu, 0x1000);
  ExecuteOne(cpu, "call 0x2000");
  EXPECT_TRUE(cpu.Halted);
  // The IP has passed the 4-byte call but has not gone on to 0x2000.
  EXPECT_EQ(GetIp(cpu), 0x1004u);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines()[0].find("frame outside the memory windows"), std::string::npos);

  test::i960::SetUpBareCpu(cpu);
  // For ret the frame that matters is the one pfp names; fp is valid here and does not help.
  ApplyRegisters(cpu, "pfp=0x6000000 fp=0x500000");
  ExecuteOne(cpu, "ret");
  EXPECT_TRUE(cpu.Halted);
}

// A recursive procedure: fib(n) = fib(n - 1) + fib(n - 2), locals kept across the calls by
// the frames.
TEST_F(ControlTransferTest, RecursiveProgramComputesItsResult) {
  // g0 carries argument and result through all levels, while r3 (n) and r4 (fib(n - 1)) belong to
  // one frame. If ret did not restore them, the inner calls would spoil the sum. The expected
  // fib(16) is 987.
  const auto program = Assemble(R"(
start:  lda     16, g0
        call    fib
        st      g0, 0x500100
        hook    0
fib:    cmpobg  2, g0, done          # n < 2: fib(n) = n
        mov     g0, r3
        subo    1, r3, g0
        call    fib
        mov     g0, r4
        subo    2, r3, g0
        call    fib
        addo    r4, g0, g0
done:   ret
  )", 0x1000);
  ApplyRegisters(cpu, "fp=0x500000 sp=0x500040");
  test::i960::RunUntilHookZero(cpu, program);
  ASSERT_FALSE(cpu.Halted);
  // Frames go up from 0x500040 in steps of 0x40, so 0x500100 is also the fourth nested frame. The
  // program stores there only after the calls have returned, when that frame is no longer needed.
  EXPECT_EQ(ReadEmulatedWord(0x500100), 987u);
  EXPECT_EQ(cpu.CallDepth, 0u);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x500000 sp=0x500040"), "");
}

// Index 0 ends the run and steps over the trap. Other indexes act as the procedure body and its
// ret; the increment is then 0, because the return has already set the IP and 4 more would skip
// the instruction after the call.
uint32_t ReplaceProcedure(MainCpuState& cpu, uint32_t index, void*) {
  if (index == 0) {
    RequestCpuStop(cpu);
    return 4;
  }
  cpu.registers.slots[kSlotG0] = 0x77;  // the native replacement's result
  return ReturnFromHookedProcedure(cpu);
}

// A hook at the entry of a procedure replaces it: the native handler returns from it and
// execution continues after the call.
TEST_F(ControlTransferTest, HookedProcedureReturnsToItsCaller) {
  const auto program = Assemble(R"(
        call    replaced
        addo    1, g0, g1
        hook    0
replaced:
        hook    5
        lda     0x99, g0             # never reached
        ret
  )", 0x1000);
  test::i960::LoadIntoProgramImage(program);
  ApplyRegisters(cpu, "fp=0x500000 sp=0x500040");
  SetIp(cpu, 0x1000);
  SetHookRunner(&ReplaceProcedure, nullptr);
  // The trap with index 5 returns to 0x1004, the addo there makes 0x78 from 0x77, and hook 0 stops
  // the run long before the budget of 1000.
  RunMainCpuLoop(cpu, 1000);
  // The runner is a global outside the CPU state and would otherwise stay installed after this
  // test.
  SetHookRunner(nullptr, nullptr);
  EXPECT_EQ(MismatchedRegisters(cpu, "g0=0x77 g1=0x78 fp=0x500000 sp=0x500040"), "");
  EXPECT_EQ(cpu.CallDepth, 0u);
}

// The increment is the target minus 0x1000 modulo 2^32, so a branch back to 0xFFF gives
// 0xFFFFFFFF. A branch not taken gives 4.
struct BranchCase {
  const char* instruction;  // assembled at IP 0x1000
  const char* before;
  uint32_t increment;
  const char* after;
};

TEST_F(ControlTransferTest, BranchesCompareAndBranchAndTests) {
  // Condition codes in AC bits 2-0 are 4 for less, 2 for equal and 1 for greater. The cmpob forms
  // compare unsigned and the cmpib forms signed, so 0xFFFFFFFF against 1 gives 1 and 4. Compares
  // and bit tests replace these three bits even when the branch is not taken and keep the others:
  // 0xF0 becomes 0xF2. A register bit number counts modulo 32, so 35 tests bit 3.
  const BranchCase cases[] = {
      {"b 0x1041", "", 0x41, ""},
      {"bg 0x1041", "ac=1", 0x41, "ac=1"},
      {"bg 0xFFF", "ac=1", 0xFFFFFFFF, ""},
      {"bg 0x1041", "ac=2", 4, ""},
      {"bne 0x1100", "ac=1", 0x100, ""},
      {"bne 0x1100", "ac=4", 0x100, ""},
      {"bne 0x1100", "ac=2", 4, ""},
      {"bne 0x1100", "ac=0", 4, ""},
      {"ble 0x1100", "ac=2", 0x100, ""},
      {"ble 0x1100", "ac=1", 4, ""},
      {"bge 0x1100", "ac=1", 0x100, ""},
      {"bge 0x1100", "ac=4", 4, ""},
      {"bno 0x1100", "ac=0", 0x100, ""},
      {"bno 0x1100", "ac=2", 4, ""},
      {"bo 0x1100", "ac=4", 0x100, ""},
      {"bal 0x1100", "", 0x100, "g14=0x1004"},
      {"cmpobg r5, r6, 0x1100", "r5=0xFFFFFFFF r6=1", 0x100, "ac=1"},
      {"cmpibg r5, r6, 0x1100", "r5=0xFFFFFFFF r6=1", 4, "ac=4"},
      {"cmpibl r5, r6, 0x1100", "r5=0xFFFFFFFF r6=1", 0x100, "ac=4"},
      {"cmpobl r5, r6, 0x1100", "r5=0xFFFFFFFF r6=1", 4, "ac=1"},
      {"cmpibe 9, r6, 0x1100", "r6=9 ac=0xF0", 0x100, "ac=0xF2"},
      {"cmpibo r5, r6, 0x0", "r5=3 r6=7", 0xFFFFF000, "ac=4"},  // -4096
      {"cmpibno r5, r6, 0x1100", "r5=3 r6=3", 4, "ac=2"},
      {"cmpobe r5, r6, 0x1FFC", "r5=3 r6=3", 0xFFC, "ac=2"},   // +4092
      {"cmpobne r5, r6, 0xFFC", "r5=3 r6=4", 0xFFFFFFFC, "ac=4"},
      {"bbc r5, r6, 0x1100", "r5=35 r6=0x1 ac=0xF7", 0x100, "ac=0xF2"},  // bit 3
      {"bbc 3, r6, 0x1100", "r6=0x8 ac=0xF7", 4, "ac=0xF0"},
      {"bbs r5, r6, 0x1100", "r5=4 r6=0x10 ac=5", 0x100, "ac=2"},
      {"bbs r5, r6, 0x1100", "r5=4 r6=0 ac=5", 4, "ac=0"},
      {"testl r4", "ac=4", 4, "r4=1 ac=4"},
      {"testl r4", "ac=2 r4=7", 4, "r4=0 ac=2"},
      {"testge r4", "ac=1", 4, "r4=1"},
      {"testge r4", "ac=4", 4, "r4=0"},
      {"testno r4", "ac=0", 4, "r4=1"},
      {"testno r4", "ac=1", 4, "r4=0"},
      {"teste g15", "ac=2", 4, "g15=1"},
  };
  for (const auto& c : cases) {
    // A fresh state per row keeps the AC or a register of the previous row from deciding this one.
    test::i960::SetUpBareCpu(cpu);
    SetIp(cpu, 0x1000);
    ApplyRegisters(cpu, c.before);
    EXPECT_EQ(ExecuteOne(cpu, c.instruction), c.increment) << c.instruction << " [" << c.before << "]";
    EXPECT_EQ(MismatchedRegisters(cpu, c.after), "") << c.instruction << " [" << c.before << "]";
  }
  // Bits 1-0 of a COBR word never change the increment; a test with a literal destination
  // leaves the literal alone.
  SetIp(cpu, 0x1000);
  ApplyRegisters(cpu, "r5=1 r6=1");
  // Fields are src1 in bits 23-19, src2 in bits 18-14 and the displacement below. 0x103 masked
  // with 0x1FFC leaves 0x100.
  const uint32_t raw = 0x3A000000u | (5u << 19) | (6u << 14) | 0x100u | 3u;  // cmpibe
  uint8_t bytes[4];
  rex::StoreLe32(bytes, raw);
  EXPECT_EQ(DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 4)), 0x100u);
  // Bit 13 makes the destination a literal. AC is 2, so the test holds and would write 1; slot 37
  // must stay 5, or later uses of literal 5 would read 1.
  rex::StoreLe32(bytes, 0x22000000u | (5u << 19) | 0x2000u);  // teste into literal 5
  cpu.registers.AC = 2;
  DecodeAndExecuteAt(cpu, rex::ByteView(bytes, 4));
  EXPECT_EQ(cpu.registers.slots[32 + 5], 5u);
}

TEST_F(ControlTransferTest, IndirectBranchesAndTheMirrorFold) {
  const auto program = Assemble(R"(
        lda     0x200040, g0
        bx      (g0)                 # lands on the mirror of 0x40
        .space  0x30
        hook    0
  )", 0x0);
  test::i960::LoadIntoProgramImage(program);
  SetIp(cpu, 0);
  // The two steps run the lda and the bx. The bx leaves 0x200040 in the IP, and the fold at the
  // end of the step turns it into 0x40.
  StepMainCpu(cpu);
  StepMainCpu(cpu);
  EXPECT_EQ(GetIp(cpu), 0x40u);

  // balx whose link register is its abase register jumps with the old value.
  SetIp(cpu, 0x1000);
  ApplyRegisters(cpu, "g1=0x3000");
  // The target has to be read before the link is written, or the jump would go to 0x1004.
  EXPECT_EQ(ExecuteOne(cpu, "balx (g1), g1"), 0u);
  EXPECT_EQ(GetIp(cpu), 0x3000u);
  EXPECT_EQ(cpu.registers.slots[17], 0x1004u);
  SetIp(cpu, 0x1000);
  ExecuteOne(cpu, "balx 0x12345, g2");
  EXPECT_EQ(cpu.registers.slots[18], 0x1008u);
  SetIp(cpu, 0x1000);
  // The displacement counts from the end of the 8-byte instruction: 0x1008 + 0x20 = 0x1028.
  ExecuteOne(cpu, "bx 0x1028(ip)");
  EXPECT_EQ(GetIp(cpu), 0x1028u);
  // Bit 12 selects the MEMB forms and bits 13-10 the mode: 0x3400 gives table index 0x86D, and
  // 0x1C00 below gives 0x857.
  EXPECT_EQ(DecodeInstruction(0x86000000u | 0x3400u), ExecuteCallxAbaseDisp);
  EXPECT_EQ(DecodeInstruction(0x85000000u | 0x1C00u), ExecuteBalxAbaseIndex);
}

TEST_F(ControlTransferTest, CallChainWalkIsBounded) {
  // A frame whose saved pfp points at itself, with an absurd call depth.
  WriteEmulatedWord(0x500000, 0);
  // Word 0 of a frame is the saved pfp and the word at byte 8 the saved rip, so this frame leads
  // back to itself with return address 0x1234.
  GetWorkRamBase().SetBe32(0, 0x500000);
  GetWorkRamBase().SetBe32(8, 0x1234);
  cpu.registers.slots[kSlotPfp] = 0x500000;
  cpu.CallDepth = 1000000;
  const auto chain = CollectCallChain(cpu, kMaxCallChainFrames);
  ASSERT_EQ(chain.size(), kMaxCallChainFrames);
  EXPECT_EQ(chain[0], 0x1234u);
  // A chain into an unmapped frame stops there; a depth that went below zero walks nothing.
  GetWorkRamBase().SetBe32(0, 0x6000000);
  EXPECT_EQ(CollectCallChain(cpu, 10).size(), 1u);
  // Taken as unsigned, this depth would allow all 10 frames, so the empty result shows that it is
  // treated as negative.
  cpu.CallDepth = 0xFFFFFFFF;
  EXPECT_TRUE(CollectCallChain(cpu, 10).empty());
}

}  // namespace
}  // namespace title::board
