// The text roll: the shadowed line's visibility, the line kinds, blank lines, the fast roll while
// X is held, cancel, and the end one update after the roll has passed.
#include <gtest/gtest.h>

#include <cstring>

#include "testing/frontend/menus_fixture.h"
#include "title/frontend/menus/screen_values.h"
#include "title/render/render.h"
#include "title/sound/sound.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class TextRollTest : public MenusTest {
 protected:
  TextRollScreen& roll() { return *TextRollScreenObject(); }
  static float Height() { return static_cast<float>(render::GetDisplayModeRecord().height); }
};

// Drawn for -h <= y < the bottom edge of the screen (the display here is screen mode 13 itself),
// shadow first; the height comes back either way.
TEST_F(TextRollTest, ShadowedTextDrawsOnlyOnTheScreen) {
  TextElement element;
  InitTextElementSized(element, kTextRollFontSlot, CurrentScreenLayout().rollLineSize, CurrentScreenLayout().rollLineSize);
  const float h = element.charHeight;
  ASSERT_GT(h, 0.0f);
  struct Case {
    float y;
    bool drawn;
  };
  for (const Case& c : {Case{Height(), false}, Case{Height() - 1.0f, true}, Case{-h, true}, Case{-h - 0.5f, false},
                        Case{0.0f, true}}) {
    SCOPED_TRACE(c.y);
    ClearDrawQueue();
    TextStyle style;
    InitTextStyle(style);
    style.drawSlot = 7;
    EXPECT_EQ(DrawShadowedText(style, element, 100.0f, c.y, "AB", 2, CurrentScreenLayout().rollShadowOffset), h);
    const size_t items = GetDrawQueue()->lists[7].size();
    EXPECT_EQ(items, c.drawn ? 2u : 0u);
    if (!c.drawn) continue;
    auto* shadow = dynamic_cast<OverlayShapeItem*>(GetDrawQueue()->lists[7][0]);
    auto* text = dynamic_cast<OverlayShapeItem*>(GetDrawQueue()->lists[7][1]);
    EXPECT_EQ(shadow->begin()[0].colour[0], 0);
    EXPECT_EQ(shadow->position.x, 100.0f + CurrentScreenLayout().rollShadowOffset);
    EXPECT_EQ(text->begin()[0].colour[0], 255);
    EXPECT_EQ(text->position.y, c.y);
  }
  ClearDrawQueue();
}

// The roll over a full-screen backdrop: headings and subheadings with their marker, marked lines
// without the dash at the heading column, plain lines at the text column, blanks by the line
// size; at scroll 0 nothing shows.
TEST_F(TextRollTest, LineKindsAndBlankLines) {
  ASSERT_NE(sound::StartMusicTask(2), nullptr);
  Frame();
  ASSERT_EQ(journal().quads.size(), 1u);
  EXPECT_EQ(journal().quads[0].kind, test::frontend::JournalQuad::kRect);
  EXPECT_EQ(journal().quads[0].slot, kTextRollBackdropSlot);
  EXPECT_EQ(journal().quads[0].rgba[3], 128);
  EXPECT_EQ(journal().quads[0].height, Height());
  // At scroll 0 the first line sits at the bottom edge: nothing shows.
  ClearDrawQueue();
  roll().scrollOffset = 0.0f;
  DrawCreditsScreen(roll());
  EXPECT_TRUE(GetDrawQueue()->lists[kTextRollTextSlot].empty());
  EXPECT_EQ(roll().finished, 0);

  roll().scrollOffset = Height() / 2.0f;  // the first lines are on the screen
  Frame();
  const auto* heading = journal().Find("* QUORVANE");
  const auto* sub = journal().Find("+ A Game Program");
  const auto* marked = journal().Find("Main Program");
  const auto* plain = journal().Find("Board Emulation");
  ASSERT_NE(heading, nullptr) << journal().Table();
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(marked, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(journal().Find("-Main Program"), nullptr);
  // Each text is drawn twice, black then white; the white one is at the column.
  const auto white = [&](const std::string& text) {
    for (const auto& t : journal().texts)
      if (t.text == text && t.rgba[0] == 255) return &t;
    return static_cast<const test::frontend::JournalText*>(nullptr);
  };
  EXPECT_EQ(white("* QUORVANE")->x, CurrentScreenLayout().rollHeadingColumn);
  EXPECT_EQ(white("Main Program")->x, CurrentScreenLayout().rollHeadingColumn);
  EXPECT_EQ(white("Board Emulation")->x, CurrentScreenLayout().rollTextColumn);
  // Line 0 heading, 1 blank, 2 subheading: the blank adds the line size only.
  const float heading_advance = white("* QUORVANE")->height + CurrentScreenLayout().rollHeadingGap;
  EXPECT_FLOAT_EQ(white("+ A Game Program")->y - white("* QUORVANE")->y, heading_advance + CurrentScreenLayout().rollLineSize);
  EXPECT_GT(white("* QUORVANE")->height, white("Board Emulation")->height);
}

// On a display larger than the screen the texts are placed on (1920 x 1080 against screen mode
// 13's 1280 x 720) the roll still starts at the screen's bottom edge, as the texts are placed:
// the first line shows at once, not after the roll has passed the difference of the two heights.
// Only lines on that screen are drawn.
TEST_F(TextRollTest, TheFirstLineShowsAtOnceOnALargerDisplay) {
  const render::VideoModeRecord display = render::GetDisplayModeRecord();
  const render::VideoModeRecord second = render::GetSecondModeRecord();
  render::SetVideoModesDirect(10, 16);
  ASSERT_EQ(render::GetDisplayModeRecord().height, 1080u);
  render::VideoModeRecord text;
  render::DescribeVideoMode(&text, kScreenTextMode);
  const float bottom = static_cast<float>(text.height);
  ASSERT_NE(sound::StartMusicTask(2), nullptr);
  Frames(3);
  const test::frontend::JournalText* first = nullptr;
  for (const auto& t : journal().texts) {
    EXPECT_LT(t.y, bottom) << "\"" << t.text << "\" is drawn below the screen";
    if (t.text == "* QUORVANE" && t.rgba[0] == 255) first = &t;
  }
  ASSERT_NE(first, nullptr) << journal().Table();
  EXPECT_GE(first->y, bottom - 4.0f * CurrentScreenLayout().rollNormalStep);
  base::EndTask(roll());
  Frames(2);
  render::SetVideoModesDirect(static_cast<uint32_t>(display.index), static_cast<uint32_t>(second.index));
}

// Holding X rolls fast while held; cancel from an excluded side is ignored; the end comes one
// update after the last line has passed the top.
TEST_F(TextRollTest, FastRollCancelAndTheEnd) {
  ASSERT_NE(sound::StartMusicTask(0), nullptr);
  Frame();
  const float start = roll().scrollOffset;
  Frame();
  EXPECT_FLOAT_EQ(roll().scrollOffset - start, CurrentScreenLayout().rollNormalStep);
  Hold(0, pad::kX);
  Frame();
  Frame();
  EXPECT_FLOAT_EQ(roll().scrollOffset - start, CurrentScreenLayout().rollNormalStep + 2.0f * CurrentScreenLayout().rollFastStep);
  Release(0);
  Frame();
  EXPECT_FLOAT_EQ(roll().scrollOffset - start, 2.0f * CurrentScreenLayout().rollNormalStep + 2.0f * CurrentScreenLayout().rollFastStep);
  Tap(1, pad::kB);  // side 1 is not the side mode's
  Frame();
  EXPECT_TRUE(base::IsTaskAlive(roll()));

  // Put the roll just before its end: the draw sets finished, the next update ends it.
  roll().scrollOffset = 1e6f;
  Frame();
  EXPECT_EQ(roll().finished, 1);
  EXPECT_TRUE(base::IsTaskAlive(roll()));
  Frame();
  Frame();
  EXPECT_FALSE(base::IsTaskAlive(roll()));
  EXPECT_EQ(test::journal::CallCount("ShowHubPanelLines 0"), 1u);
  EXPECT_EQ(test::journal::CallCount("ShowHubPanelLines 1"), 1u);

  ASSERT_NE(sound::StartMusicTask(0), nullptr);
  Frame();
  EXPECT_EQ(roll().finished, 0);
  Tap(0, pad::kB);
  Frames(3);
  EXPECT_FALSE(base::IsTaskAlive(roll()));
}

}  // namespace
}  // namespace title::frontend
