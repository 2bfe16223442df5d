#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rex/base/log.h"
#include "testing/board/link_fixture.h"
#include "testing/i960/assembler.h"
#include "testing/i960/boot_image.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/board.h"
#include "title/board/board_constants.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/regions.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "title/board/machine/machine.h"
#include "title/display/display_list/display_list.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using HandOverTest = test::board::CoproLinkTest;

uint32_t LoadLe32Image(uint32_t offset) { return GetProgramImageBase().Le32(offset); }

// The display-list processing's copies of this frame's blocks.
bool ParameterCopyMatches() {
  const display::DisplayListWorkBuffer* work = display::DisplayListWork();
  const rex::ByteView board = GetParameterBlock();
  return work != nullptr && std::equal(work->parameterBlock.begin(), work->parameterBlock.end(), board.data());
}

TEST_F(HandOverTest, OneFrameAfterAnother) {
  display::InitDisplayListSystem();
  display::DisplayListWorkBuffer& work = *display::DisplayListWork();
  // After a reset the list size reads as no list and the parameters count as changed: the
  // processing still takes the blocks.
  HandDisplayListToWorker();
  EXPECT_TRUE(ParameterCopyMatches());
  EXPECT_TRUE(work.textureMemory.empty());
  EXPECT_EQ(GetDisplayListDescriptor().Be32(0), 0xFFFFFFFFu);
  EXPECT_EQ(GeometryByte(kParametersChangedOffset), 0);

  // A frame in which the CPU wrote one texel, the list size, the extra word and the colours:
  // the texture RAM is offered, the colours rebuild the ramp, and the descriptor's fourth and
  // fifth words come back to the ports.
  W32(0x803008, 0x100);
  W32(0x98000C, 0x1234);
  W16(0x11100000, 0x1111);
  W8(0x900000 + kColoursChangedOffset, 1);
  GetDisplayListDescriptor().SetBe32(12, 0xAAAA0004);
  GetDisplayListDescriptor().SetBe32(16, 0xBBBB0005);
  HandDisplayListToWorker();
  EXPECT_EQ(work.textureMemory.data(), GetTextureRam().data());
  EXPECT_EQ(work.textureMemory.size(), 0x200000u);
  EXPECT_EQ(work.shadingTexels[0], 0x00);  // rebuilt from the colour block
  EXPECT_EQ(GetDisplayListDescriptor().Be32(0), 0x100u);
  EXPECT_EQ(GetDisplayListDescriptor().Be32(8), 0x1234u);
  EXPECT_EQ(GeometryByte(kTextureChangedOffset), 0);
  EXPECT_EQ(GeometryByte(kColoursChangedOffset), 0);
  EXPECT_EQ(R32(0x980010), 0xAAAA0004u);
  EXPECT_EQ(R32(0x980014), 0xBBBB0005u);

  // A frame without writes hands the same list size over again, without the texture RAM, and
  // the flags read 0 although the processing did nothing with them.
  display::SetDisplayListAuxPointer(GetTextureRam().Sub(16));
  W8(0x900000 + kParametersChangedOffset, 1);
  HandDisplayListToWorker();
  EXPECT_EQ(work.textureMemory.data(), GetTextureRam().data() + 16);
  EXPECT_EQ(GetDisplayListDescriptor().Be32(0), 0x100u);
  EXPECT_EQ(GeometryByte(kParametersChangedOffset), 0);
  EXPECT_EQ(R32(0x980010), 0xAAAA0004u);  // the descriptor kept its words
  // The hand-over does not move the append offset; the list always starts at the list memory.
  W32(0x801008, 0x40);
  HandDisplayListToWorker();
  EXPECT_EQ(R32(0x802008), 0x40u);
  EXPECT_EQ(GetDisplayListDescriptor().Be32(4), 0x900000u);
  display::DestroyDisplayListSystem();
}

TEST_F(HandOverTest, TheDescriptorsListWordNamesTheListMemory) {
  W32(0x801008, 0);
  W32(0x810000, 0xCAFE0001);
  HandDisplayListToWorker();
  const rex::ByteView list = ResolveDisplayListAddress(GetDisplayListDescriptor().Be32(4));
  EXPECT_EQ(list.size(), kListMemorySize);
  EXPECT_EQ(list.Be32(0), 0xCAFE0001u);
  EXPECT_EQ(ResolveDisplayListAddress(0x91FFFC).size(), 4u);
  EXPECT_TRUE(ResolveDisplayListAddress(0x920000).empty());
  EXPECT_TRUE(ResolveDisplayListAddress(0x8FFFFC).empty());
  EXPECT_TRUE(ResolveDisplayListAddress(0).empty());
}

using BoardOperationsTest = test::board::CoproLinkTest;

TEST_F(BoardOperationsTest, TheOperationsOfTheTable) {
  BoardStatusBlock& status = BoardStatus();
  ResetStatusBlock();
  test::i960::SetUpBareCpu(MainCpu());
  SetCpuRegister(MainCpu(), kSlotRip, 0x00123456);
  GetBoardState().boardReady = 1;
  const rex::MutableByteView work = GetWorkRamBase();
  struct Case {
    BoardOperation operation;
    const char* name;  // the values file's name of the operation; none for the alias
    uint32_t result;
    std::function<void()> check;
  };
  const Case cases[] = {
      {&BoardOpPokeA1, "BoardOpPokeA1", 0, [&] { EXPECT_EQ(work.Le16(0x10DAC), 1); }},
      {&BoardOpPokeA150, "BoardOpPokeA150", 0, [&] { EXPECT_EQ(work.U8(0x10DAC), 0x96); EXPECT_EQ(work.U8(0x10DAD), 0x00); }},
      {&BoardOpPokeB1, "BoardOpPokeB1", 0, [&] { EXPECT_EQ(work.Le16(0x12DAC), 1); }},
      {&BoardOpPokeB150, "BoardOpPokeB150", 0, [&] { EXPECT_EQ(work.U8(0x12DAC), 0x96); EXPECT_EQ(work.U8(0x12DAD), 0x00); }},
      {&SetWord512DacToOne, nullptr, 0, [&] { EXPECT_EQ(work.Le16(0x12DAC), 1); }},
      {&BoardOpToggleFlag, "BoardOpToggleFlag", 0, [&] { EXPECT_EQ(status.statusToggle, 1); }},
      {&BoardOpToggleFlag, "BoardOpToggleFlag", 0, [&] { EXPECT_EQ(status.statusToggle, 0); }},
      {&BoardOpSaveReturnIp, "BoardOpSaveReturnIp", 2, [&] { EXPECT_EQ(status.statusReturnIp, 0x00123456u); EXPECT_EQ(status.statusMode, 2u); }},
      {&BoardOpClearMode, "BoardOpClearMode", 1, [&] { EXPECT_EQ(status.statusReturnIp, 0x00123456u); EXPECT_EQ(status.statusMode, 0u); }},
      {&BoardOpSetMode2, "BoardOpSetMode2", 2, [&] { EXPECT_EQ(status.statusMode, 2u); }},
      {&BoardOpNone, "BoardOpNone", 0, [&] { EXPECT_EQ(status.statusMode, 2u); }},
      {&BoardOpLookUpIp, "BoardOpLookUpIp", 0, [&] { EXPECT_EQ(status.statusMode, 2u); }},
      {&BoardOpTestInput, "BoardOpTestInput", 0, [&] { EXPECT_EQ(status.statusMode, 2u); }},
      {&BoardOpRestart, "BoardOpRestart", 0, [&] {
         EXPECT_EQ(status.statusMode, 0u);
         EXPECT_EQ(GetBoardState().boardReady, 0);  // the machine restarted
         EXPECT_EQ(GetIp(MainCpu()), LoadLe32Image(12));
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.operation(), c.result);
    c.check();
  }
  EXPECT_EQ(status.statusToggle, 0);

  // Each operation is found by its name; the table is the title's: its entries run what they
  // name, an index past it, or any index without one, runs nothing.
  for (const Case& c : cases) {
    if (c.name != nullptr) {
      EXPECT_EQ(FindBoardOperation(c.name), c.operation) << c.name;
    }
  }
  EXPECT_EQ(FindBoardOperation("BoardOpWalkFrames"), &BoardOpWalkFrames);
  EXPECT_EQ(FindBoardOperation("SetWord512DacToOne"), nullptr);
  const std::array<BoardOperation, 2> table = {&BoardOpToggleFlag, &BoardOpSetMode2};
  SetBoardOperationTable(table);
  status.statusMode = 7;
  EXPECT_EQ(RunBoardOperation(1), 2u);
  EXPECT_EQ(status.statusMode, 2u);
  EXPECT_EQ(RunBoardOperation(0), 0u);
  EXPECT_EQ(status.statusToggle, 1);
  EXPECT_EQ(RunBoardOperation(2), 0u);
  EXPECT_EQ(RunBoardOperation(0xFFFFFFFF), 0u);
  SetBoardOperationTable({});
  EXPECT_EQ(RunBoardOperation(0), 0u);
  EXPECT_EQ(status.statusToggle, 1);
}

TEST_F(BoardOperationsTest, TheFrameWalk) {
  MainCpuState& cpu = MainCpu();
  test::i960::BootImage image;
  const test::i960::Program program = test::i960::Assemble(R"(
main:   call    one
        hook    1
one:    call    two
back1:  ret
two:    call    three
back2:  ret
three:  hook    0
        ret
  )", image.first_instruction);
  test::i960::BootBoard(cpu, image, program);
  test::i960::RunUntilStop(cpu);
  ASSERT_EQ(GetIp(cpu), program.Label("three") + 4);  // past the hook
  ASSERT_EQ(GetCallDepth(cpu), 3u);

  const std::array<CodeRange, 3> ranges = {{{0x1000, 0x51}, {program.origin + 8, 0x52}, {0, 0}}};
  SetCodeRangeTable(ranges);
  {
    rex::log::ScopedCapture capture;
    EXPECT_EQ(BoardOpWalkFrames(), 0u);
    // Two of the three outstanding calls are walked, innermost first.
    EXPECT_EQ(capture.sink().Messages("board.link"),
              (std::vector<std::string>{
                  fmt::format("frame 0: return 0x{:06X}, code range 0x52 + 0x{:X}", program.Label("back2"), program.Label("back2") - program.origin - 8),
                  fmt::format("frame 1: return 0x{:06X}, code range 0x52 + 0x{:X}", program.Label("back1"), program.Label("back1") - program.origin - 8)}));
  }
  // A saved frame pointer that leaves the memory windows ends the walk there.
  const uint32_t outer = cpu.registers.slots[kSlotPfp] & ~63u;
  GetWorkRamBase().SetBe32(outer - kWorkRamStart, 0x03000000);
  {
    rex::log::ScopedCapture capture;
    EXPECT_EQ(BoardOpWalkFrames(), 0u);
    EXPECT_EQ(capture.sink().Messages("board.link").size(), 1u);
  }
  // The walk keeps nothing: the processor is as it was.
  EXPECT_EQ(GetIp(cpu), program.Label("three") + 4);
  EXPECT_EQ(GetCallDepth(cpu), 3u);
  SetCodeRangeTable({});
}

}  // namespace
}  // namespace title::board
