// Text elements and text styles: the element's metrics from its font selector, its layout mode
// and size, the style's defaults and placement, and the box behind a text.
#include "title/frontend/scene_toolkit.h"
#include "title/frontend/screen_layer.h"
#include "title/frontend/text/font.h"

namespace title::frontend {
namespace {

// Styles set up by InitTextStyle point at this one object, so a font or size change here reaches
// all of them.
constinit TextElement g_default_element{};

// A zero cell size gives scale 0 instead of a division by zero; FontUnits likewise turns a scale
// of 0 into 0.
float Ratio(float size, float cell) { return cell != 0.0f ? size / cell : 0.0f; }

}  // namespace

TextElement& DefaultTextElement() { return g_default_element; }

void ApplyDefaultTextFont() { ApplyTextFont(g_default_element, 0); }

TextElement& InitTextElement(TextElement& element) {
  element = TextElement{};
  ApplyTextFont(element, 0);
  return element;
}

TextElement& InitTextElementSized(TextElement& element, uint32_t selector, float width, float height) {
  element = TextElement{};
  ApplyTextFont(element, selector);
  // Must follow ApplyTextFont, which resets the size to the selector's own and supplies the cell
  // size the scale is divided by.
  SetTextSize(element, width, height);
  return element;
}

// Metrics are copied but the face is kept by pointer, so glyph lookups see a font file loaded
// later, while layoutMode stays as chosen here until it is set again.
void ApplyTextFont(TextElement& element, uint32_t selector_index) {
  const FontSelector& selector = GetFontSelector(selector_index);
  const FontFace& face = *selector.face;
  element.selectorIndex = static_cast<int32_t>(selector_index);
  element.face = &face;
  element.cellWidth = face.cellWidth;
  element.cellHeight = face.cellHeight;
  element.pitchX = face.pitchX;
  element.pitchY = face.pitchY;
  element.charWidth = selector.width;
  element.charHeight = selector.height;
  element.scaleX = Ratio(element.charWidth, element.cellWidth);
  element.scaleY = Ratio(element.charHeight, element.cellHeight);
  element.spacingX = selector.spacingX;
  element.spacingY = selector.spacingY;
  element.layoutMode = 0;
  if (face.scaleNumerator != face.scaleDenominator) element.layoutMode = 1;
  // Tested last so that it overrides the scaled mode: a proportional face at 1/2 gets 2 where the
  // selector allows it, else 1.
  if (selector.proportionalAllowed != 0 && face.proportional != 0) element.layoutMode = 2;
}

// Unlike ApplyTextFont, this ignores the selector's proportionalAllowed; mode 2 on a face that is
// not proportional falls back to the choice for mode 1.
void SetTextLayoutMode(TextElement& element, int32_t mode) {
  const FontFace* face = element.face;
  if (face == nullptr) {
    element.layoutMode = 0;
  } else if (mode == 2 && face->proportional != 0) {
    element.layoutMode = 2;
  } else if (mode == 1 || mode == 2) {
    element.layoutMode = face->scaleNumerator != face->scaleDenominator ? 1 : 0;
  } else {
    element.layoutMode = 0;
  }
}

void SetTextHeight(TextElement& element, float height) { SetTextSize(element, height, height); }

// Spacing is left alone, as it is in screen units. Size 23 on a 46-unit cell gives scale 0.5.
void SetTextSize(TextElement& element, float width, float height) {
  element.charWidth = width;
  element.charHeight = height;
  element.scaleX = Ratio(width, element.cellWidth);
  element.scaleY = Ratio(height, element.cellHeight);
}

float GetTextCharWidth(const TextElement& element) { return element.charWidth; }

void InitTextStyle(TextStyle& style) {
  style = TextStyle{};
  style.element = &g_default_element;
}

void SetTextPlacement(TextStyle& style, float x, float y, float width, float height, int32_t screen_mode) {
  // With this set, LayoutTextString turns clipping on even if the caller's flags lack it.
  style.boxFlag = 1;
  style.box[0] = x;
  style.box[1] = y;
  style.box[2] = width;
  style.box[3] = height;
  // The pen moves during layout; lineOrigin[0] is the x it returns to after a line feed.
  style.lineOrigin[0] = style.pen[0] = x;
  style.lineOrigin[1] = style.pen[1] = y;
  style.screenMode = screen_mode;
}

void DrawTextBox(const TextStyle& style, float x, float y, float width, float height, int32_t video_mode) {
  RectDrawParams p;
  p.x = x;
  p.y = y;
  p.width = width;
  p.height = height;
  p.blendMode = (style.flags & kTextStyleBlendMode2) != 0 ? 2 : 0;
  for (int i = 0; i < 4; ++i) p.colour[i] = style.boxColour[i];
  p.videoMode = video_mode;
  QueueRectItem(p, style.drawSlot, style.layerOffset, -1);
}

bool NeedsGlyphInset(const TextElement& element) {
  // Exact comparison: at cell size texels map one to one.
  if (element.charWidth == element.cellWidth && element.charHeight == element.cellHeight) return false;
  // Pitch equal to cell size means no gap between neighbours in the texture, so scaled sampling
  // could pick up the next glyph's edge. A 46 cell at pitch 47 has a gap.
  return element.cellWidth == element.pitchX && element.cellHeight == element.pitchY;
}

}  // namespace title::frontend
