// The hub's draws: the hub's and the match-type screen's lists (a title and one centred line per
// row, the cursor on the selected row) and the play-start panels (labels on the left, values on
// the right, the reference value highlighted, the arrows around the selected value).
#include "title/frontend/hub/hub.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {

namespace {

// The title at part 32 of the window, centred, in font 2; leaves the part in `a`.
void DrawTitle(ItemScreenText& t, MenuWindow& window, ItemPart& a, int32_t text_id) {
  t.Query(window, kItemTitlePart, a, true);
  ApplyTextFont(t.element, kItemTitleFont);
  t.Text(a.x, a.y, kTextCenterOnPen, MessageTextOrEmpty(text_id), kItemValueWhite, PartAlpha(a.opacity));
}

// Font 1 at the menu lists' height and gaps.
void UseRowFont(ItemScreenText& t) {
  ApplyTextFont(t.element, kItemBodyFont);
  SetTextLayoutMode(t.element, kItemBodyLayoutMode);
  SetTextHeight(t.element, CurrentScreenLayout().menuListTextHeight);
  t.element.spacingX = CurrentScreenLayout().menuListCharGap;
  t.element.spacingY = CurrentScreenLayout().menuListLineGap;
}

// The list of the hub and of the match-type screen: nothing until the window is open.
template <size_t N>
void DrawHubList(MenuWindow& window, int32_t selected, int32_t last_row, int32_t title_id,
                 const std::array<int32_t, N>& row_texts, int32_t slot) {
  ItemScreenText t;
  t.style.drawSlot = slot;
  if (!IsWindowOpen(window)) return;
  // One buffer for the title and part 91: a layout without part 91 keeps the title's values.
  ItemPart a, b;
  DrawTitle(t, window, a, title_id);
  t.Query(window, kMenuListPartA, a, false);
  t.Query(window, kMenuListPartB, b, false);
  UseRowFont(t);
  const float x = (a.x + b.x) * CurrentScreenLayout().menuListHalf;
  const float pitch = t.element.charHeight + CurrentScreenLayout().menuListLineGap;
  const uint8_t alpha = PartAlpha(a.opacity);
  float y = a.y;
  for (int32_t r = 0; r <= last_row && static_cast<size_t>(r) < N; ++r) {
    if (r == selected) PlaceWindowCursor(window, x, y);
    t.Text(x, y, kTextCenterOnPen, MessageTextOrEmpty(row_texts[static_cast<size_t>(r)]), kItemValueWhite, alpha);
    y += pitch;
  }
}

}  // namespace

// While the quit question asks, its cursor is the only one.
void DrawHubTask(HubScreen& hub) {
  DrawHubList(hub.menuWindow, hub.quitPending != 0 ? -1 : hub.row, hub.lastRow, kHubTitleText, kHubRowTexts, kHubDrawSlot);
}

// While its question or a message is up, the box's cursor is the only one.
void DrawHubDialogTask(HubDialogScreen& screen) {
  DrawHubList(screen.menuWindow, base::IsTaskListed(screen.dialog) != 0 ? -1 : screen.row, screen.lastRow,
              kHubDialogTitleText, kHubDialogRowTexts, kHubDialogDrawSlot);
}

void DrawPlayStartPanel(PlayStartPanel& p) {
  const PlayStartLayout& layout = p.layout();
  ItemScreenText t;
  t.style.drawSlot = kPlayStartDrawSlot;
  if (!IsWindowOpen(p.listWindow)) return;
  ItemPart a, b;
  DrawTitle(t, p.listWindow, a, layout.titleText);
  t.Query(p.listWindow, kMenuListPartA, a, false);
  t.Query(p.listWindow, kPlayStartValuePart, b, false);
  UseRowFont(t);
  if (p.lastRow < 0) {
    ReleaseListArrows(p.arrows);
    return;
  }
  // Without a controller on side 1 the versus panel shows its rows dimmed, without cursor or arrows.
  const bool live_rows = !(layout.versus && p.padReady == 0);
  const float pitch = t.element.charHeight + CurrentScreenLayout().menuListLineGap;
  const float opacity = live_rows ? a.opacity : a.opacity * CurrentScreenLayout().menuListHalf;
  const uint8_t alpha = PartAlpha(opacity);
  const char* kept = nullptr;
  float arrow_y = a.y;
  float y = a.y;
  const size_t rows = layout.rows;
  for (int32_t r = 0; r <= p.lastRow; ++r, y += pitch) {
    const bool selected = r == p.row && live_rows;
    if (selected) {
      PlaceWindowCursor(p.listWindow, a.x, y);
      arrow_y = y + t.element.charHeight * CurrentScreenLayout().itemHalf;
    }
    if (static_cast<size_t>(r) >= rows) continue;
    const size_t i = static_cast<size_t>(r);
    const int32_t label = layout.labelTexts[i];
    t.Text(a.x, y, kTextAdvancePen, MessageTextOrEmpty(label), kItemValueWhite, alpha);
    const int64_t value_id = int64_t{label} + 1 + int64_t{p.values[i]};
    const char* text = value_id >= 0 && value_id < kHubNoTextId ? GetMessageText(static_cast<int32_t>(value_id)) : nullptr;
    const char* value = text != nullptr ? text : "";
    const uint8_t* rgb = p.values[i] == p.referenceValues[i] ? kPlayStartReferenceColour : kItemValueWhite;
    if (selected) kept = text;
    t.Text(b.x, y, kTextAlignRight, value, rgb, alpha);
  }
  if (kept != nullptr && live_rows) {
    t.KeepArrowText(kept, b.x, arrow_y, kArrowAnchorRight);
  }
  t.Arrows(p.arrows);
}

}  // namespace title::frontend
