// The text set-up the online flow screens' draws share: one style and one element per call, the
// row font, and a text placed at a point in a colour.
#pragma once

#include <cstdint>

#include "title/frontend/frontend.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {

struct OnlineText {
  TextStyle style;
  TextElement element;

  OnlineText() {
    InitTextStyle(style);
    InitTextElement(element);
    style.element = &element;
    style.drawSlot = kOnlineTextSlot;
  }
  // Font 1, proportional, the row height and the menu spacings.
  void RowFont(float height = CurrentScreenLayout().onlineRowTextHeight) {
    ApplyTextFont(element, kOnlineBodyFont);
    SetTextLayoutMode(element, kOnlineProportionalLayout);
    SetTextHeight(element, height);
    element.spacingX = CurrentScreenLayout().onlineMenuCharSpacing;
    element.spacingY = CurrentScreenLayout().onlineMenuLineSpacing;
  }
  float RowPitch() const { return element.charHeight + CurrentScreenLayout().onlineMenuLineSpacing; }
  // The pen (and line origin) at (x, y), the colour, screen-space index 13.
  void At(float x, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    style.pen[0] = style.lineOrigin[0] = x;
    style.pen[1] = style.lineOrigin[1] = y;
    style.textColour[0] = r;
    style.textColour[1] = g;
    style.textColour[2] = b;
    style.textColour[3] = a;
    style.screenMode = kOnlineScreenMode;
  }
  void Print(uint32_t flags, const char* text) { FormatText(style, flags, "%s", text != nullptr ? text : ""); }
};

}  // namespace title::frontend
