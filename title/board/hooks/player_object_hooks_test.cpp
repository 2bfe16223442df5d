#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "testing/board/hook_fixture.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"

namespace title::board {
namespace {

using test::board::HookTest;

constexpr uint32_t kFirstObject = 0x540000;
constexpr uint32_t kSecondObject = 0x541000;
constexpr uint32_t kG13 = 0x542000;

class PlayerObjectHooksTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    WriteEmulatedWord(kFirstPlayerObjectWord, kFirstObject);
    WriteEmulatedWord(kSecondPlayerObjectWord, kSecondObject);
    test::i960::ApplyRegisters(cpu(), fmt::format("g13={}", kG13));
    BeginPlayMode(kPlayModeSideZero, PlayModeRecord{});
  }
  void TearDown() override {
    ResetPlayMode();
    HookTest::TearDown();
  }
  static void Types(uint8_t first, uint8_t second) {
    WriteEmulatedByte(kFirstObject + 432, first);
    WriteEmulatedByte(kSecondObject + 432, second);
  }
  static void GameBytes(uint8_t side0, uint8_t side1) {
    WriteEmulatedByte(kG13 + 92, side0);
    WriteEmulatedByte(kG13 + 120, side1);
  }
  static std::string Outcome(HookHandler handler) {
    test::i960::ApplyRegisters(cpu(), "r10=0");
    const int32_t increment = RunAtSite(RowOf(handler));
    if (increment == 4) return Reg(10) == 1 ? "R" : "S";
    return std::to_string(increment);
  }
};

TEST_F(PlayerObjectHooksTest, TheSideToggles) {
  // Side 0 may toggle with bit 4 of the word at 0x500704, side 1 with bit 5, while the mode
  // table has an entry for the side's game byte and the other side's type is not excluded.
  GameBytes(1, 2);
  Types(15, 15);
  WriteEmulatedWord(0x500704, 0x30);
  EXPECT_EQ(UpdateSideToggle(0), 1u);
  EXPECT_EQ(SideToggleFlags()[0], 1);
  EXPECT_EQ(UpdateSideToggle(0), 1u);  // two flips restore
  EXPECT_EQ(SideToggleFlags()[0], 0);
  SideToggleFlags()[1] = 7;  // any non-zero value flips to 0
  EXPECT_EQ(UpdateSideToggle(1), 1u);
  EXPECT_EQ(SideToggleFlags()[1], 0);
  // Without the side's bit and without its clear bits nothing changes; the clear bits clear it.
  SideToggleFlags() = {1, 1};
  WriteEmulatedWord(0x500704, 0x20);
  EXPECT_EQ(UpdateSideToggle(0), 0u);
  EXPECT_EQ(SideToggleFlags()[0], 1);
  WriteEmulatedWord(0x500704, 0x4000);
  EXPECT_EQ(UpdateSideToggle(0), 0u);
  EXPECT_EQ(SideToggleFlags()[0], 0);
  WriteEmulatedWord(0x500704, 0x10 | 0x800000);  // side 1's clear bit, side 0's toggle bit
  EXPECT_EQ(UpdateSideToggle(1), 0u);
  EXPECT_EQ(SideToggleFlags(), (std::array<uint8_t, 2>{0, 0}));
  // A mode-table entry of 0 (game byte 0) or no entry (game byte 8 or more) lets nothing flip.
  for (uint8_t game : {0, 8, 200}) {
    GameBytes(game, 1);
    WriteEmulatedWord(0x500704, 0x10);
    EXPECT_EQ(UpdateSideToggle(0), 0u) << int{game};
    EXPECT_EQ(SideToggleFlags()[0], 0);
  }
  // The hooks: r15 = 8 after a flip, 0 otherwise, and the instruction is skipped.
  GameBytes(1, 2);
  WriteEmulatedWord(0x500704, 0x20);
  test::i960::ApplyRegisters(cpu(), "r15=3");
  EXPECT_EQ(Outcome(&HookSideOneToggle), "S");
  EXPECT_EQ(Reg(kR15), 8u);
  EXPECT_EQ(Outcome(&HookSideZeroToggle), "S");
  EXPECT_EQ(Reg(kR15), 0u);
}

// With equal game bytes the other side's object of type 3, 11, 29 or 37 keeps a side from
// toggling; the side's own type never does, nor any type while the game bytes differ.
TEST_F(PlayerObjectHooksTest, TheOtherSidesTypeStopsTheToggle) {
  struct Case {
    uint32_t side;
    uint8_t game0, game1;
    uint8_t first, second;  // the two player objects' types
    bool flips;
  };
  const Case cases[] = {
      {0, 1, 1, 15, 3, false},  {0, 1, 1, 15, 11, false}, {0, 1, 1, 15, 29, false}, {0, 1, 1, 15, 37, false},
      {0, 1, 1, 15, 15, true},  {0, 1, 1, 3, 41, true},   {0, 1, 2, 15, 3, true},   {1, 2, 2, 3, 15, false},
      {1, 2, 2, 37, 15, false}, {1, 2, 2, 15, 3, true},   {1, 1, 2, 3, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("side {} game bytes {} {} types {} {}", c.side, c.game0, c.game1, c.first, c.second));
    GameBytes(c.game0, c.game1);
    Types(c.first, c.second);
    WriteEmulatedWord(0x500704, 0x30);
    SideToggleFlags() = {0, 0};
    EXPECT_EQ(UpdateSideToggle(c.side), c.flips ? 1u : 0u);
    EXPECT_EQ(SideToggleFlags()[c.side], c.flips ? 1 : 0);
    EXPECT_EQ(SideToggleFlags()[c.side ^ 1], 0);
  }
}

TEST_F(PlayerObjectHooksTest, TheTypes) {
  // With equal game bytes the other side's types 3, 11, 29 and 37 exclude; 15 and 41 do not;
  // different game bytes never exclude.
  GameBytes(4, 4);
  for (uint8_t t : {3, 11, 29, 37, 15, 41, 0}) {
    Types(0, t);
    EXPECT_EQ(IsOtherSideTypeExcluded(0), t == 3 || t == 11 || t == 29 || t == 37 ? 1u : 0u) << int{t};
    Types(t, 0);
    EXPECT_EQ(IsOtherSideTypeExcluded(1), t == 3 || t == 11 || t == 29 || t == 37 ? 1u : 0u) << int{t};
  }
  GameBytes(4, 5);
  Types(3, 3);
  EXPECT_EQ(IsOtherSideTypeExcluded(0), 0u);
  // Bit 4 of r3 is cleared for 3, 11, 15, 29, 37 and 41.
  for (uint8_t t : {3, 11, 15, 29, 37, 41, 4, 16}) {
    const bool clears = t != 4 && t != 16;
    Types(t, 0);
    test::i960::ApplyRegisters(cpu(), "r3=0xFF");
    EXPECT_EQ(Outcome(&HookClearR3Bit4ForP1Type), "R");
    EXPECT_EQ(Reg(kR3), clears ? 0xEFu : 0xFFu) << int{t};
    Types(0, t);
    test::i960::ApplyRegisters(cpu(), "r3=0xFF");
    EXPECT_EQ(Outcome(&HookClearR3Bit4ForP2Type), "R");
    EXPECT_EQ(Reg(kR3), clears ? 0xEFu : 0xFFu) << int{t};
  }
  // g1 and g2 cleared for the object at g7 of type 15 or 41.
  for (uint8_t t : {15, 41, 3}) {
    Types(t, 0);
    test::i960::ApplyRegisters(cpu(), fmt::format("g7={} g1=5 g2=6", kFirstObject));
    EXPECT_EQ(Outcome(&HookClearG1G2OnType15), "R");
    EXPECT_EQ(test::i960::MismatchedRegisters(cpu(), t == 3 ? "g1=5 g2=6" : "g1=0 g2=0"), "") << int{t};
  }
  // The type write: r15 = 15 writes nothing while the other object is 15 or 41; the
  // comparisons take r15 whole, so 0x10F always writes its low byte.
  for (uint8_t other : {15, 41, 3}) {
    Types(other, other);
    WriteEmulatedByte(0x543000 + 432, 0);
    test::i960::ApplyRegisters(cpu(), "g7=0x543000 r15=0x10F");
    EXPECT_EQ(Outcome(&HookWriteTypeUnlessP2Has), "R");
    EXPECT_EQ(ReadEmulatedByte(0x543000 + 432), 0x0Fu) << int{other};
    WriteEmulatedByte(0x543000 + 432, 0);
    test::i960::ApplyRegisters(cpu(), "r15=15");
    EXPECT_EQ(Outcome(&HookWriteTypeUnlessP1Has), "R");
    EXPECT_EQ(ReadEmulatedByte(0x543000 + 432), other == 3 ? 15u : 0u) << int{other};
  }
  EXPECT_EQ(ReadPlayerObjectByte(0), 3);
  Types(3, 9);
  EXPECT_EQ(ReadPlayerObjectByte(1), 9);
  EXPECT_EQ(ReadPlayerObjectByte(-1), 9);
  EXPECT_EQ(ReadSideGameByte(7), 5);
}

TEST_F(PlayerObjectHooksTest, TheRomTableAndTheSmallHooks) {
  // The ROM byte is read through the bus: 7 runs with r15 = 9, 8 skips with r15 = 1.
  WriteEmulatedByte(kFirstObject + 433, 0x20);
  for (uint8_t t : {7, 8, 0, 255}) {
    GetProgramImageBase().SetU8(0xDC0E4 + 0x20, t);
    test::i960::ApplyRegisters(cpu(), fmt::format("g7={}", kFirstObject));
    EXPECT_EQ(Outcome(&HookSelectR15FromRomTable), t > 7 ? "S" : "R") << int{t};
    EXPECT_EQ(Reg(kR15), t > 7 ? 1u : 9u);
  }
  // r14 = 1 below 8, unchanged from 8 on.
  for (uint8_t b : {0, 7, 8, 255}) {
    WriteEmulatedByte(0x500054, b);
    test::i960::ApplyRegisters(cpu(), "r14=5");
    EXPECT_EQ(Outcome(&HookSetR14BelowEight), "R");
    EXPECT_EQ(Reg(kR14), b < 8 ? 1u : 5u) << int{b};
  }
}

TEST_F(PlayerObjectHooksTest, ObjectsOutsideTheWorkRamReadZeroAndAreNotWritten) {
  WriteEmulatedWord(kFirstPlayerObjectWord, 0x00100000);  // low RAM, not work RAM
  WriteEmulatedWord(kSecondPlayerObjectWord, 0xFFFFFF00);  // +432 wraps
  GetProgramImageBase().SetU8(0x100000 + 432, 15);
  EXPECT_EQ(ReadPlayerObjectByte(0), 0);
  EXPECT_EQ(ReadPlayerObjectByte(1), 0);
  const std::vector<uint8_t> image(GetProgramImageBase().data(), GetProgramImageBase().data() + kProgramImageSize);
  test::i960::ApplyRegisters(cpu(), "g7=0x5FFFFF00 r15=15 g13=0xFFFFFFF0");
  EXPECT_EQ(Outcome(&HookWriteTypeUnlessP2Has), "R");  // 0x5FFFFF00 + 432 is past the work RAM
  test::i960::ApplyRegisters(cpu(), "g7=0x00000100");
  EXPECT_EQ(Outcome(&HookWriteTypeUnlessP1Has), "R");  // the program image is not written
  EXPECT_TRUE(std::equal(image.begin(), image.end(), GetProgramImageBase().data()));
  EXPECT_EQ(ReadSideGameByte(0), 0);
  EXPECT_EQ(ReadSideGameByte(1), 0);
}

}  // namespace
}  // namespace title::board
