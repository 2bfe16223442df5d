#include "title/board/cpu/interrupts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/i960/boot_image.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/regions.h"
#include "title/board/cpu/reset.h"

namespace title::board {
namespace {

using test::i960::ApplyRegisters;
using test::i960::Assemble;
using test::i960::ExecuteOne;
using test::i960::MismatchedRegisters;

class InterruptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::i960::SetUpBareCpu(cpu);
    InstallCpuBusWindows();
    SetTimerScales(kTimerReadScale, kTimerWriteScale);
    // Interrupt table in low RAM, interrupt stack in low RAM, current frame in work RAM.
    cpu.InterruptTablePointer = TranslateFetchAddress(cpu, 0x200000);
    cpu.InterruptStackAddress = 0x200400;
  }
  void TearDown() override {
    ResetMemoryPageTable();
    SetTimerScales(kTimerReadScale, kTimerWriteScale);
  }
  MainCpuState& cpu = MainCpu();
  rex::MutableByteView table = GetLowRamBase();
};

TEST_F(InterruptsTest, EntryWritesRecordAndFrame) {
  table.SetLe32(4 + 4 * 0x4A, 0x3000);
  cpu.InterruptControlBytes[0] = 0x4A;
  SetIp(cpu, 0x1230);
  ApplyRegisters(cpu, "pfp=0x500000 fp=0x500040 sp=0x500080 pc=0x2 ac=0x1234 r5=0x55");
  CheckPendingInterrupt(cpu, 0);
  // Record at 0x200430: PC, AC, vector, most significant byte first.
  EXPECT_EQ(table.Be32(0x430), 0x2u);
  EXPECT_EQ(table.Be32(0x434), 0x1234u);
  EXPECT_EQ(table.Be32(0x438), 0x4Au);
  EXPECT_EQ(table.U8(0x43B), 0x4A);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x200440 sp=0x200480 pfp=0x500047 rip=0x1230 pc=0x00092002"), "");
  EXPECT_EQ(cpu.ActiveVector, 0x4A);
  EXPECT_EQ(GetIp(cpu), 0x3000u);
  EXPECT_EQ(cpu.InterruptCallDepth, 1u);
  // The interrupted procedure's registers are in its frame at 0x500040.
  EXPECT_EQ(GetWorkRamBase().Be32(0x40 + 4 * 2), 0x1230u);
  EXPECT_EQ(GetWorkRamBase().Be32(0x40 + 4 * 5), 0x55u);

  // A request for the vector in service is dropped; another one is posted.
  CheckPendingInterrupt(cpu, 0);
  EXPECT_EQ(table.Be32(0), 0u);
  cpu.InterruptControlBytes[1] = 0x0B;
  CheckPendingInterrupt(cpu, 1);
  EXPECT_EQ(table.Be32(0), 1u << 1);
  EXPECT_EQ(table.U8(5), 1u << 3);

  // The interrupt return restores PC, AC and the registers and serves the posted vector 11
  // (priority 1, PC priority 0 again).
  table.SetLe32(4 + 4 * 0x0B, 0x4000);
  ApplyRegisters(cpu, "r5=0 ac=0");
  ExecuteOne(cpu, "ret");
  EXPECT_EQ(cpu.ActiveVector, 0x0B);
  EXPECT_EQ(GetIp(cpu), 0x4000u);
  EXPECT_EQ(table.Be32(0), 0u);
  EXPECT_EQ(table.U8(5), 0u);
  EXPECT_EQ(cpu.registers.slots[5], 0x55u);
  EXPECT_EQ(cpu.registers.slots[kSlotRip], 0x1230u);  // vector 11 returns where 0x4A would have
}

TEST_F(InterruptsTest, PostingAtOrBelowThePriority) {
  cpu.InterruptControlBytes[2] = 0x4A;
  for (uint32_t priority : {9u, 10u}) {
    table.Fill(0, 0, 36);
    cpu.registers.PC = priority << 16;
    CheckPendingInterrupt(cpu, 2);
    EXPECT_EQ(table.Be32(0), 1u << 9);
    EXPECT_EQ(table.U8(13), 1u << 2);
    EXPECT_EQ(cpu.ActiveVector, 0);
  }
  // A posted interrupt of another priority than 1 is not served later.
  cpu.registers.PC = 0;
  EXPECT_EQ(ServicePendingInterrupts(cpu), 0u);
}

TEST_F(InterruptsTest, ModpcLetsPostedVectorsInLowestFirstAndResumesAfterIt) {
  table.SetLe32(4 + 4 * 9, 0x3000);
  table.SetLe32(4 + 4 * 11, 0x3100);
  cpu.registers.PC = 0x001F0002;
  cpu.InterruptControlBytes[0] = 11;
  cpu.InterruptControlBytes[2] = 9;
  CheckPendingInterrupt(cpu, 0);
  CheckPendingInterrupt(cpu, 2);
  EXPECT_EQ(table.U8(5), (1u << 1) | (1u << 3));
  ApplyRegisters(cpu, "fp=0x500000 sp=0x500040 g6=0x1F0000 g7=0");
  SetIp(cpu, 0x1000);
  EXPECT_EQ(ExecuteOne(cpu, "modpc 0, g6, g7"), 0u);
  EXPECT_EQ(GetIp(cpu), 0x3000u);
  EXPECT_EQ(cpu.ActiveVector, 9);
  EXPECT_EQ(cpu.registers.slots[kSlotRip], 0x1004u);  // returns after the modpc
  EXPECT_EQ(cpu.registers.slots[23], 0x001F0002u);
  ExecuteOne(cpu, "ret");
  EXPECT_EQ(cpu.ActiveVector, 11);
  EXPECT_EQ(GetIp(cpu), 0x3100u);
  ExecuteOne(cpu, "ret");
  EXPECT_EQ(cpu.ActiveVector, 0);
  EXPECT_EQ(GetIp(cpu), 0x1004u);
  EXPECT_EQ(cpu.InterruptCallDepth, 0u);
  EXPECT_EQ(table.Be32(0), 0u);
  // Without an interrupt to enter, modpc continues with the next instruction.
  EXPECT_EQ(ExecuteOne(cpu, "modpc 0, 0, g7"), 4u);
  EXPECT_EQ(GetIp(cpu), 0x1004u);
}

uint32_t RaiseAndContinue(MainCpuState& cpu, uint32_t, void*) {
  RaiseInterruptZero(cpu);
  return 4;
}

TEST_F(InterruptsTest, HookRaisedInterruptIsTakenAfterTheHookedInstruction) {
  table.SetLe32(4 + 4 * 0x20, 0x3000);
  cpu.InterruptControlBytes[0] = 0x20;
  ApplyRegisters(cpu, "fp=0x500000 sp=0x500040");
  SetHookRunner(&RaiseAndContinue, nullptr);
  SetIp(cpu, 0x1000);
  // IMSK bit 0 clear: nothing happens.
  EXPECT_EQ(ExecuteOne(cpu, "hook 3"), 4u);
  EXPECT_EQ(cpu.IPND, 0u);
  cpu.IMSK = 1;
  EXPECT_EQ(ExecuteOne(cpu, "hook 3"), 0u);
  SetHookRunner(nullptr, nullptr);
  EXPECT_EQ(cpu.IPND, 1u);
  EXPECT_EQ(cpu.InterruptCheckRequest, 0);
  EXPECT_EQ(GetIp(cpu), 0x3000u);
  EXPECT_EQ(cpu.registers.slots[kSlotRip], 0x1004u);
  // FinishInstruction without a pending check returns the increment and leaves the IP.
  EXPECT_EQ(FinishInstruction(cpu, 4), 4u);
  EXPECT_EQ(GetIp(cpu), 0x3000u);
}

TEST_F(InterruptsTest, ControllerAndLatchWindows) {
  cpu.IPND = 0xFFF;
  uint32_t value = 0xFFFFFFFD;
  BusWrite32(0xE80000, &value);
  EXPECT_EQ(cpu.IPND, 0xFFDu);
  cpu.IPND = 0xFFFFFFFF;
  value = 0;
  BusWrite32(0xE80000, &value);
  EXPECT_EQ(cpu.IPND, 0xFFFFF000u);
  cpu.IPND = 0x3C;
  const uint32_t pair[2] = {0xFFFFFFFF, 0x55};
  BusWrite64(0xE80000, pair);
  EXPECT_EQ(cpu.IPND, 0x3Cu);
  EXPECT_EQ(cpu.IMSK, 0x55u);
  uint32_t quad[4] = {9, 9, 9, 9};
  BusRead128(quad, 0xE80000);
  EXPECT_EQ(quad[0], 0x3Cu);
  EXPECT_EQ(quad[1], 0x55u);
  EXPECT_EQ(quad[2], 0u);
  EXPECT_EQ(quad[3], 0u);
  uint16_t half = 0xABCD;
  BusRead16(&half, 0xE80000);  // narrower than a word: nothing delivered
  EXPECT_EQ(half, 0xABCD);
  const uint32_t half_word = half;
  BusWrite16(0xE80004, &half_word);
  EXPECT_EQ(cpu.IMSK, 0x55u);
  uint32_t word = 7;
  BusRead32(&word, 0xE80008);
  EXPECT_EQ(word, 7u);

  value = 0xAABBCCDD;
  BusWrite32(0xF80000, &value);
  BusRead16(&half, 0xF80000);
  EXPECT_EQ(half, 0xCCDD);
  const uint8_t byte = 0x7F;
  BusWrite8(0xF80000, &byte);
  BusRead32(&word, 0xF80000);
  EXPECT_EQ(word, 0x7Fu);
  quad[1] = 0x99;
  BusRead64(quad, 0xF80000);
  EXPECT_EQ(quad[0], 0x7Fu);
  EXPECT_EQ(quad[1], 0x99u);

  // The ends of the ranges: 0xF80003 is the latch's last byte, 0xF80004 lies past it; the timer
  // range reaches 0xF00014 (no timer answers there: all ones in 20 bits), not 0xF00018.
  const uint8_t last = 0x21;
  BusWrite8(0xF80003, &last);
  word = 0;
  BusRead32(&word, 0xF80000);
  EXPECT_EQ(word, 0x21u);
  value = 0x5555;
  BusWrite32(0xF80004, &value);
  word = 7;
  BusRead32(&word, 0xF80004);
  EXPECT_EQ(word, 7u);
  BusRead32(&word, 0xF80000);
  EXPECT_EQ(word, 0x21u);
  word = 7;
  BusRead32(&word, 0xF00014);
  EXPECT_EQ(word, 0xFFFFFu);
  word = 7;
  BusRead32(&word, 0xF00018);
  EXPECT_EQ(word, 7u);
}

TEST_F(InterruptsTest, TimerWindowConversionsAndExpiry) {
  SetTimerScales(0.5f, 2.5f);
  uint32_t value = 100;
  BusWrite32(0xF00004, &value);
  EXPECT_EQ(cpu.timers[1].TimerActive, 1);
  EXPECT_EQ(cpu.timers[1].TimerCountdown, 250);
  uint32_t word = 0;
  BusRead32(&word, 0xF00004);
  EXPECT_EQ(word, 125u);
  BusRead32(&word, 0xF00000);
  EXPECT_EQ(word, 0xFFFFFu);  // inactive

  // Saturating conversions: a huge value, and a negative countdown read back.
  SetTimerScales(-1.0f, 1.0f);
  value = 0xFFFFFFFF;
  BusWrite32(0xF00008, &value);
  EXPECT_EQ(cpu.timers[2].TimerCountdown, INT32_MAX);
  BusRead32(&word, 0xF00008);
  EXPECT_EQ(word, 0x80000000u);  // -2^31 as the low word of a 64-bit value
  SetTimerScales(std::nanf(""), std::nanf(""));
  BusWrite32(0xF0000C, &value);
  EXPECT_EQ(cpu.timers[3].TimerCountdown, INT32_MIN);
  BusRead32(&word, 0xF0000C);
  EXPECT_EQ(word, 0u);  // NaN: the smallest 64-bit value, whose low word is 0

  // No timer past timer 3: reads give 0xFFFFF, writes change nothing, a run is cut there.
  SetTimerScales(1.0f, 1.0f);
  cpu.timers = {};
  const uint32_t run[4] = {11, 22, 33, 44};
  BusWrite128(0xF00008, run);
  EXPECT_EQ(cpu.timers[2].TimerCountdown, 11);
  EXPECT_EQ(cpu.timers[3].TimerCountdown, 22);
  BusWrite32(0xF00010, &value);
  uint32_t quad[4] = {};
  BusRead128(quad, 0xF00008);
  EXPECT_EQ(quad[0], 11u);
  EXPECT_EQ(quad[1], 22u);
  EXPECT_EQ(quad[2], 0xFFFFFu);
  EXPECT_EQ(quad[3], 0xFFFFFu);

  // 250 instructions expire after the 21st slice of 12; the pending bit only with its mask.
  cpu.timers = {};
  cpu.timers[1] = {1, 250};
  for (int slice = 0; slice < 20; ++slice) TickTimers(cpu, 12);
  EXPECT_EQ(cpu.timers[1].TimerActive, 1);
  TickTimers(cpu, 12);
  EXPECT_EQ(cpu.timers[1].TimerActive, 0);
  EXPECT_EQ(cpu.IPND, 0u);
  BusRead32(&word, 0xF00004);
  EXPECT_EQ(word, 0xFFFFFu);
}

TEST_F(InterruptsTest, ResetInitialisationAndReinitialiseMessage) {
  test::i960::BootImage image;
  const auto program = Assemble("hook 0", 0x1000);
  test::i960::LoadIntoProgramImage(program);
  // The supervisor stack's low two bits are dropped before the frame is placed (0x7F0043
  // itself would round up to 0x7F0080), and the interrupt table's pending area, its first
  // nine words, is cleared while the handler entries after it stay.
  image.supervisor_stack = 0x7F0043;
  image.handlers[8] = 0x1234;
  test::i960::WriteBootImage(image);
  for (uint32_t off = 0; off < 36; off += 4) GetLowRamBase().SetLe32(off, 0xFFFFFFFFu);
  GetLowRamBase().SetLe32(40, 0xA5A5A5A5u);
  ResetMainCpu(cpu);
  EXPECT_EQ(cpu.SupervisorStack, 0x7F0040u);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x7F0040 sp=0x7F0080"), "");
  for (uint32_t off = 0; off < 36; off += 4) EXPECT_EQ(GetLowRamBase().Le32(off), 0u) << "offset " << off;
  EXPECT_EQ(GetLowRamBase().Le32(36), 0x1234u);  // vector 8's handler
  EXPECT_EQ(GetLowRamBase().Le32(40), 0xA5A5A5A5u);

  image.supervisor_stack = 0x7F0010;
  image.handlers.clear();
  cpu.timers[2] = {1, 77};
  test::i960::WriteBootImage(image);
  ResetMainCpu(cpu);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x7F0040 sp=0x7F0080 pc=0x001F0002 ac=0 pfp=0 g14=0"), "");
  EXPECT_EQ(cpu.registers.slots[32 + 31], 31u);
  EXPECT_EQ(GetCallDepth(cpu), 0u);
  EXPECT_EQ(GetIp(cpu), 0x1000u);
  EXPECT_EQ(cpu.registers.IpRecord, 0x1000u);
  EXPECT_EQ(cpu.InterruptStackAddress, 0x508000u);
  EXPECT_EQ(cpu.InterruptTablePointer.data(), GetLowRamBase().data());
  EXPECT_EQ(cpu.timers[2].TimerActive, 0);
  EXPECT_EQ(cpu.timers[2].TimerCountdown, 77);

  // Reinitialise message: types 0x93 (any low bits) act, others are ignored.
  GetWorkRamBase().SetLe32(0x100, 0x93FFFFFF);
  GetWorkRamBase().SetLe32(0x104, image.system_address_table);
  GetWorkRamBase().SetLe32(0x108, image.prcb);
  GetWorkRamBase().SetLe32(0x10C, 0x2000);
  cpu.registers.PC = 0x2000;
  ApplyRegisters(cpu, "g3=0x500100 r9=99");
  SetIp(cpu, 0x1800);
  EXPECT_EQ(ExecuteOne(cpu, "synmovq g0, g3"), 0u);
  EXPECT_EQ(GetIp(cpu), 0x2000u);
  EXPECT_EQ(MismatchedRegisters(cpu, "pc=0x001F2002 r9=99 fp=0x7F0040"), "");
  for (uint32_t type : {0x92000000u, 0x40000000u}) {
    GetWorkRamBase().SetLe32(0x100, type);
    SetIp(cpu, 0x1800);
    EXPECT_EQ(ExecuteOne(cpu, "synmovq g0, g3"), 4u);
    EXPECT_EQ(GetIp(cpu), 0x1800u);
  }
  test::i960::CpuLogCapture log;
  ApplyRegisters(cpu, "g3=0x400000");
  ExecuteOne(cpu, "synmovq g0, g3");
  EXPECT_TRUE(cpu.Halted);
}

// The first frame comes from the supervisor stack (system procedure table + 12), never from the
// PRCB's word at +12, on a reset and on a reinitialise message alike.
TEST_F(InterruptsTest, TheFirstFrameIsOnTheSupervisorStackNotThePrcbWord) {
  test::i960::BootImage image;
  test::i960::LoadIntoProgramImage(Assemble("hook 0", 0x1000));
  image.supervisor_stack = 0x7F0010;
  test::i960::WriteBootImage(image);
  GetProgramImageBase().SetLe32(image.prcb + 12, 0x200004);  // a frame address of its own
  ResetMainCpu(cpu);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x7F0040 sp=0x7F0080"), "");

  GetWorkRamBase().SetLe32(0x100, 0x93000000);
  GetWorkRamBase().SetLe32(0x104, image.system_address_table);
  GetWorkRamBase().SetLe32(0x108, image.prcb);
  GetWorkRamBase().SetLe32(0x10C, 0x1000);
  ApplyRegisters(cpu, "g3=0x500100 fp=0x100000");
  SetIp(cpu, 0x1000);
  EXPECT_EQ(ExecuteOne(cpu, "synmovq g0, g3"), 0u);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x7F0040 sp=0x7F0080"), "");
}

TEST_F(InterruptsTest, InterruptTableInARegionOrNowhere) {
  const RegionDescriptor small[7] = {{nullptr, 0x200000, 0}, {nullptr, 0, 0}, {nullptr, 0, 0},
                                     {nullptr, 0x1000, 3},   {nullptr, 0, 0}, {nullptr, 0, 0},
                                     {nullptr, 0, 0}};
  SetRegionDescriptors(small);
  AllocateMemoryRegions();
  test::i960::BootImage image;
  image.interrupt_table = 0x2000100;
  test::i960::WriteBootImage(image);
  ResetMainCpu(cpu);
  EXPECT_EQ(cpu.InterruptTablePointer.data(), GetRegionBase(3).data() + 0x100);

  // A table outside every window: reset logs it, and an interrupt halts the processor.
  test::i960::CpuLogCapture log;
  image.interrupt_table = 0x400000;
  test::i960::WriteBootImage(image);
  ResetMainCpu(cpu);
  EXPECT_EQ(cpu.InterruptTablePointer.size(), 0u);
  EXPECT_FALSE(log.lines().empty());
  cpu.registers.PC = 0;
  cpu.InterruptControlBytes[0] = 0x20;
  CheckPendingInterrupt(cpu, 0);
  EXPECT_TRUE(cpu.Halted);
  SetRegionDescriptors(kRegionDescriptors);
}

// A booted program programs a timer at priority 31: its interrupt (vector 10, priority 1)
// is posted, delivered when modpc lowers the priority, and the handler's RAM counter shows
// that it ran and returned.
TEST_F(InterruptsTest, BootedProgramTimerInterruptIsPostedAndDelivered) {
  const auto program = Assemble(R"(
start:  lda     0x0A0A0A0A, g0       # vector 10 for every input
        st      g0, 0x500200
        lda     0xFF000004, g1
        lda     0x500200, g2
        synmov  g1, g2
        lda     4, g3                # IMSK: timer 0
        st      g3, 0xE80004
        lda     24, g3
        st      g3, 0xF00000         # timer 0: 24 instructions
        lda     40, g4
spin:   subo    1, g4, g4            # priority 31: the expiry is posted
        cmpobne 0, g4, spin
        ld      0x200000, g5         # pending priorities, stored most significant byte first
        st      g5, 0x500204
        lda     0x1F0000, g6
        lda     0, g7
        modpc   0, g6, g7            # priority 0: the posted interrupt is delivered
        ld      0x500210, g8
        hook    0
handler:
        ld      0x500210, r4
        addo    1, r4, r4
        st      r4, 0x500210
        ret
  )", 0x1000);
  test::i960::BootImage image;
  image.handlers[10] = program.Label("handler");
  test::i960::BootBoard(cpu, image, program);
  test::i960::RunUntilStop(cpu, 10000);
  ASSERT_FALSE(cpu.Halted);
  EXPECT_EQ(ReadEmulatedWord(0x500204), 0x02000000u);  // bit 1, written MSB first
  EXPECT_EQ(ReadEmulatedWord(0x500210), 1u);
  EXPECT_EQ(cpu.registers.slots[kSlotG0 + 8], 1u);
  EXPECT_EQ(cpu.IPND, 4u);
  EXPECT_EQ(cpu.ActiveVector, 0);
  EXPECT_EQ(cpu.InterruptCallDepth, 0u);
  EXPECT_EQ((cpu.registers.PC >> 16) & 31, 0u);
  EXPECT_EQ(GetLowRamBase().Be32(0), 0u);
  EXPECT_EQ(GetLowRamBase().U8(5), 0u);
  EXPECT_EQ(MismatchedRegisters(cpu, "fp=0x500000 sp=0x500040"), "");
}

}  // namespace
}  // namespace title::board
