// The icons of the online screens (the front end's online play menu and the network game's
// screens): the quality icon chooser and the icons' defaults.
#include "title/frontend/frontend.h"

namespace title::frontend {

uint32_t SelectOnlineStatusIcon(uint32_t percent) {
  const uint32_t p = percent & 0xFFu;
  if (p < 2) return 0x20119u;
  if (p < 10) return 0x2011Au;
  if (p < 20) return 0x2011Bu;
  return 0x2011Cu;
}

void InitOnlineSpriteParams(SpriteDrawParams& params) {
  const uint32_t flags = params.flags;
  params = SpriteDrawParams{};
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

}  // namespace title::frontend
