// Text layout on the overlay queue and text measurement: lines and line feeds, the pen,
// spacing and symbol glyphs, proportional glyphs by selector, clipping, wrapping at spaces and
// inside words, placement, the buffers' bounds, the formatter's failures, and measurement
// against the layout's extent.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/frontend/font_file_builder.h"
#include "testing/frontend/scene_fixture.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/text/font.h"
#include "title/live/live.h"

namespace title::frontend {
namespace {

class TextLayoutTest : public test::frontend::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    live::GetOnlineState().language_flag = 1;  // not Japanese: wraps go back to spaces
    InitTextElement(element_);  // selector 0: 10 x 16 cells at scale 1, fixed pitch
    InitTextStyle(style_);
    style_.element = &element_;
    style_.textColour[0] = 1;
    style_.textColour[1] = 2;
    style_.textColour[2] = 3;
    style_.textColour[3] = 200;
  }
  void TearDown() override {
    live::GetOnlineState().language_flag = 0;
    DestroyFontState();
    SceneTest::TearDown();
  }
  // The shape items queued at the style's slot, in queue order.
  std::vector<OverlayShapeItem*> Items() {
    std::vector<OverlayShapeItem*> out;
    for (OverlayItem* i : GetDrawQueue()->lists[static_cast<size_t>(style_.drawSlot)])
      out.push_back(dynamic_cast<OverlayShapeItem*>(i));
    return out;
  }
  // The left x of each glyph of an item (font units), from its top-left vertices.
  static std::vector<float> GlyphXs(OverlayShapeItem* item) {
    std::vector<float> xs;
    for (uint32_t k = 0; k < item->vertexCount(); k += 4) xs.push_back(item->begin()[k].x);
    return xs;
  }
  void Layout(const std::u16string& text, uint32_t flags = 0) {
    LayoutTextString(style_, flags, text.data(), static_cast<int32_t>(text.size()));
  }
  TextElement element_;
  TextStyle style_;
};

TEST_F(TextLayoutTest, LinesAndThePen) {
  Layout(u"");
  Layout(u"\n");
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(style_.pen[1], 16.0f);  // a lone line feed still moves the pen down
  style_.pen[1] = style_.lineOrigin[1] = 0.0f;
  element_.spacingY = 4.0f;
  Layout(u"a\n\nb");
  auto items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->position.y, 0.0f);
  EXPECT_EQ(items[1]->position.y, 40.0f);  // twice 16 + 4
  EXPECT_EQ(style_.pen[1], 40.0f);
  // Each item: the face's texture, the element's scale, the style's mode in both words.
  EXPECT_EQ(items[0]->scale.x, 1.0f);
  EXPECT_EQ(items[0]->videoMode, 13);
  EXPECT_EQ(items[0]->secondVideoMode, 13);
  EXPECT_EQ(items[0]->blendMode, 0);
  ClearDrawQueue();
  // Two advancing calls in a row: the second continues after the first.
  style_.pen[0] = 100.0f;
  EXPECT_EQ(FormatTextV(style_, "%s", "ab"), 2);
  EXPECT_EQ(style_.pen[0], 120.0f);
  FormatTextV(style_, "%s", "cd");
  items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->position.x, 100.0f);
  EXPECT_EQ(items[1]->position.x, 120.0f);
  EXPECT_EQ(style_.pen[0], 140.0f);
}

// The queue keeps each laid-out line with its box until its clear, and writes them as the pad
// script's `texts` step reads them (in a 1280 x 720 screen); a line with no glyph is not one.
TEST_F(TextLayoutTest, TheQueueKeepsEachLineForTheTextsCapture) {
  style_.drawSlot = 7;
  style_.pen[0] = style_.lineOrigin[0] = 100.0f;
  Layout(u"ab\n\ncd");
  const std::vector<QueuedText>& texts = QueuedTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, u"ab");
  EXPECT_EQ(texts[1].text, u"cd");
  EXPECT_EQ(texts[0].x, 100.0f);
  EXPECT_EQ(texts[1].y, 32.0f);
  EXPECT_EQ(texts[0].width, 20.0f);
  EXPECT_EQ(texts[0].height, 16.0f);
  EXPECT_EQ(texts[0].slot, 7);
  ASSERT_GT(texts[0].modeWidth, 0.0f);
  const std::string path = ::testing::TempDir() + "queued_texts.txt";
  std::string error;
  ASSERT_TRUE(WriteQueuedTexts(path, &error)) << error;
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const float sx = 1280.0f / texts[0].modeWidth;
  EXPECT_EQ(line, fmt::format("{:.1f} {:.1f} {:.1f} {:.1f} 7\tab", 100.0f * sx, 0.0f, 20.0f * sx,
                              16.0f * 720.0f / texts[0].modeHeight));
  ClearDrawQueue();
  EXPECT_TRUE(QueuedTexts().empty());
  EXPECT_FALSE(WriteQueuedTexts(::testing::TempDir() + "no/such/folder/texts.txt", &error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

TEST_F(TextLayoutTest, SpacingSymbolsAndSkippedCodes) {
  element_.spacingX = 5.0f;
  struct Case {
    std::u16string text;
    std::vector<float> xs;
  };
  const Case cases[] = {
      {u"AB", {0, 15}},
      {u"\xE000" u"B", {0, 10}},         // no spacing after a symbol glyph
      {u"A\xFFFF" u"B", {0, 15}},        // a skipped unit still brings the spacing
      {u"\xFFFF" u"B", {5}},             // even before the line's first glyph
      {u"A\x01" u"B", {0, 15}},          // a control code is skipped the same way
      {u"A\x7F" u"B\x80", {0, 15, 30}},  // 0x80 is above 127: drawn
  };
  for (const Case& c : cases) {
    Layout(c.text);
    auto items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(GlyphXs(items[0]), c.xs);
    ClearDrawQueue();
  }
  Layout(u"\xE000" u"A");
  auto* item = Items()[0];
  EXPECT_EQ(item->begin()[0].colour[0], 255);  // the symbol in white
  EXPECT_EQ(item->begin()[0].colour[2], 255);
  EXPECT_EQ(item->begin()[0].colour[3], 200);  // with the style's alpha
  EXPECT_EQ(item->begin()[4].colour[0], 1);    // the letter in the style's colour
  // Texture corners: top-left, top-right, bottom-right, bottom-left of the cell.
  EXPECT_EQ(item->begin()[4].u, 10.0f);  // 'A' is column 1, row 4 of the built-in grid
  EXPECT_EQ(item->begin()[4].v, 64.0f);
  EXPECT_EQ(item->begin()[6].u, 20.0f);
  EXPECT_EQ(item->begin()[6].v, 80.0f);
}

TEST_F(TextLayoutTest, TheFullWidthColonBySelector) {
  test::frontend::FontFileBuilder b;
  for (uint32_t face : {1u, 2u})
    b.Add({.faceId = face, .flags = 2, .scaleNumerator = 1, .scaleDenominator = 1,
           .glyphs = {{.code = 0xFF1A, .leftOffset = 1, .advance = 7}, {.code = 0x41, .advance = 9}}});
  const std::vector<uint8_t> file = b.Build();
  ASSERT_TRUE(ApplyFontFile(GetFontState(), rex::ByteView(file.data(), file.size())));
  for (uint32_t selector : {1u, 2u}) {
    ApplyTextFont(element_, selector);
    SetTextLayoutMode(element_, 2);
    element_.spacingX = 0.0f;
    ASSERT_EQ(element_.layoutMode, 2u);
    Layout(u"\xFF1A" u"A");
    auto xs = GlyphXs(Items()[0]);
    // Selector 1 lays the colon out at its full cell width; selector 2 by its own metrics.
    if (selector == 1) {
      EXPECT_EQ(xs, (std::vector<float>{0, 46}));
    } else {
      EXPECT_EQ(xs, (std::vector<float>{-1, 7}));
    }
    ClearDrawQueue();
  }
}

TEST_F(TextLayoutTest, WrappingInsideTheBox) {
  SetTextPlacement(style_, 0, 0, 80, 100, 13);  // eight cells wide
  // Three letters, a space and a six-letter word: the word moves to the second line whole; the
  // first line's width counts the four letters that were taken back.
  Layout(u"abc defghi", kTextWrap);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(GlyphXs(items[0]), (std::vector<float>{0, 10, 20, 30, 0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(items[0]->begin()[16].y, 16.0f);  // 'd' on the second line
  ClearDrawQueue();
  // A word longer than the box breaks where it crosses the edge; nothing is dropped.
  Layout(u"abcdefghijk", kTextWrap);
  EXPECT_EQ(GlyphXs(Items()[0]), (std::vector<float>{0, 10, 20, 30, 40, 50, 60, 70, 0, 10, 20}));
  ClearDrawQueue();
  // In Japanese a wrap does not go back to the space.
  live::GetOnlineState().language_flag = 0;
  Layout(u"abc defghi", kTextWrap);
  EXPECT_EQ(GlyphXs(Items()[0]), (std::vector<float>{0, 10, 20, 30, 40, 50, 60, 70, 0, 10}));
  ClearDrawQueue();
  // Without Wrap the box's right edge ends the line.
  Layout(u"abcdefghijk");
  EXPECT_EQ(GlyphXs(Items()[0]).size(), 8u);
}

TEST_F(TextLayoutTest, ClipRejectionsAndPlacement) {
  SetTextPlacement(style_, 0, 10, 100, 100, 13);
  style_.pen[1] = 5.0f;  // above the box
  Layout(u"a");
  style_.pen[1] = 100.0f;  // 100 + 16 reaches below 110
  Layout(u"a");
  EXPECT_TRUE(Items().empty());
  // CenterInBox without a box centres on the screen mode's width (mode 13: 1280).
  InitTextStyle(style_);
  style_.element = &element_;
  Layout(u"ab", kTextCenterInBox);
  EXPECT_EQ(Items().back()->position.x, 630.0f);
  // With a box it centres in the box; the other placements by the pen.
  SetTextPlacement(style_, 100, 0, 200, 100, 13);
  Layout(u"ab", kTextCenterInBox | kTextMiddleInBox);
  EXPECT_EQ(Items().back()->position.x, 190.0f);
  EXPECT_EQ(Items().back()->position.y, 42.0f);
  Layout(u"ab", kTextAlignRight);
  EXPECT_EQ(Items().back()->position.x, 80.0f);
  Layout(u"ab", kTextCenterOnPen | kTextMiddleOnPen);
  EXPECT_EQ(Items().back()->position.x, 90.0f);
  EXPECT_EQ(Items().back()->position.y, -8.0f);
  // Style flags choose the blend and environment modes of the glyphs.
  style_.flags = kTextStyleBlendMode2 | kTextStyleEnvironment1;
  Layout(u"ab");
  EXPECT_EQ(Items().back()->blendMode, 2);
  EXPECT_EQ(Items().back()->environmentMode, 1);
}

TEST_F(TextLayoutTest, BuffersAndTheFormattersFailures) {
  const std::string long_text(600, 'a');
  EXPECT_EQ(FormatText(style_, 0, "%s", long_text.c_str()), 600);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->vertexCount(), 512u * 4u);
  ClearDrawQueue();
  // An argument that is not valid UTF-8 or Shift-JIS: -1, and what came before it is drawn.
  EXPECT_EQ(FormatText(style_, 0, "ab%s", "\x80"), -1);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->vertexCount(), 8u);
  ClearDrawQueue();
  // A text with a 0x80 or 0xA0 lead does not convert: nothing is drawn.
  SetTextString(style_, 0, "a\x80" "b", 3);
  SetTextString(style_, 0, "a\xA0" "b", 3);
  EXPECT_TRUE(Items().empty());
  SetTextString(style_, kTextAdvancePen, "abc", 3);
  EXPECT_EQ(style_.pen[0], 30.0f);
}

TEST_F(TextLayoutTest, WrapsThatMustEnd) {
  // Scale 0.5: the wrap's depth test compares screen units, so a third line whose top lies at
  // 16 of a 20-high box is drawn.
  SetTextSize(element_, 5.0f, 8.0f);
  SetTextPlacement(style_, 0, 0, 40, 20, 13);
  Layout(std::u16string(30, u'a'), kTextWrap);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->vertexCount(), 24u * 4u);
  EXPECT_EQ(items[0]->begin()[16 * 4].y, 32.0f);  // the third line, in font units
  ClearDrawQueue();
  // A glyph wider than the box goes on a line of its own, one per line until the box is full.
  InitTextElement(element_);
  SetTextPlacement(style_, 0, 0, 5, 40, 13);
  Layout(u"abcdef", kTextWrap);
  EXPECT_EQ(GlyphXs(Items()[0]), (std::vector<float>{0, 0, 0}));
  ClearDrawQueue();
  // Lines of no height: every glyph still moves the layout on.
  SetTextSize(element_, 10.0f, 0.0f);
  SetTextPlacement(style_, 0, 0, 15, 40, 13);
  Layout(u"abcdef", kTextWrap);
  EXPECT_EQ(GlyphXs(Items()[0]).size(), 6u);
  TextExtent m;
  MeasureText(m, style_, u"abcdef", 6, 5.0f);
  EXPECT_EQ(m.width, 10.0f);
}

// A space that crosses the maximum width is dropped: the next line starts after it, not at an
// earlier space of the line. Without wrapping at spaces (Japanese) the next line starts at it.
TEST_F(TextLayoutTest, MeasurementDropsTheSpaceAtTheWrap) {
  struct Case {
    std::u16string text;
    float max_width;
    uint32_t language_flag;
    float width, height;  // 10 x 16 glyphs, no spacing
  };
  const Case cases[] = {
      {u"abc def", 30, 1, 30, 32},    // "abc" and "def"
      {u"ab cd efg", 50, 1, 50, 32},  // "ab cd" and "efg"
      {u"abc def", 30, 0, 30, 48},    // "abc", " de" and "f"
      {u"abc def", 40, 1, 40, 32},    // the space fits: "abc " and "def"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.text.begin(), c.text.end()) << " in " << c.max_width
                                    << ", language flag " << c.language_flag);
    live::GetOnlineState().language_flag = c.language_flag;
    TextExtent e;
    MeasureText(e, style_, c.text.data(), static_cast<int32_t>(c.text.size()), c.max_width);
    EXPECT_EQ(e.width, c.width);
    EXPECT_EQ(e.height, c.height);
  }
}

TEST_F(TextLayoutTest, MeasurementMatchesTheLayout) {
  element_.spacingX = 3.0f;
  element_.spacingY = 2.0f;
  struct Case {
    std::u16string text;
    float max_width;
    float symbol_extra;  // spacing steps the measurement counts after a symbol glyph
  };
  const Case cases[] = {
      {u"hello", 0, 0},           {u"a b c", 0, 0},       {u"ab\ncde\nf", 0, 0},
      {u"abc defghi jk", 65, 0},  {u"\x01\x02", 0, 0},    {u"\xE000" u"B", 0, 1},
      {u"abcdefghijklmno", 50, 0}, {u"x\n\ny", 0, 0},
  };
  for (const Case& c : cases) {
    TextExtent measured;
    MeasureText(measured, style_, c.text.data(), static_cast<int32_t>(c.text.size()), c.max_width);
    // The layout's extent of each line shows in the pen: AdvancePen moves x by the last line's
    // width, and a line feed moves y by a line's height and the spacing.
    InitTextStyle(style_);
    style_.element = &element_;
    uint32_t flags = kTextAdvancePen;
    if (c.max_width > 0) {
      SetTextPlacement(style_, 0, 0, c.max_width, 1000, 13);
      flags |= kTextWrap;
    }
    const std::u16string fed = c.text + u"\n";
    const float x0 = style_.pen[0];
    if (c.text.find(u'\n') == std::u16string::npos) {
      Layout(c.text, flags);
      EXPECT_EQ(measured.width, style_.pen[0] - x0 + c.symbol_extra * 3.0f) << std::string(c.text.begin(), c.text.end());
      style_.pen[0] = x0;
      style_.pen[1] = style_.lineOrigin[1] = 0.0f;
    }
    Layout(fed, flags);
    EXPECT_EQ(measured.height + element_.spacingY, style_.pen[1]) << std::string(c.text.begin(), c.text.end());
    ClearDrawQueue();
  }
  // A line feed alone; skipped codes only; a maximum width of 0; a text that does not convert.
  TextExtent e;
  MeasureText(e, style_, u"\n", 1, 0);
  EXPECT_EQ(e.width, 0.0f);
  EXPECT_EQ(e.height, 16.0f);
  MeasureText(e, style_, u"a\n\nb", 4, 0);
  EXPECT_EQ(e.height, 3 * 16.0f + 2 * 2.0f);
  MeasureText(e, style_, u"\x01\x02", 2, 0);
  EXPECT_EQ(e.width, 0.0f);
  EXPECT_EQ(e.height, 16.0f);
  MeasureTextString(e, style_, "abc", 3, 0);
  EXPECT_EQ(e.width, 3 * 10.0f + 2 * 3.0f);
  MeasureTextString(e, style_, "a\x80", 2, 0);
  EXPECT_EQ(e.width, 0.0f);
  EXPECT_EQ(e.height, 0.0f);
}

}  // namespace
}  // namespace title::frontend
