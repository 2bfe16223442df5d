#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>

#include <fmt/format.h>

#include "testing/board/link_fixture.h"
#include "testing/i960/assembler.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"

namespace title::board {
namespace {

using namespace test::copro;

using test::board::CoproLinkTest;
using test::board::kEchoCommand;
using test::board::kPushResultsCommand;
using test::board::kResultBase;
using test::board::kSwallowCommand;
using test::board::kUntouched16;
using test::board::kUntouched32;
using test::board::kUntouched8;

using ListPortsTest = CoproLinkTest;

TEST_F(ListPortsTest, RegistersAndAppends) {
  // The list registers: 0x801008 sets the base and the append offset, 0x802008 only reads,
  // 0x803008 sets the size; all three keep bits 2-18.
  W32(0x801008, 0x00012347);
  EXPECT_EQ(GeometryWord(kListBaseOffset), 0x12344u);
  EXPECT_EQ(R32(0x802008), 0x12344u);
  W32(0x802008, 0x40);
  EXPECT_EQ(R32(0x802008), 0x12344u);
  EXPECT_EQ(R32(0x801008), 0x12344u);
  W32(0x803008, 0xFFFFFFFF);
  EXPECT_EQ(R32(0x803008), 0x7FFFCu);

  struct Case {
    uint32_t address;
    uint32_t value;
    uint32_t appended;  // what lands at the append offset; 0 with `dropped`
    bool dropped;
  };
  const Case cases[] = {
      {0x802350, 0x80012345, 0x9AA12345, false},  // packed: c = 0x35, t = 2, bit 31 and the low 20 bits
      {0x802350, 0x00012345, 0x1AA00000, false},  // packed without bit 31: the address alone
      {0x800000, 0xFFFFFFFF, 0x800FFFFF, false},
      {0x803FF0, 0x12345678, 0x7FB00000, false},  // c = 0xFF, t = 3
      {0x804000, 0x12345678, 0x12345678, false},  // raw
      {0x83FFFC, 0xCAFEF00D, 0xCAFEF00D, false},
      {0x840109, 0x11112222, 0x11112222, false},  // raw again just past the side window
      {0x87FFFC, 0x00000001, 0x00000001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.value);
    W32(0x801008, 0x100);
    W32(c.address, c.value);
    EXPECT_EQ(ListAppendOffset(), 0x104u);
    EXPECT_EQ(ListWord(0x100), c.appended);
  }
  // Wide writes are split into word writes at address + 4i, each decoded by itself: the first
  // word sets the base, the next three append packed words of their own addresses.
  WWords<4>(0x801008, {0x200, 0x80000001, 0x80000002, 0x80000003});
  EXPECT_EQ(ListAppendOffset(), 0x20Cu);
  EXPECT_EQ(ListWord(0x200), 0x80100001u | (0x00u << 23) | (1u << 20));
  EXPECT_EQ(ListWord(0x204), 0x80000002u | (0x01u << 23) | (1u << 20));
  EXPECT_EQ(ListWord(0x208), 0x80000003u | (0x01u << 23) | (1u << 20));
}

TEST_F(ListPortsTest, TheListMemoryEndsTheAppendsAndTheGateStopsRawOnes) {
  W32(0x801008, 0x1FFFC);
  W32(0x810000, 0x11111111);
  W32(0x810000, 0x22222222);  // dropped: the offset is never wrapped
  EXPECT_EQ(ListWord(0x1FFFC), 0x11111111u);
  EXPECT_EQ(ListAppendOffset(), 0x20000u);
  EXPECT_EQ(GeometryWord(kChangeCountersOffset), 0u);  // nothing past the list memory

  // An append offset the program set through the view to an odd value stores only the bytes
  // that lie in the list memory.
  W32(0x900000 + kListAppendOffsetOffset, 0x1FFFE);
  W32(0x810000, 0xAABBCCDD);
  EXPECT_EQ(GetListMemory().U8(0x1FFFE), 0xAA);
  EXPECT_EQ(GetListMemory().U8(0x1FFFF), 0xBB);
  EXPECT_EQ(GeometryWord(kChangeCountersOffset), 0u);

  // Bit 31 of listGate stops raw appends; packed ones go on.
  W32(0x801008, 0);
  W32(0x980008, 0x80000000);
  W32(0x810000, 0x33333333);
  W32(0x850000, 0x44444444);
  EXPECT_EQ(ListAppendOffset(), 0u);
  W32(0x800100, 0x80000005);
  EXPECT_EQ(ListAppendOffset(), 4u);
  EXPECT_EQ(ListWord(0), 0x88000005u);
}

TEST_F(ListPortsTest, SideWindowAndSilentAddresses) {
  W32(0x840000, 0x01020304);
  W32(0x840108, 0xA1A2A3A4);
  W32(0x840101, 0x55667788);  // an unaligned word inside the window
  EXPECT_EQ(R32(0x840000), 0x01020304u);
  EXPECT_EQ(R32(0x840108), 0xA1A2A3A4u);
  EXPECT_EQ(R32(0x840101), 0x55667788u);
  EXPECT_EQ(GetSideWindow().Be32(0), 0x01020304u);
  EXPECT_EQ(GetSideWindow().Be32(0x108), 0xA1A2A3A4u);
  EXPECT_EQ(ListAppendOffset(), 0u);  // none of these appended
  // The window's registers through a wide read, each word by itself.
  EXPECT_EQ((RWords<4>(0x840000)), (std::array<uint32_t, 4>{0x01020304, 0, 0, 0}));
  EXPECT_EQ((RWords<3>(0x803000)), (std::array<uint32_t, 3>{kUntouched32, kUntouched32, GeometryWord(kListSizeOffset)}));

  // Reads elsewhere in the list ports give nothing; narrow accesses there do nothing.
  for (uint32_t a : {0x800000u, 0x801000u, 0x804000u, 0x840109u, 0x87FFFCu}) {
    SCOPED_TRACE(testing::Message() << std::hex << a);
    EXPECT_EQ(R32(a), kUntouched32);
    EXPECT_EQ(R16(a), kUntouched16);
    EXPECT_EQ(R8(a), kUntouched8);
  }
  W8(0x810000, 1);
  W16(0x810000, 1);
  W16(0x801008, 0x40);
  EXPECT_EQ(ListAppendOffset(), 0u);
}

using CoproPortsTest = CoproLinkTest;

TEST_F(CoproPortsTest, CommandAndDataPortsFeedTheCoprocessor) {
  UseTestCommands();
  // The command port sends (address >> 4) AND 0xFF, whatever the value; only 32-bit writes.
  W16(0x880120, 0x0012);
  WWords<2>(0x880120, {0x12, 0x12});
  W8(0x880120, 0x12);
  EXPECT_EQ(Coprocessor().currentCommand, -1);
  W32(0x880020, 0xFFFFFFFF);
  EXPECT_EQ(Coprocessor().currentCommand, static_cast<int32_t>(kEchoCommand));
  W32(0x884000, 0x13572468);
  EXPECT_EQ(Coprocessor().currentCommand, -1);
  EXPECT_EQ(Link().ResultsEmpty(), 0u);
  EXPECT_EQ(Link().resultCount, 1u);
  EXPECT_EQ(R32(0x884000), 0x13572468u);
  EXPECT_EQ(R32(0x980004), 1u);

  // A 64-bit data write pushes its two words in order: command 2 and its parameter.
  WWords<2>(0x884000, {kEchoCommand, 0x0BADCAFE});
  EXPECT_EQ(R32(0x980004), 0u);
  EXPECT_EQ(R32(0x884000), 0x0BADCAFEu);

  // With bit 31 of fifoControl set, neither the command port nor the data port reaches the
  // reception, and the result state stays as it is.
  Command(kPushResultsCommand, {2});
  W32(0x980000, 0x80000000);
  WWords<2>(0x884000, {kEchoCommand, 7});
  W32(0x880020, 0);
  W32(0x884000, kEchoCommand);
  W16(0x884000, kEchoCommand);
  WWords<4>(0x884000, {kEchoCommand, 1, kEchoCommand, 2});
  EXPECT_EQ(Coprocessor().currentCommand, -1);
  EXPECT_EQ(Link().resultCount, 2u);
  EXPECT_EQ(R32(0x884000), kResultBase);
  W32(0x980000, 0);
  EXPECT_EQ(R32(0x884000), kResultBase + 1);

  // A command without results leaves the link as it was; 8- and 16-bit writes to the
  // command window and 0x888000-0x8BFFFF do nothing.
  Command(kSwallowCommand, {5});
  EXPECT_EQ(R32(0x980004), 1u);
  W8(0x884000, kEchoCommand);
  W16(0x888000, kEchoCommand);
  W32(0x888000, kEchoCommand);
  W32(0x8BFFFC, kEchoCommand);
  EXPECT_EQ(Coprocessor().currentCommand, -1);
}

TEST_F(CoproPortsTest, ResultReadsOfEveryWidth) {
  UseTestCommands();
  struct Case {
    const char* what;
    uint32_t results;
    std::function<void()> read;
  };
  // After a command with three results, each way of reading them all returns the link to empty.
  const Case cases[] = {
      {"three word reads", 3,
       [] {
         EXPECT_EQ(R32(0x884000), kResultBase);
         EXPECT_EQ(R32(0x980004), 0u);
         EXPECT_EQ(R32(0x884000), kResultBase + 1);
         EXPECT_EQ(R32(0x980004), 0u);
         EXPECT_EQ(R32(0x884000), kResultBase + 2);
       }},
      {"a 64-bit read, then a word", 3,
       [] {
         EXPECT_EQ((RWords<2>(0x884000)), (std::array<uint32_t, 2>{kResultBase, kResultBase + 1}));
         EXPECT_EQ(R32(0x884004), kResultBase + 2);  // anywhere in the port
       }},
      {"a 96-bit read", 3,
       [] { EXPECT_EQ((RWords<3>(0x887FF0)), (std::array<uint32_t, 3>{kResultBase, kResultBase + 1, kResultBase + 2})); }},
      {"a 128-bit read after two results: two stale words", 2,
       [] {
         EXPECT_EQ((RWords<4>(0x884000)), (std::array<uint32_t, 4>{kResultBase, kResultBase + 1, kResultBase + 2, kResultBase + 3}));
       }},
      {"16-bit reads take a whole word each and keep it staged", 2,
       [] {
         EXPECT_EQ(R16(0x884000), static_cast<uint16_t>(kResultBase));
         EXPECT_EQ(Link().ResultStaging(), kResultBase);
         EXPECT_EQ(Link().resultReadIndex, 1u);
         EXPECT_EQ(R16(0x884002), static_cast<uint16_t>(kResultBase + 1));
         EXPECT_EQ(Link().ResultStaging(), kResultBase + 1);
       }},
  };
  // The result area holds four results from an earlier command, so the stale words show.
  Command(kPushResultsCommand, {4});
  for (uint32_t k = 0; k < 4; ++k) (void)R32(0x884000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Command(kPushResultsCommand, {c.results});
    EXPECT_EQ(R32(0x980004), 0u);
    EXPECT_EQ(Link().resultCount, c.results);
    c.read();
    EXPECT_EQ(R32(0x980004), 1u);
    EXPECT_EQ(Link().resultCount, 0u);
    EXPECT_EQ(Link().resultReadIndex, 0u);
  }
  // A read while nothing waits still gives the word at the index and leaves the link empty.
  EXPECT_EQ(R32(0x884000), kResultBase);
  EXPECT_EQ(R32(0x980004), 1u);
  EXPECT_EQ(Link().resultReadIndex, 0u);
  // A new command before all results were read rewrites the area from its first word; the
  // index stays where the reading stopped.
  Command(kPushResultsCommand, {3});
  (void)R32(0x884000);
  Command(kEchoCommand, {0x77});
  EXPECT_EQ(Link().resultCount, 1u);
  EXPECT_EQ(Link().resultReadIndex, 1u);
  EXPECT_EQ(R32(0x884000), kResultBase + 1);  // the stale second word
  EXPECT_EQ(R32(0x980004), 1u);
}

TEST_F(CoproPortsTest, AWideResultReadStopsAtTheLastResultWord) {
  UseTestCommands();
  Command(kPushResultsCommand, {256});
  EXPECT_EQ(Link().resultCount, 256u);
  for (uint32_t k = 0; k < 254; ++k) ASSERT_EQ(R32(0x884000), kResultBase + k);
  // Words 254 and 255, then nothing past the result area.
  EXPECT_EQ((RWords<4>(0x884000)), (std::array<uint32_t, 4>{kResultBase + 254, kResultBase + 255, 0, 0}));
  EXPECT_EQ(R32(0x980004), 1u);
}

TEST_F(CoproPortsTest, TheWholeSourceRegisterOfAShortStore) {
  UseTestCommands();
  // The bus carries the register: a 16-bit store of 0x12340002 selects command 2, and the next
  // one sends 0x12345678 whole as its parameter.
  const uint32_t command = 0x12340002;
  BusWrite16(0x884000, &command);
  EXPECT_EQ(Coprocessor().currentCommand, static_cast<int32_t>(kEchoCommand));
  const uint32_t parameter = 0x12345678;
  BusWrite16(0x886002, &parameter);
  EXPECT_EQ(R32(0x884000), 0x12345678u);

  // The same through the interpreter: stos hands its register to the data port, and the same
  // stos into work RAM still stores only the low halfword.
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  InstallDeviceWindows();
  InstallCoproLinkWindows();
  test::i960::ApplyRegisters(cpu, "g1=2 g2=0x12345678");
  test::i960::RunUntilHookZero(cpu, test::i960::Assemble(R"(
        stos    g1, 0x884000
        stos    g2, 0x884000
        stos    g2, 0x500100
        ld      0x884000, g3
        hook    0
  )", 0x1000));
  EXPECT_EQ(cpu.registers.slots[kSlotG0 + 3], 0x12345678u);
  const rex::MutableByteView work = GetWorkRamBase();
  EXPECT_EQ(work.U8(0x100), 0x78);
  EXPECT_EQ(work.U8(0x101), 0x56);
  EXPECT_EQ(work.U8(0x102), 0x00);
}

TEST_F(CoproPortsTest, AProgramRunsARealCommand) {
  // The standard command table: the program stores command 1 (add) and two floats, reads the
  // status word, the sum and the status word again.
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  InstallDeviceWindows();
  InstallCoproLinkWindows();
  ResetCoproLink();
  test::i960::ApplyRegisters(cpu, fmt::format("g1={} g2={}", std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(2.25f)));
  test::i960::RunUntilHookZero(cpu, test::i960::Assemble(fmt::format(R"(
        lda     0x{:X}, g4
        st      g0, (g4)
        lda     0x884000, g5
        st      g1, (g5)
        st      g2, (g5)
        ld      0x980004, r4
        ld      (g5), r5
        ld      0x980004, r6
        hook    0
  )", 0x880000 + (uint32_t{kCoproAddCommand} << 4)), 0x1000));
  EXPECT_EQ(cpu.registers.slots[4], 0u);
  EXPECT_EQ(std::bit_cast<float>(cpu.registers.slots[5]), 3.75f);
  EXPECT_EQ(cpu.registers.slots[6], 1u);
  // The run loop makes the link's word loads and stores from inside its blocks: they leave the
  // processor alone. A page table put back to the board's own has no such page.
  for (uint32_t p : {8u, 9u}) EXPECT_TRUE(MemoryPageTable[p].read32LeavesCpu && MemoryPageTable[p].write32LeavesCpu);
  ResetMemoryPageTable();
  for (const BusPage& page : MemoryPageTable) EXPECT_FALSE(page.read32LeavesCpu || page.write32LeavesCpu);
}

using LinkWindowsTest = CoproLinkTest;

TEST_F(LinkWindowsTest, AuxWindowServesHalfwordsAndWordsOnly) {
  W32(0x8C0000, 0x11223344);
  W16(0x8C0002, 0x5566);
  W32(0x8C0108, 0xA1A2A3A4);
  W16(0x8C010A, 0xB1B2);
  EXPECT_EQ(R32(0x8C0000), 0x11225566u);
  EXPECT_EQ(R16(0x8C0000), 0x1122);
  EXPECT_EQ(R32(0x8C0108), 0xA1A2B1B2u);
  EXPECT_EQ(R16(0x8C010A), 0xB1B2);
  // Starts past the window, and the other widths, do nothing.
  W32(0x8C0109, 0xFFFFFFFF);
  W16(0x8C010B, 0xFFFF);
  W8(0x8C0000, 0xFF);
  WWords<2>(0x8C0000, {0xFFFFFFFF, 0xFFFFFFFF});
  WWords<4>(0x8C0000, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(R32(0x8C0000), 0x11225566u);
  EXPECT_EQ(R32(0x8C0108), 0xA1A2B1B2u);
  EXPECT_EQ(R32(0x8C0109), kUntouched32);
  EXPECT_EQ(R32(0x8C010C), kUntouched32);
  EXPECT_EQ(R16(0x8C010B), kUntouched16);
  EXPECT_EQ(R8(0x8C0000), kUntouched8);
  EXPECT_EQ((RWords<2>(0x8C0000)), (std::array<uint32_t, 2>{kUntouched32, kUntouched32}));
  EXPECT_EQ((RWords<4>(0x8C0000)), (std::array<uint32_t, 4>{kUntouched32, kUntouched32, kUntouched32, kUntouched32}));
}

TEST_F(LinkWindowsTest, TheGeometryRamView) {
  W32(0x900010, 0x8899AABB);
  EXPECT_EQ(R8(0x900010), 0x88);
  EXPECT_EQ(R8(0x900013), 0xBB);
  EXPECT_EQ(R16(0x900012), 0xAABB);
  EXPECT_EQ(GetListMemory().Be32(0x10), 0x8899AABBu);
  // The view goes past the list memory into the rest of the image: list registers, colour
  // and parameter blocks.
  W32(0x900000 + kListSizeOffset, 0x1234);
  EXPECT_EQ(R32(0x803008), 0x1234u);
  WWords<4>(0x900000 + kColourBlockOffset, {1, 2, 3, 4});
  EXPECT_EQ(GetColourBlock().Be32(12), 4u);
  W16(0x900000 + kParameterBlockOffset + 2, 0xBEEF);
  W8(0x900000 + kParameterBlockOffset, 0x7F);
  EXPECT_EQ(GetParameterBlock().Be32(0), 0x7F00BEEFu);
  EXPECT_EQ((RWords<3>(0x900000 + kParameterBlockOffset)), (std::array<uint32_t, 3>{0x7F00BEEF, 0, 0}));
  // The last bytes of the view run on into the texture RAM, which the image holds.
  WWords<4>(0x97FFF8, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
  EXPECT_EQ(GetGeometryRam().Be32(0x80000), 0x090A0B0Cu);
  EXPECT_EQ((RWords<4>(0x97FFF8)), (std::array<uint32_t, 4>{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}));
  // 0x980024 and beyond, and the gaps, do nothing.
  for (uint32_t a : {0x888000u, 0x8C010Cu, 0x8FFFFCu, 0x980024u, 0x9FFFFCu}) {
    SCOPED_TRACE(testing::Message() << std::hex << a);
    W32(a, 0xFFFFFFFF);
    EXPECT_EQ(R32(a), kUntouched32);
    EXPECT_EQ(R8(a), kUntouched8);
  }
}

TEST_F(LinkWindowsTest, PortWords) {
  struct Case {
    uint32_t address;
    uint32_t value;
    std::function<uint32_t()> stored;
  };
  const Case cases[] = {
      {0x980000, 0x00000001, [] { return Link().FifoControl(); }},
      {0x980004, 0x00000007, [] { return Link().ResultsEmpty(); }},
      {0x980008, 0x00000008, [] { return GetListPorts().Be32(0); }},   // listGate
      {0x98000C, 0x0000000C, [] { return GetListPorts().Be32(4); }},   // listExtra
      {0x980010, 0x00000010, [] { return GetListPorts().Be32(8); }},   // listResult0
      {0x980014, 0x00000014, [] { return GetListPorts().Be32(12); }},  // listResult1
      {0x980020, 0x00000020, [] { return rex::LoadBe32(Link().statusWords.data() + kPort980020Offset); }},
      {0x980018, 0x00000018, [] { return rex::LoadBe32(Link().spareWords.data()); }},
      {0x98001C, 0x0000001C, [] { return rex::LoadBe32(Link().spareWords.data()); }},
      {0x980001, 0x00000001, [] { return rex::LoadBe32(Link().spareWords.data()); }},  // unaligned: spare from its first byte
      {0x980022, 0x00000022, [] { return rex::LoadBe32(Link().spareWords.data()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    W32(c.address, c.value);
    EXPECT_EQ(c.stored(), c.value);
    EXPECT_EQ(R32(c.address), c.value);
  }
  W32(0x980000, 0);
  // Narrow accesses address the bytes most significant first.
  W32(0x980004, 0x11223344);
  EXPECT_EQ(R16(0x980004), 0x1122);  // the upper half of resultsEmpty
  EXPECT_EQ(R8(0x980004), 0x11);
  W32(0x980018, 0xA1B2C3D4);
  EXPECT_EQ(R16(0x980006), 0xA1B2);  // offset 6 reaches the spare word
  EXPECT_EQ(R32(0x98001C), 0xA1B2C3D4u);
  W8(0x980010, 0x99);
  EXPECT_EQ(GetListPorts().Be32(8), 0x99000010u);
  W16(0x980012, 0x7788);  // not a port word's offset: the spare word from its first byte
  EXPECT_EQ(GetListPorts().Be32(8), 0x99000010u);
  EXPECT_EQ(R32(0x980018), 0x7788C3D4u);
}

TEST_F(LinkWindowsTest, WidePortAccessesRunOnInFieldOrderAndEndThere) {
  // After fifoControl: resultsEmpty, port980020, the aux window.
  WWords<4>(0x980000, {0, 1, 0x20, 0xA0A1A2A3});
  EXPECT_EQ(R32(0x980020), 0x20u);
  EXPECT_EQ(R32(0x8C0000), 0xA0A1A2A3u);
  EXPECT_EQ((RWords<4>(0x980004)), (std::array<uint32_t, 4>{1, 0x20, 0xA0A1A2A3, 0}));
  EXPECT_EQ((RWords<4>(0x980020)), (std::array<uint32_t, 4>{0x20, 0xA0A1A2A3, 0, 0}));
  // After the list ports: the side window.
  WWords<4>(0x980014, {0x14, 0x51, 0x52, 0x53});
  EXPECT_EQ(GetListPorts().Be32(12), 0x14u);
  EXPECT_EQ(R32(0x840000), 0x51u);
  EXPECT_EQ(R32(0x840008), 0x53u);
  EXPECT_EQ((RWords<4>(0x980008)), (std::array<uint32_t, 4>{0, 0, 0, 0x14}));
  // After the spare word: three words no window uses and the result staging word, which a
  // 128-bit access does not reach.
  WWords<4>(0x980018, {0x18, 0x19, 0x1A, 0x1B});
  EXPECT_EQ(Link().ResultStaging(), 0u);
  EXPECT_EQ((RWords<4>(0x98001C)), (std::array<uint32_t, 4>{0x18, 0x19, 0x1A, 0x1B}));
  EXPECT_EQ(rex::LoadBe32(Link().spareWords.data() + 12), 0x1Bu);
}

TEST_F(LinkWindowsTest, TheResetKeepsWhatItDoesNotReset) {
  UseTestCommands();
  W32(0x8C0000, 0x1111);
  W32(0x980020, 0x2020);
  W32(0x980018, 0x1818);
  Command(kPushResultsCommand, {3});
  (void)R32(0x884000);
  W32(0x980000, 0x80000000);
  W32(0x880010, 0);
  ResetCoproLink();
  EXPECT_EQ(Link().FifoControl(), 0u);
  EXPECT_EQ(R32(0x980004), 1u);
  EXPECT_EQ(Link().resultCount, 0u);
  EXPECT_EQ(Link().resultReadIndex, 0u);
  EXPECT_EQ(Link().Result(2), kResultBase + 2);
  EXPECT_EQ(R32(0x8C0000), 0x1111u);
  EXPECT_EQ(R32(0x980020), 0x2020u);
  EXPECT_EQ(R32(0x980018), 0x1818u);
  EXPECT_EQ(Coprocessor().currentCommand, -1);  // the coprocessor was reset too
  EXPECT_EQ(Coprocessor().listMemory.data(), GetListMemory().data());
  EXPECT_EQ(Coprocessor().resultArea.data(), Link().results.data());
  EXPECT_EQ(Coprocessor().resultArea.size(), 4u * kLinkResultWords);
}

}  // namespace
}  // namespace title::board
