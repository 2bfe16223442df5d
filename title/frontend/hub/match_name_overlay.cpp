// The overlay naming the players of the running match: a layout placed at its start, and the
// first two names of the match's player list printed at its marked places every frame.
#include <new>

#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/menus/screen_values.h"
#include "title/live/live.h"

namespace title::frontend {
namespace {

alignas(MatchNameOverlay) unsigned char g_storage[sizeof(MatchNameOverlay)];
MatchNameOverlay* g_overlay = nullptr;

void ReadPart(const AnchorMap& parts, uint32_t id, float (&out)[2]) {
  const auto it = parts.find(id);
  if (it == parts.end()) return;
  out[0] = it->second.position.x;
  out[1] = it->second.position.y;
}

}  // namespace

uint32_t MatchListCount(const MatchPlayerListBytes& list) {
  const uint32_t count = list[kMatchListCountOffset];
  return count < kMatchPlayerSlots ? count : kMatchPlayerSlots;
}

uint32_t MatchListOwnSlot(const MatchPlayerListBytes& list) { return list[kMatchListOwnSlotOffset]; }

std::array<char, kMatchRecordNameSize + 1> MatchListName(const MatchPlayerListBytes& list, uint32_t index) {
  std::array<char, kMatchRecordNameSize + 1> name{};
  if (index >= kMatchPlayerSlots) return name;
  const uint32_t at = kMatchListRecordsOffset + index * kMatchPlayerRecordSize + kMatchRecordNameOffset;
  for (uint32_t i = 0; i < kMatchRecordNameSize && list[at + i] != 0; ++i) name[i] = static_cast<char>(list[at + i]);
  return name;
}

uint32_t MatchNameLayoutItem(int32_t display_mode) { return kNameLayoutItem + (display_mode == 0 ? 1u : 0u); }

// Places the layout (item 709 on display mode 0, else 708) and reads where the names go; a part
// the layout lacks leaves its position as it was.
uint8_t MatchNameOverlay::OnStart() {
  const uint32_t item = MatchNameLayoutItem(live::GetStorageState().slots[0].Option(0));
  SceneObjectDesc desc;
  InitSceneObjectDescB(&desc, kNameLayoutGroup, item, kNameLayoutFlags, kNameLayoutSlot);
  {
    AnchorMap parts;
    DrawSceneDescriptorOnce(&desc, &parts);
    ReadPart(parts, kFirstNamePart, firstName);
    ReadPart(parts, kSecondNamePart, secondName);
  }
  if (layout != 0) ReleaseSceneObject(layout);
  layout = CreateSceneObject(&desc);
  return 1;
}

// The handle is cleared with the release, so a later release cannot hit a reused handle.
uint8_t MatchNameOverlay::OnEnd() {
  if (layout != 0) ReleaseSceneObject(layout);
  layout = 0;
  return 1;
}

void MatchNameOverlay::OnDraw() {
  if (players == nullptr) return;
  TextStyle style;
  TextElement element;
  InitTextStyle(style);
  InitTextElement(element);
  ApplyTextFont(element, kOnlineBodyFont);
  SetTextLayoutMode(element, kOnlineProportionalLayout);
  SetTextHeight(element, CurrentScreenLayout().onlineSmallTextHeight);
  element.spacingX = CurrentScreenLayout().onlineMenuCharSpacing;
  element.spacingY = CurrentScreenLayout().onlineMenuLineSpacing;
  SetTextLayoutMode(element, kOnlineFixedLayout);
  style.element = &element;
  style.drawSlot = kNameTextSlot;
  element.spacingX = 0.0f;
  const uint32_t count = MatchListCount(*players);
  for (uint32_t i = 0; i < count && i < 2; ++i) {
    const float(&at)[2] = i == 0 ? firstName : secondName;
    style.textColour[0] = style.textColour[1] = style.textColour[2] = style.textColour[3] = 255;
    style.screenMode = kOnlineScreenMode;
    style.pen[0] = style.lineOrigin[0] = at[0];
    style.pen[1] = style.lineOrigin[1] = at[1];
    const auto name = MatchListName(*players, i);
    FormatText(style, kTextCenterOnPen, "%s", name.data());
  }
}

MatchNameOverlay* MatchNameOverlayObject() { return g_overlay; }

void ConstructMatchNameOverlay() {
  if (g_overlay != nullptr) return;
  g_overlay = ::new (static_cast<void*>(g_storage)) MatchNameOverlay();
}

void DestroyMatchNameOverlay() {
  if (g_overlay == nullptr) return;
  g_overlay->~MatchNameOverlay();
  g_overlay = nullptr;
}

}  // namespace title::frontend
