#include <gtest/gtest.h>

#include <array>
#include <string>

#include "rex/base/log.h"
#include "testing/board/hook_fixture.h"
#include "testing/i960/assembler.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"

namespace title::board {
namespace {

using test::board::HookTest;
using test::i960::Assemble;
using test::i960::EncodeHook;

using HookTableTest = HookTest;

TEST_F(HookTableTest, InstallationWritesTheTrapWordsAndKeepsTheDisplacedBytes) {
  const rex::ByteView image = GetProgramImageBase();
  const test::i960::Program site = Assemble("addo 1, r10, r10\naddo 1, r11, r11", 0);
  for (uint32_t i : {0u, 1u, 75u}) {
    SCOPED_TRACE(i);
    // The trap word least significant byte first; the second instruction stays behind it.
    const std::array<uint8_t, 4> trap = {static_cast<uint8_t>(i << 2), static_cast<uint8_t>(i >> 6), 0x00, 0x04};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(image.U8(Site(i) + k), trap[k]);
    EXPECT_EQ(image.Le32(Site(i) + 4), rex::LoadLe32(site.bytes.data() + 4));
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(GetDisplacedInstructionTable().slots[i][k], site.bytes[k]);
  }
  EXPECT_EQ(image.Le32(Site(0)), 0x04000000u);
  EXPECT_EQ(image.Le32(Site(75)), 0x0400012Cu);
  // Row 76 is never installed; its site keeps its instruction.
  EXPECT_EQ(image.Le32(Site(76)), rex::LoadLe32(site.bytes.data()));
  EXPECT_EQ(GetHookCount(), 76u);
  EXPECT_EQ(&GetHookEntry(77), &GetHookEntry(0));
  EXPECT_EQ(&GetHookEntry(0xFFFFFFFF), &GetHookEntry(0));
  EXPECT_EQ(GetHookEntry(76).site, Site(76));
}

TEST_F(HookTableTest, ASecondInstallationAndSitesOutsideTheImageAreRefused) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  InstallHooks();  // over the patched image
  EXPECT_EQ(capture.sink().Count("board.hooks", rex::log::Level::kError), 1u);
  EXPECT_EQ(GetDisplacedInstructionTable().slots[0][3], 0x59);  // still the displaced addo, not a trap
  // After a new load of the image the hooks go in again; a site whose 8 bytes do not lie in
  // the program ROM is skipped with a log line.
  table_[3].site = kProgramRomSize - 4;
  table_[4].site = 0xFFFFFFFC;
  table_[5].site = kProgramRomSize - 8;
  test::i960::LoadIntoProgramImage(Assemble("addo 1, r10, r10", Site(0)));
  NoteProgramImageLoaded();
  capture.sink().Clear();
  InstallHooks();
  EXPECT_EQ(capture.sink().Count("board.hooks", rex::log::Level::kWarning), 2u);
  EXPECT_EQ(capture.sink().Count("board.hooks", rex::log::Level::kError), 0u);
  EXPECT_EQ(GetProgramImageBase().Le32(kProgramRomSize - 4), 0u);
  EXPECT_EQ(GetProgramImageBase().Le32(kProgramRomSize - 8), HookTrapWord(5));
  EXPECT_EQ(GetDisplacedInstructionTable().slots[3], (std::array<uint8_t, 8>{}));
  EXPECT_EQ(GetDisplacedInstructionTable().slots[0][3], 0x59);
}

TEST_F(HookTableTest, TrapsReachTheirHandlersThroughTheInterpreter) {
  // A trap of index 76 or more, or with bit 23 set, is a 4-byte instruction without effect.
  for (uint32_t word : {0x04000130u, 0x04800000u, 0x04FFFFFCu}) {
    SCOPED_TRACE(testing::Message() << std::hex << word);
    GetProgramImageBase().SetLe32(0x100, word);
    SetIp(cpu(), 0x100);
    const CpuRegisterBlock before = cpu().registers;
    StepMainCpu(cpu());
    EXPECT_EQ(GetIp(cpu()), 0x104u);
    EXPECT_EQ(cpu().registers.slots, before.slots);
  }
  EXPECT_EQ(RunHook(76), 4);
  EXPECT_EQ(RunHook(1000), 4);
  // An installed trap: hook 13 (our skip-block hook) moves the IP 40 bytes on from its site.
  const uint32_t skip = RowOf(&HookSkipBlock);
  SetIp(cpu(), Site(skip));
  StepMainCpu(cpu());
  EXPECT_EQ(GetIp(cpu()), Site(skip) + 40);
  // A handler that runs the displaced instruction: the instruction takes effect, execution
  // goes on behind it at the site's second instruction.
  const uint32_t run = RowOf(&HookSetG0To28800);
  SetIp(cpu(), Site(run));
  StepMainCpu(cpu());
  EXPECT_EQ(Reg(kG0), 28800u);
  EXPECT_EQ(Reg(10), 1u);
  EXPECT_EQ(GetIp(cpu()), Site(run) + 4);
  StepMainCpu(cpu());
  EXPECT_EQ(Reg(11), 1u);
}

TEST_F(HookTableTest, DisplacedInstructionsRunAsIfTheyStoodAtTheSite) {
  // A displaced branch resolves from the site; an 8-byte instruction reads its displacement
  // word from the slot and moves the IP over the word left in the image.
  const uint32_t row = 60;
  table_[row].handler = &ExecuteDisplacedInstruction;
  table_[row + 1].handler = &ExecuteDisplacedInstruction;
  GetProgramImageBase().Fill(Site(row), 0, 8);
  test::i960::LoadIntoProgramImage(Assemble("b 0x2400", Site(row)));
  NoteProgramImageLoaded();
  InstallHooks();
  SetIp(cpu(), Site(row));
  StepMainCpu(cpu());
  EXPECT_EQ(GetIp(cpu()), 0x2400u);
  EXPECT_EQ(DisplacedInstructionLength(row), 4);

  const test::i960::Program lda = Assemble("lda 0x12345678, r6", Site(row + 1));
  ASSERT_EQ(lda.bytes.size(), 8u);
  test::i960::LoadIntoProgramImage(lda);
  NoteProgramImageLoaded();
  InstallHooks();
  EXPECT_EQ(DisplacedInstructionLength(row + 1), 8);
  SetIp(cpu(), Site(row + 1));
  StepMainCpu(cpu());
  EXPECT_EQ(Reg(6), 0x12345678u);
  EXPECT_EQ(GetIp(cpu()), Site(row + 1) + 8);

  // An index of 1000 or more runs nothing.
  const CpuRegisterBlock before = cpu().registers;
  EXPECT_EQ(ExecuteDisplacedInstruction(1000), 4);
  EXPECT_EQ(ExecuteDisplacedInstruction(0xFFFFFFFF), 4);
  EXPECT_EQ(DisplacedInstructionLength(1000), 4);
  EXPECT_EQ(cpu().registers.slots, before.slots);

  // A trap word that ended up as the displaced instruction (a site patched twice) is passed
  // over, not run: running it would call the same hook again without end.
  rex::StoreLe32(GetDisplacedInstructionTable().slots[row].data(), HookTrapWord(row));
  SetIp(cpu(), Site(row));
  StepMainCpu(cpu());
  EXPECT_EQ(GetIp(cpu()), Site(row) + 4);
  EXPECT_EQ(cpu().registers.slots, before.slots);
}

TEST_F(HookTableTest, DisplacedInstructionLengths) {
  struct Case {
    uint32_t word;
    int32_t length;
  };
  // The opcode byte and bits 10-13 (bit 12 set: MEMB).
  const Case cases[] = {
      {0x08000000, 4}, {0x59000000, 4}, {0x7FFFFFFF, 4},           // CTRL, REG below 0x80
      {0x80000000 | (0u << 10), 4}, {0x80000000 | (3u << 10), 4},  // MEMA, bit 12 clear
      {0x80000000 | (8u << 10), 4}, {0x80000000 | (11u << 10), 4},
      {0x80000000 | (4u << 10), 4}, {0x80000000 | (6u << 10), 4}, {0x80000000 | (7u << 10), 4},
      {0x80000000 | (5u << 10), 8}, {0x80000000 | (12u << 10), 8}, {0x80000000 | (13u << 10), 8},
      {0x90000000 | (14u << 10), 8}, {0xFF000000 | (15u << 10), 8},
  };
  for (const Case& c : cases) {
    rex::StoreLe32(GetDisplacedInstructionTable().slots[999].data(), c.word);
    EXPECT_EQ(DisplacedInstructionLength(999), c.length) << std::hex << c.word;
  }
}

TEST_F(HookTableTest, AHandlerThatPlacesTheIpKeepsIt) {
  HookTable table = table_;
  table[7].handler = [](uint32_t) {
    SetIp(MainCpu(), 0x3000);
    return 0;
  };
  SetHookTable(&table);
  SetIp(cpu(), Site(7));
  StepMainCpu(cpu());
  EXPECT_EQ(GetIp(cpu()), 0x3000u);
  SetHookTable(&table_);
}

// Without the title's table there is no hook: nothing is patched (with one error line), and
// a trap word of a patched image acts as a 4-byte instruction without effect.
TEST_F(HookTableTest, WithoutATableNothingIsInstalledOrDispatched) {
  SetHookTable(nullptr);
  EXPECT_EQ(GetHookCount(), 0u);
  EXPECT_EQ(RunHook(0), 4);
  test::i960::LoadIntoProgramImage(Assemble("addo 1, r10, r10", Site(1)));
  NoteProgramImageLoaded();
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  InstallHooks();
  EXPECT_EQ(capture.sink().Count("board.hooks", rex::log::Level::kError), 1u);
  EXPECT_EQ(GetProgramImageBase().Le32(Site(1)), rex::LoadLe32(Assemble("addo 1, r10, r10", 0).bytes.data()));
  SetHookTable(&table_);
}

// The names of the values file reach every handler, and only those.
TEST(HookNamesTest, NamesFindTheirHandlers) {
  for (HookHandler handler : test::title_values::StandardHookHandlers()) {
    const std::string_view name = HookHandlerName(handler);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(FindHookHandler(name), handler) << name;
  }
  EXPECT_EQ(FindHookHandler("HookEmpty"), &HookEmpty);
  for (std::string_view other : {"", "hookframeenda", "HookFrameEndA ", "HookTrapWord"}) {
    EXPECT_EQ(FindHookHandler(other), nullptr) << other;
  }
}

}  // namespace
}  // namespace title::board
