// The character-info screen: the first column from the work RAM, the lines and their scrolling,
// the legend window, cancel, and the draw only while a window is open.
#include <gtest/gtest.h>

#include "testing/frontend/menus_fixture.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class CharacterInfoTest : public MenusTest {
 protected:
  CharacterInfoScreen& screen() { return *CharacterInfoScreenObject(); }
  // The player object of a side (its pointer at 0x500804 or 0x500808) with the kind byte.
  void SetCharacter(int32_t side, uint8_t kind) {
    const uint32_t object = 0x500900u + 0x200u * static_cast<uint32_t>(side);
    PokeWorkRam32(side == 0 ? 0x500804 : 0x500808, object);
    PokeWorkRam8(object + 432, kind);
  }
  void Open(int32_t side) {
    ASSERT_NE(StartMenuSubScreen(side), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(screen().mainWindow); }));
    Frame();
  }
};

TEST_F(CharacterInfoTest, TheFirstColumnComesFromTheWorkRam) {
  struct Case {
    uint8_t state;
    int32_t side;
    uint8_t kind;
    int32_t column;
  };
  const Case cases[] = {
      {7, 0, 3, kCharacterInitialColumn[3]},   {9, 1, 12, kCharacterInitialColumn[12]},
      {7, 0, 29, kCharacterInitialColumn[3]},  {7, 0, 26, kCharacterInitialColumn[0]},
      {7, 0, 16, 0},                           {7, 0, 42, 0},
      {6, 0, 3, 0},                            {7, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.state} << " " << c.side << " " << int{c.kind});
    PokeWorkRam8(0x50002B, c.state);
    SetCharacter(0, c.kind);
    SetCharacter(1, c.kind);
    EXPECT_EQ(ChooseCharacterColumn(c.side), c.column);
  }
}

// Seven lines show; moving past the seventh scrolls by one line, back above the top by one; the
// cursor stops at both ends; a new column starts on its first line with the up arrow off.
TEST_F(CharacterInfoTest, LinesScrollOneAtATimeAndColumnsStartAtTheTop) {
  Open(2);
  ASSERT_EQ(screen().column, 0);
  const CharacterColumn& c0 = kCharacterColumnTable[0];
  EXPECT_EQ(screen().lastRow, c0.secondBase - c0.firstId - 1);
  EXPECT_NE(journal().Find("<" + std::to_string(c0.firstId + 6) + ">"), nullptr) << journal().Table();
  EXPECT_EQ(journal().Find("<" + std::to_string(c0.firstId + 7) + ">"), nullptr);
  EXPECT_NE(journal().Find("<200><197>"), nullptr);  // the name followed directly by text 197
  for (int i = 0; i < 7; ++i) {
    Tap(0, pad::kDown);
    Frame();
  }
  EXPECT_EQ(screen().row, 7);
  EXPECT_EQ(screen().pageTop, 1);
  Frame();
  EXPECT_EQ(journal().Find("<" + std::to_string(c0.firstId) + ">"), nullptr);
  EXPECT_NE(journal().Find("<" + std::to_string(c0.firstId + 7) + ">"), nullptr);
  for (int i = 0; i < 7; ++i) {
    Tap(0, pad::kUp);
    Frame();
  }
  EXPECT_EQ(screen().row, 0);
  EXPECT_EQ(screen().pageTop, 0);
  Tap(0, pad::kUp);
  Frame();
  EXPECT_EQ(screen().row, 0);
  EXPECT_EQ(screen().lineArrows.arrowEnabled0, 0);
  // The last line: no wrap.
  screen().row = screen().lastRow;
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(screen().row, screen().lastRow);
  // Another column: its first line, the page at the top, the up arrow off.
  screen().row = 4;
  screen().pageTop = 2;
  Tap(0, pad::kRight);
  Frame();
  EXPECT_EQ(screen().column, 1);
  EXPECT_EQ(screen().row, 0);
  EXPECT_EQ(screen().pageTop, 0);
  EXPECT_EQ(screen().lastRow, kCharacterColumnTable[1].secondBase - kCharacterColumnTable[1].firstId - 1);
  EXPECT_EQ(screen().lineArrows.arrowEnabled0, 0);
  EXPECT_EQ(screen().columnArrows.arrowEnabled0, 1);
}

// Y opens the legend (the list does not move that frame); cancel closes the legend, then the
// screen; only the side of the side mode drives it.
TEST_F(CharacterInfoTest, TheLegendOpensWithYAndCancelClosesItThenTheScreen) {
  Open(0);
  Tap(1, pad::kY);  // the other side
  Frame();
  EXPECT_EQ(screen().legendOpen, 0);
  Tap(0, static_cast<uint16_t>(pad::kY | pad::kDown));
  Frame();
  EXPECT_EQ(screen().legendOpen, 1);
  EXPECT_EQ(screen().row, 0);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(screen().legendWindow); }));
  Frame();
  EXPECT_NE(journal().Find("<198>"), nullptr) << journal().Table();
  EXPECT_NE(journal().Find("<199>"), nullptr);
  Tap(0, pad::kB);
  Frame();
  EXPECT_EQ(screen().legendOpen, 0);
  EXPECT_EQ(screen().closing, 0);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowHidden(screen().legendWindow); }));
  EXPECT_TRUE(IsMenuSubScreenAlive());
  Tap(0, pad::kB);
  Frame();
  EXPECT_EQ(screen().closing, 1);
  ASSERT_TRUE(FramesUntil([&] { return !IsMenuSubScreenAlive(); }, 20));
}

TEST_F(CharacterInfoTest, TextsDrawOnlyWhileTheirWindowIsOpen) {
  ASSERT_NE(StartMenuSubScreen(2), nullptr);
  for (int i = 0; i < 8 && !IsWindowOpen(screen().mainWindow); ++i) {
    Frame();
    if (!IsWindowOpen(screen().mainWindow)) {
      EXPECT_TRUE(journal().texts.empty()) << journal().Table();
    }
  }
  ASSERT_TRUE(IsWindowOpen(screen().mainWindow));
  Frame();
  EXPECT_NE(journal().Find("<196>"), nullptr);
  Tap(0, pad::kB);
  Frame();
  Frame();
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
}

}  // namespace
}  // namespace title::frontend
