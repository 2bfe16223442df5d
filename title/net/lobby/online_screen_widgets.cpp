// The online screens' widgets: the latency and quality icon choosers, the icons' defaults and
// the texts' set-up.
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

uint32_t SelectOnlineStatusIcon(uint32_t percent) {
  const uint32_t p = percent & 0xFFu;
  if (p < 2) return 0x20119u;
  if (p < 10) return 0x2011Au;
  if (p < 20) return 0x2011Bu;
  return 0x2011Cu;
}

void InitOnlineSpriteParams(frontend::SpriteDrawParams& params) {
  const uint32_t flags = params.flags;
  params = frontend::SpriteDrawParams{};
  params.resourceId = 0xFFFFFFFFu;
  for (float& v : params.sourceRect) v = 0.0f;
  params.blendMode = 0;
  params.wrapMode = 1;
  params.filterMode = 1;
  params.environmentMode = 0;
  params.flags = flags;
  params.placement = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  params.translation = {0.0f, 0.0f, 0.0f};
  params.rotation = {0.0f, 0.0f, 0.0f};
  params.scale = {1.0f, 1.0f, 1.0f};
  params.pivot = {0.0f, 0.0f, 0.0f};
  for (uint8_t& c : params.colour) c = 255;
  params.videoMode = 13;
  params.secondVideoMode = 13;
  params.next = nullptr;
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
