#include "title/board/cpu/cpu_core.h"

#include <gtest/gtest.h>

#include "rex/base/log.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/interrupts.h"

namespace title::board {
namespace {

using test::i960::Assemble;
using test::i960::CpuLogCapture;
using test::i960::EncodeHook;
using test::i960::ExecuteOne;
using test::i960::RunUntilHookZero;

class CpuCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { test::i960::SetUpBareCpu(cpu); }
  void TearDown() override { SetHookRunner(nullptr, nullptr); }
  MainCpuState& cpu = MainCpu();
};

// A hook runner whose increment the test chooses.
uint32_t g_increment = 4;
uint32_t g_last_hook = 0;
uint32_t ReturnChosenIncrement(MainCpuState&, uint32_t index, void*) {
  g_last_hook = index;
  return g_increment;
}

TEST_F(CpuCoreTest, RegisterBlockLiteralsAndAccessors) {
  EXPECT_EQ(cpu.registers.slots[39], 7u);
  EXPECT_EQ(&GetCpuRegisterBlock(cpu), &cpu.registers);
  SetCpuRegister(cpu, 31, 0x1234);
  SetCpuRegister(cpu, 32, 0x5678);
  EXPECT_EQ(cpu.registers.slots[31], 0x1234u);
  EXPECT_EQ(cpu.registers.slots[32], 0u);
  SetIp(cpu, 0x1234);
  EXPECT_EQ(GetIp(cpu), 0x1234u);
  // A literal operand 7 reads 7 through slot 39.
  SetIp(cpu, 0);
  ExecuteOne(cpu, "mov 7, r3");
  EXPECT_EQ(cpu.registers.slots[3], 7u);
}

TEST_F(CpuCoreTest, StepAppliesIncrementAndFoldsTheMirrors) {
  struct Case { uint32_t at; uint32_t increment; uint32_t ip_after; };
  const Case cases[] = {
      {0x100, 4, 0x104},
      {0x100, 0xFFFFFFF8, 0xF8},                // handler moving the IP back by 8
      {0x100, 0x200000 - 0x100, 0x000000},      // ends at 0x200000
      {0x100, 0x23FFFC - 0x100, 0x03FFFC},      // ends at 0x23FFFC
      {0x100, 0x240000 - 0x100, 0x240000},      // 0x240000 is no mirror
      {0x100, 0xFFFFFE00, 0x0FFF00},            // 0x100 - 0x200 folds to its low 20 bits
      {0x100, 0xF0001000 - 0x100, 0x1000},
  };
  SetHookRunner(&ReturnChosenIncrement, nullptr);
  for (const auto& c : cases) {
    GetProgramImageBase().SetLe32(c.at, EncodeHook(1));
    g_increment = c.increment;
    SetIp(cpu, c.at);
    StepMainCpu(cpu);
    EXPECT_EQ(GetIp(cpu), c.ip_after) << std::hex << c.increment;
    EXPECT_EQ(cpu.registers.IpRecord, c.ip_after);
  }
}

TEST_F(CpuCoreTest, HookTrapIndexAndSeam) {
  SetHookRunner(&ReturnChosenIncrement, nullptr);
  g_increment = 40;
  EXPECT_EQ(DecodeAndExecuteAt(cpu, rex::ByteView(Assemble("hook 2").bytes)), 40u);
  EXPECT_EQ(g_last_hook, 2u);
  const uint8_t negative[] = {0xFC, 0xFF, 0xFF, 0x04};  // 0x04FFFFFC
  DecodeAndExecuteAt(cpu, rex::ByteView(negative, 4));
  EXPECT_EQ(g_last_hook, 0x3FFFFFFFu);
  // With no hook layer registered the trap continues with the next instruction.
  SetHookRunner(nullptr, nullptr);
  EXPECT_EQ(DecodeAndExecuteAt(cpu, rex::ByteView(Assemble("hook 5").bytes)), 4u);
}

TEST_F(CpuCoreTest, DecodeSelectsTheFormsEntry) {
  // MEMA bit 13 and the MEMB mode pick different entries for one opcode.
  EXPECT_NE(HandlerIndex(0x90000000), HandlerIndex(0x90002000));
  EXPECT_EQ(HandlerIndex(0x90002000), 0x908u);
  EXPECT_EQ(HandlerIndex(0x90003400), 0x90Du);
  EXPECT_EQ(HandlerIndex(0x59314004), 0x590u);
  EXPECT_EQ(HandlerIndex(0x04FFFFFC), 0x040u);
}

TEST_F(CpuCoreTest, DisplacedInstructionRunsAsIfAtTheIp) {
  SetIp(cpu, 0x3000);
  // A copy of "lda 0x10(ip), r4" assembled elsewhere still addresses from the current IP.
  const auto copy = Assemble("lda 0x2000(ip), r4", 0x1000);  // displacement 0xFF8
  EXPECT_EQ(DecodeAndExecuteAt(cpu, rex::ByteView(copy.bytes)), 8u);
  EXPECT_EQ(cpu.registers.slots[4], 0x3000u + 8u + 0xFF8u);
  EXPECT_EQ(GetIp(cpu), 0x3000u);
}

uint32_t g_stop_after = 0;
uint32_t StopOnCount(MainCpuState& cpu, uint32_t, void*) {
  if (--g_stop_after == 0) RequestCpuStop(cpu);
  return 4;
}

TEST_F(CpuCoreTest, RunLoopSlicesStopsAndTicksTimers) {
  // 64 hook traps in a row; the runner stops on the fifth.
  for (uint32_t k = 0; k < 64; ++k) GetProgramImageBase().SetLe32(4 * k, EncodeHook(1));
  cpu.timers[0] = {1, 100};
  SetHookRunner(&StopOnCount, nullptr);
  g_stop_after = 5;
  RunMainCpu(cpu);
  EXPECT_EQ(GetIp(cpu), 20u);
  EXPECT_EQ(cpu.timers[0].TimerCountdown, 100);  // a cut-short slice ticks nothing
  EXPECT_EQ(cpu.StopRequest, 0);
  // The next call starts a new slice: 12 more instructions tick once, the 13th stops.
  g_stop_after = 13;
  RunMainCpu(cpu);
  EXPECT_EQ(GetIp(cpu), 20u + 13u * 4u);
  EXPECT_EQ(cpu.timers[0].TimerCountdown, 88);
}

TEST_F(CpuCoreTest, TimerExpiryRaisesPendingBitOnlyWhenMasked) {
  cpu.timers[1] = {1, 12};
  cpu.timers[2] = {1, 5};
  cpu.IMSK = 1u << 3;  // timer 1 only
  TickTimers(cpu, 12);
  EXPECT_EQ(cpu.timers[1].TimerActive, 0);
  EXPECT_EQ(cpu.timers[2].TimerActive, 0);
  EXPECT_EQ(cpu.IPND, 1u << 3);
  // A countdown near the bottom of its range does not overflow.
  cpu.timers[3] = {1, INT32_MIN + 3};
  TickTimers(cpu, 12);
  EXPECT_EQ(cpu.timers[3].TimerCountdown, INT32_MIN);
}

TEST_F(CpuCoreTest, LeavingTheImageOrAnUndefinedWordHaltsWithALogLine) {
  CpuLogCapture log;
  SetIp(cpu, 0x300000);
  RunMainCpu(cpu);
  EXPECT_TRUE(cpu.Halted);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("left the program image"), std::string::npos);
  StepMainCpu(cpu);  // stays halted, no second line
  EXPECT_EQ(log.lines().size(), 1u);

  test::i960::SetUpBareCpu(cpu);
  GetProgramImageBase().SetLe32(0x40, 0x00000000);  // opcode 0: no instruction
  SetIp(cpu, 0x40);
  RunMainCpu(cpu);
  EXPECT_TRUE(cpu.Halted);
  EXPECT_EQ(GetIp(cpu), 0x40u);
  EXPECT_NE(log.lines().back().find("undefined instruction"), std::string::npos);
}

TEST_F(CpuCoreTest, MirrorTargetIsFoldedBeforeTheFirstFetchAndTheLastWordIsFetched) {
  GetProgramImageBase().SetLe32(0x10, EncodeHook(0));
  SetIp(cpu, 0xF0000010);  // as a bx to the top mirror would leave it
  SetHookRunner(&ReturnChosenIncrement, nullptr);
  g_increment = 4;
  StepMainCpu(cpu);
  EXPECT_FALSE(cpu.Halted);
  EXPECT_EQ(GetIp(cpu), 0x14u);
  // The image's last word has no displacement word behind it; the fetch still succeeds.
  GetProgramImageBase().SetLe32(kProgramImageSize - 4, EncodeHook(0));
  SetIp(cpu, kProgramImageSize - 4);
  StepMainCpu(cpu);
  EXPECT_FALSE(cpu.Halted);
}

TEST_F(CpuCoreTest, HaltIsLoggedInTheRuntimeCategory) {
  rex::log::ScopedCapture capture;
  HaltMainCpu(cpu, "test reason", 0x42);
  HaltMainCpu(cpu, "second reason", 0x43);  // a halted processor logs once
  EXPECT_EQ(capture.sink().Count("board.cpu", rex::log::Level::kError), 1u);
}

uint32_t StayPut(MainCpuState&, uint32_t, void*) { return 0; }

TEST_F(CpuCoreTest, RunWithoutAStopIsBoundedAndSaysWhy) {
  CpuLogCapture log;
  GetProgramImageBase().SetLe32(0, EncodeHook(1));
  SetHookRunner(&StayPut, nullptr);  // a hook that never moves on: an endless loop
  EXPECT_EQ(RunMainCpuLoop(cpu, 1200), CpuRunEnd::kBudget);
  EXPECT_TRUE(log.lines().empty());  // the caller reports the budget
  EXPECT_FALSE(cpu.Halted);
  // The next run resumes where the budget stopped it.
  EXPECT_EQ(GetIp(cpu), 0u);
  EXPECT_EQ(RunMainCpuLoop(cpu, 12), CpuRunEnd::kBudget);
  HaltMainCpu(cpu, "test reason", 0);
  EXPECT_EQ(RunMainCpuLoop(cpu, 1200), CpuRunEnd::kHalt);
}

TEST_F(CpuCoreTest, TranslateFetchAddressWindows) {
  struct Case { uint32_t address; const uint8_t* base; size_t size_left; };
  const Case cases[] = {
      {0x1FFFFF, GetProgramImageBase().data() + 0x1FFFFF, 1},
      {0x200000, GetLowRamBase().data(), 0x20000},
      {0x21FFFF, GetLowRamBase().data() + 0x1FFFF, 1},
      {0x220000, nullptr, 0},
      {0x4FFFFF, nullptr, 0},
      {0x500000, GetWorkRamBase().data(), 0x100000},
      {0x5FFFFF, GetWorkRamBase().data() + 0xFFFFF, 1},
      {0x600000, nullptr, 0},
      {0xFFFFFFFF, nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto view = TranslateFetchAddress(cpu, c.address);
    EXPECT_EQ(view.size(), c.size_left) << std::hex << c.address;
    if (c.base) {
      EXPECT_EQ(view.data(), c.base) << std::hex << c.address;
    }
  }
}

}  // namespace
}  // namespace title::board
