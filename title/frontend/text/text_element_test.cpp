// Text elements and styles: metrics from the selectors, layout modes, sizes, the style's
// defaults and placement, the box behind a text and the glyph inset.
#include <gtest/gtest.h>

#include "testing/frontend/scene_fixture.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/text/font.h"

namespace title::frontend {
namespace {

class TextElementTest : public test::frontend::SceneTest {
 protected:
  void TearDown() override {
    DestroyFontState();
    SceneTest::TearDown();
  }
};

TEST_F(TextElementTest, MetricsSizesAndModes) {
  TextElement e;
  InitTextElement(e);
  EXPECT_EQ(e.selectorIndex, 0);
  EXPECT_EQ(e.face, &GetFontState().faces[0]);
  EXPECT_EQ(e.charWidth, 10.0f);
  EXPECT_EQ(e.charHeight, 16.0f);
  EXPECT_EQ(e.scaleX, 1.0f);
  EXPECT_EQ(e.layoutMode, 0u);
  ApplyTextFont(e, 1);
  EXPECT_EQ(e.layoutMode, 1u);  // face 1 is scaled 1/2
  EXPECT_EQ(e.pitchX, 47.0f);
  SetTextHeight(e, 23.0f);
  EXPECT_EQ(e.charWidth, 23.0f);
  EXPECT_EQ(e.charHeight, 23.0f);
  EXPECT_EQ(e.scaleX, 0.5f);
  EXPECT_EQ(e.scaleY, 0.5f);
  EXPECT_EQ(GetTextCharWidth(e), 23.0f);
  InitTextElement(e);
  SetTextSize(e, 20.0f, 30.0f);
  EXPECT_EQ(e.scaleX, 2.0f);
  EXPECT_EQ(e.scaleY, 1.875f);
  InitTextElementSized(e, 2, 31.0f, 28.0f);
  EXPECT_EQ(e.selectorIndex, 2);
  EXPECT_EQ(e.spacingX, 4.0f);
  EXPECT_EQ(e.scaleX, 0.5f);
  EXPECT_EQ(e.scaleY, 0.5f);
  // Selector 5: selector 0's metrics, the index kept.
  ApplyTextFont(e, 5);
  EXPECT_EQ(e.selectorIndex, 5);
  EXPECT_EQ(e.face, &GetFontState().faces[0]);
  EXPECT_EQ(e.charWidth, 10.0f);
  // Layout modes by face.
  struct Case {
    uint32_t selector;
    uint8_t proportional;  // of the selector's face
    int32_t mode;
    uint32_t expect;
  };
  const Case cases[] = {
      {1, 1, 2, 2},  // a proportional face gets mode 2 on request whatever the selector
      {1, 0, 2, 1},  // not proportional, scaled 1/2: 1
      {0, 0, 2, 0},  // face 0 is 1:1
      {1, 1, 3, 0},  // mode 3: 0
      {1, 0, 1, 1},
      {2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    FontSystem& fonts = GetFontState();
    for (FontFace& f : fonts.faces) f.proportional = 0;
    fonts.selectors[c.selector].face->proportional = c.proportional;
    ApplyTextFont(e, c.selector);
    SetTextLayoutMode(e, c.mode);
    EXPECT_EQ(e.layoutMode, c.expect) << c.selector << " " << int(c.proportional) << " " << c.mode;
  }
  // ApplyTextFont chooses mode 2 only for a selector that allows it.
  GetFontState().faces[2].proportional = 1;
  ApplyTextFont(e, 2);
  EXPECT_EQ(e.layoutMode, 2u);
  GetFontState().faces[1].proportional = 1;
  ApplyTextFont(e, 1);
  EXPECT_EQ(e.layoutMode, 1u);
  TextElement none;
  SetTextLayoutMode(none, 2);
  EXPECT_EQ(none.layoutMode, 0u);
}

TEST_F(TextElementTest, StylesPlacementBoxAndInset) {
  ApplyDefaultTextFont();
  TextStyle s;
  InitTextStyle(s);
  EXPECT_EQ(s.element, &DefaultTextElement());
  EXPECT_EQ(DefaultTextElement().charHeight, 16.0f);
  EXPECT_EQ(s.drawSlot, 6);
  EXPECT_EQ(s.screenMode, 13);
  EXPECT_EQ(s.boxColour[0], 128);
  EXPECT_EQ(s.textColour[3], 255);
  SetTextPlacement(s, 100, 50, 200, 20, 13);
  EXPECT_EQ(s.boxFlag, 1);
  EXPECT_EQ(s.pen[0], 100.0f);
  EXPECT_EQ(s.pen[1], 50.0f);
  EXPECT_EQ(s.lineOrigin[0], 100.0f);
  EXPECT_EQ(s.lineOrigin[1], 50.0f);
  EXPECT_EQ(s.box[2], 200.0f);
  // The box in the style's colour, slot and layer offset; blend mode 2 with flag bit 4 only.
  s.drawSlot = 9;
  s.layerOffset = 1;
  for (uint32_t flags : {0u, 16u, 64u}) {
    s.flags = flags;
    DrawTextBox(s, 1, 2, 3, 4, 0);
    auto& list = GetDrawQueue()->lists[32 + 9];
    ASSERT_EQ(list.size(), 1u);
    const auto* r = dynamic_cast<OverlayRectItem*>(list[0]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->blendMode, flags == 16 ? 2 : 0) << flags;
    EXPECT_EQ(r->colour[0], 128);
    EXPECT_EQ(r->videoMode, 0);
    EXPECT_EQ(r->height, 4.0f);
    ClearDrawQueue();
  }
  // The inset: selector 2's cells touch (62 x 56, pitch 62 x 56), selector 1's do not.
  TextElement e;
  InitTextElement(e);
  ApplyTextFont(e, 2);
  EXPECT_FALSE(NeedsGlyphInset(e));
  SetTextHeight(e, 28);
  EXPECT_TRUE(NeedsGlyphInset(e));
  ApplyTextFont(e, 1);
  EXPECT_FALSE(NeedsGlyphInset(e));
  SetTextHeight(e, 28);
  EXPECT_FALSE(NeedsGlyphInset(e));
}

}  // namespace
}  // namespace title::frontend
