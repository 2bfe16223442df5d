// The drawing helpers every screen of the session flow, the menus and the hub shares.
#include <cmath>

#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/render/render.h"

namespace title::frontend {

// Turns lookups that can fail, layout opacities and text positions into values a screen can draw
// with directly. A missing message becomes an empty string, and a part position carries its own
// found flag. Shadowed text is first tested against the display's vertical range, computed in text
// screen units, then written through the caller's style and element, which keep the last settings.
const char* MessageTextOrEmpty(int32_t id) {
  const char* text = GetMessageText(id);
  return text != nullptr ? text : "";
}

PartPosition WindowPart(MenuWindow& window, int32_t part, bool refresh) {
  PartPosition p;
  p.found = GetWindowPartPosition(window, p.v, static_cast<uint32_t>(part), refresh);
  return p;
}

uint8_t PartAlpha(float opacity) {
  // A layout opacity above 1 saturates instead of wrapping to a faint text; NaN and negative
  // opacities give a transparent one.
  const float a = opacity * CurrentScreenLayout().partAlphaScale;
  // Written as a negated test so that NaN, for which every comparison is false, also returns 0 and
  // never reaches the integer cast.
  if (!(a > 0.0f)) return 0;
  if (a >= 255.0f) return 255;
  return static_cast<uint8_t>(a);
}

TextScreenEdges TextScreenEdgesOfDisplay() {
  render::VideoModeRecord text;
  render::DescribeVideoMode(&text, kScreenTextMode);
  const render::VideoModeRecord display = render::GetDisplayModeRecord();
  if (text.width == 0 || display.width == 0) return {0.0f, static_cast<float>(display.height)};
  // For example, a 640x480 text mode on a 1280x720 display gives 0.5 x 720 x 640 / 1280 = 180, so
  // the edges are 60 and 420.
  const float half = 0.5f * static_cast<float>(display.height) * static_cast<float>(text.width) / static_cast<float>(display.width);
  const float middle = 0.5f * static_cast<float>(text.height);
  return {middle - half, middle + half};
}

float DrawShadowedText(TextStyle& style, TextElement& element, float x, float y, const char* text, int32_t length,
                       float shadow_offset) {
  const float h = element.charHeight;
  const TextScreenEdges screen = TextScreenEdgesOfDisplay();
  // The height is returned for skipped text too, so the result does not depend on visibility.
  if (!(y >= screen.top - h && y < screen.bottom)) return h;
  style.element = &element;
  style.screenMode = kScreenTextMode;
  const float sx = x + shadow_offset, sy = y + shadow_offset;
  style.pen[0] = style.lineOrigin[0] = sx;
  style.pen[1] = style.lineOrigin[1] = sy;
  for (int i = 0; i < 3; ++i) style.textColour[i] = 0;
  style.textColour[3] = 255;
  SetTextString(style, kTextAdvancePen, text, length);
  // The white copy goes second to cover the black one, and needs its own pen and line origin.
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
  for (int i = 0; i < 4; ++i) style.textColour[i] = 255;
  SetTextString(style, kTextAdvancePen, text, length);
  return h;
}

}  // namespace title::frontend
