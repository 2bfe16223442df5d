// The text layout the main menu's item screens share: one style and one element per draw, the
// screen title, the body set-up, label-and-value rows, the current row's cursor, the value arrows
// and the text boxes.
#include <cstring>
#include <limits>

#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {

// Gives the item screens a shared text writer: a style bound to its own element, plus the arrow
// anchor remembered for the current row. A screen draws its Title, calls Body to set the font and
// spacing, and then writes its rows and boxes. Cursor records the value text beside the row, and
// Arrows later measures that text and places the arrows around it. The function here guards
// computed ids: they arrive in 64 bits, and a negative one or one above the 32-bit maximum yields
// an empty string instead of being cut to some other id.
const char* ComputedTextOrEmpty(int64_t id) {
  if (id < 0 || id > std::numeric_limits<int32_t>::max()) return "";
  return MessageTextOrEmpty(static_cast<int32_t>(id));
}

ItemScreenText::ItemScreenText() {
  InitTextStyle(style);
  InitTextElement(element);
  // The style points into this same object, so a memberwise copy would still refer to the
  // original's element.
  style.element = &element;
  style.screenMode = kScreenTextMode;
  style.drawSlot = kItemTextSlot;
}

// A part that isn't found leaves the caller's values alone, so they serve as defaults or carry
// over from an earlier query.
void ItemScreenText::Query(MenuWindow& window, int32_t part, ItemPart& into, bool refresh) {
  float v[3] = {into.x, into.y, into.opacity};
  if (GetWindowPartPosition(window, v, static_cast<uint32_t>(part), refresh)) {
    into.x = v[0];
    into.y = v[1];
    into.opacity = v[2];
  }
}

void ItemScreenText::Text(float x, float y, uint32_t flags, const char* text, const uint8_t rgb[3], uint8_t alpha) {
  for (int i = 0; i < 3; ++i) style.textColour[i] = rgb[i];
  style.textColour[3] = alpha;
  style.screenMode = kScreenTextMode;
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
  FormatText(style, flags, "%s", text);
}

void ItemScreenText::Title(MenuWindow& window, int32_t text_id) {
  ItemPart title;
  Query(window, kItemTitlePart, title, true);
  ApplyTextFont(element, kItemTitleFont);
  style.drawSlot = kItemTextSlot;
  style.element = &element;
  Text(title.x, title.y, kTextCenterOnPen, MessageTextOrEmpty(text_id), kItemValueWhite, PartAlpha(title.opacity));
}

void ItemScreenText::Body() {
  ApplyTextFont(element, kItemBodyFont);
  SetTextLayoutMode(element, kItemBodyLayoutMode);
  SetTextHeight(element, CurrentScreenLayout().itemBodyTextHeight);
  element.spacingX = CurrentScreenLayout().itemBodyCharGap;
  element.spacingY = CurrentScreenLayout().itemBodyLineGap;
}

// Valid only after Body, since the step is built from the character height set there.
float ItemScreenText::RowStep() const { return element.charHeight + CurrentScreenLayout().itemBodyLineGap; }

void ItemScreenText::Row(float label_x, float value_x, float y, const char* label, const char* value,
                         const uint8_t value_rgb[3], uint8_t alpha) {
  Text(label_x, y, kTextAdvancePen, label, kItemValueWhite, alpha);
  Text(value_x, y, kTextAlignRight, value, value_rgb, alpha);
}

void ItemScreenText::KeepArrowText(const char* text, float anchor_x, float arrow_y, int32_t anchor_mode) {
  // Keeps the pointer, not the characters: the text must stay alive until Arrows has run.
  arrowText_ = text;
  arrowX_ = anchor_x;
  arrowY_ = arrow_y;
  arrowMode_ = anchor_mode;
}

void ItemScreenText::Cursor(MenuWindow& window, float x, float y, const char* value, float anchor_x,
                            int32_t anchor_mode) {
  PlaceWindowCursor(window, x, y);
  KeepArrowText(value, anchor_x, y + element.charHeight * CurrentScreenLayout().itemHalf, anchor_mode);
}

void ItemScreenText::Arrows(ListArrowsEx& arrows) {
  // No row recorded a value in this draw, so the arrows are released rather than left at an old
  // position.
  if (arrowText_ == nullptr) {
    ReleaseListArrows(arrows);
    return;
  }
  TextExtent extent;
  MeasureTextString(extent, style, arrowText_, static_cast<int32_t>(std::strlen(arrowText_)), CurrentScreenLayout().itemValueMeasureWidth);
  PlaceListArrowsAround(arrows, arrowX_, arrowY_, extent.width, CurrentScreenLayout().itemArrowScale, arrowMode_, kItemTextSlot);
}

// Wraps a text in the rectangle between corners p (top left) and q (bottom right).
void ItemScreenText::Box(const ItemPart& p, const ItemPart& q, const char* text, bool centred,
                         const uint8_t rgba[4]) {
  float box[4] = {p.x, p.y, q.x - p.x, q.y - p.y};
  TextExtent extent;
  MeasureTextString(extent, style, text, static_cast<int32_t>(std::strlen(text)), box[2]);
  // With a half factor of 0.5, a box top of 100, a box height of 60 and a text height of 20, the
  // text starts at 120. A text taller than the box starts above its top.
  if (centred) box[1] = box[1] + box[3] * CurrentScreenLayout().itemHalf - extent.height * CurrentScreenLayout().itemHalf;
  SetTextPlacement(style, box[0], box[1], box[2], box[3], kScreenTextMode);
  for (int i = 0; i < 4; ++i) style.textColour[i] = rgba[i];
  FormatText(style, kTextWrap, "%s", text);
  // The style is shared, so the flag is cleared before another text is written with it.
  style.boxFlag = 0;
}

}  // namespace title::frontend
