// The online screens' widgets: the latency icon chooser and the texts' set-up (the quality icon
// and the icons' defaults are the front end's: title/frontend/frontend.h).
#include "title/frontend/frontend.h"
#include "title/net/lobby/online_lobby.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/net_values.h"

namespace title::net {

uint32_t SelectOnlineMenuGlyph(uint32_t latency) {
  if (latency == 0xFFFFu) return 0x20121u;
  const int32_t delay = LinkTimeToDelayFrames(latency);
  if (delay <= 4) return 0x20120u;
  if (delay <= 6) return 0x2011Fu;
  if (delay <= 8) return 0x2011Eu;
  return 0x2011Du;
}

void InitOnlineText(frontend::TextStyle& style, frontend::TextElement& element, float height) {
  frontend::InitTextStyle(style);
  frontend::InitTextElement(element);
  ApplyOnlineTextFont(style, element, height);
}

void ApplyOnlineTextFont(frontend::TextStyle& style, frontend::TextElement& element, float height) {
  frontend::ApplyTextFont(element, 1);
  frontend::SetTextLayoutMode(element, 2);
  frontend::SetTextHeight(element, height);
  const NetTitleValues& v = CurrentNetTitleValues();
  element.spacingX = v.textSpacingX;
  element.spacingY = v.textSpacingY;
  style.element = &element;
}

}  // namespace title::net
