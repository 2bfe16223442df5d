// The main menu's page screens: the information pages (item 0, two pages) and the hidden item's
// pages (item 5, three pages over resource group 6 and bank 5). Confirm turns one page forward
// (the page window closes and opens again with the next page's kind), confirm on the last page
// or cancel closes the screen.
#include <algorithm>
#include <string>

#include "title/board/board.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/menus.h"
#include "title/live/live.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/menus/upper_services.h"

namespace title::frontend {

namespace {

template <class Screen>
void TurnWhenHidden(Screen& s, const int32_t* kinds, size_t count, bool unshown_last) {
  if (s.decided == 0 || !IsWindowHidden(s.pageWindow)) return;
  s.decided = 0;
  const auto page = static_cast<size_t>(std::clamp<int32_t>(s.page, 0, static_cast<int32_t>(count) - 1));
  OpenWindow(s.pageWindow, kinds[page]);
  if (unshown_last && s.page == kExtraMessagePage) SetWindowShown(s.pageWindow, 0);
}

int32_t PageGuide(int32_t page, int32_t last) { return page < last ? kPageNextGuideText : kPageLastGuideText; }

// The steps both page screens share. `second` is a window shown beside the page window (the
// extra pages' picture window, null for the information pages): it is updated with the page
// window, the screen is done only once both are hidden, and it closes with the screen.
template <class Screen>
uint8_t UpdatePages(Screen& s, MenuWindow* second, const int32_t* kinds, size_t count, bool unshown_last) {
  UpdateWindow(s.pageWindow);
  if (second != nullptr) UpdateWindow(*second);
  board::SetActiveSides(static_cast<uint32_t>(s.side));
  const bool hidden = IsWindowHidden(s.pageWindow) && (second == nullptr || IsWindowHidden(*second));
  const uint8_t done = !IsMenuPanelBusy(s) && hidden ? 1 : 0;
  if (done == 0) TurnWhenHidden(s, kinds, count, unshown_last);
  if (s.closing == 0) {
    UpdateMenuPanel(s);
    SetPanelLine2Text(s, PageGuide(s.page, s.lastPage));
  }
  board::SetActiveSides(2);
  return done;
}

template <class Screen>
void CloseScreen(Screen& s, MenuWindow* second) {
  EndPanelLineTasks(s);
  CloseWindow(s.pageWindow);
  if (second != nullptr) CloseWindow(*second);
  s.closing = 1;
}

// Confirm: the next page (the page window closes; its update opens it again with the next
// page's kind), or the screen closes after the last.
template <class Screen>
void TurnPage(Screen& s, MenuWindow* second) {
  if (!IsWindowOpen(s.pageWindow)) return;
  PlayDecideSound(s);
  ++s.page;
  if (s.page > s.lastPage) {
    s.decided = 0;
    CloseScreen(s, second);
    return;
  }
  CloseWindow(s.pageWindow);
}

template <class Screen>
void CancelPages(Screen& s, MenuWindow* second) {
  if (!IsWindowOpen(s.pageWindow)) return;
  PlayCancelSound();
  CloseScreen(s, second);
}

// A load of the group or the bank that ended without its data. A group or bank the tables do not
// name counts as loaded.
bool HasGroupFailed(uint32_t id) {
  const int32_t i = files::FindGroupIndex(id);
  auto& groups = files::GetResourceGroups();
  return i >= 0 && static_cast<size_t>(i) < groups.size() && groups[static_cast<size_t>(i)].loadFailed != 0;
}
bool HasBankFailed(uint32_t id) {
  const int32_t i = files::FindBankIndex(id);
  auto& banks = files::GetBankTable();
  return i >= 0 && static_cast<size_t>(i) < banks.size() && banks[static_cast<size_t>(i)].IsLoaded() == 0;
}

// The extra pages close without showing a page: the windows stay hidden, so the next update
// finds the screen finished and its end releases the resources.
uint8_t CloseExtraPagesUnshown(ExtraPagesScreen& s) {
  live::SetStorageEventsEnabled(1);
  InitWindow(s.pageWindow);
  InitWindow(s.secondWindow);
  s.page = 0;
  s.lastPage = kExtraLastPage;
  s.closing = 1;
  return 1;
}

}  // namespace

// --- the information pages ---------------------------------------------------------------------------

uint8_t InfoPagesScreen::OnStart() { return StartInfoPagesScreen(*this); }
uint8_t InfoPagesScreen::OnUpdate() { return UpdateInfoPagesTask(*this); }
uint8_t InfoPagesScreen::OnEnd() { return EndInfoPagesScreen(*this); }
void InfoPagesScreen::OnDraw() { DrawInfoPagesScreen(*this); }
void InfoPagesScreen::OnCancel(int32_t side) { CancelInfoPagesScreen(*this, side); }
void InfoPagesScreen::OnConfirm(int32_t side) { OnInfoPagesDecide(*this, side); }

uint8_t StartInfoPagesScreen(InfoPagesScreen& s) {
  SetPanelLine1Flags(s, 0);
  SetPanelLine2Flags(s, CurrentFlowMode() == kInfoUnframedFlowMode ? 0 : 1);
  InitMenuPanel(s);
  s.lastPage = kInfoLastPage;
  s.page = 0;
  InitWindow(s.pageWindow);
  SetWindowPriority(s.pageWindow, kInfoPageWindowPriority);
  OpenWindow(s.pageWindow, CurrentScreenTitleValues().infoPageKinds[0]);
  s.closing = 0;
  return 1;
}

uint8_t UpdateInfoPagesTask(InfoPagesScreen& s) {
  return UpdatePages(s, nullptr, CurrentScreenTitleValues().infoPageKinds.data(),
                     CurrentScreenTitleValues().infoPageKinds.size(), false);
}

void OnInfoPagesDecide(InfoPagesScreen& s, int32_t side) {
  (void)side;
  TurnPage(s, nullptr);
}

void CancelInfoPagesScreen(InfoPagesScreen& s, int32_t side) {
  (void)side;
  CancelPages(s, nullptr);
}

uint8_t EndInfoPagesScreen(InfoPagesScreen& s) {
  ResetPanelLines(s);
  ResetWindow(s.pageWindow);
  return 1;
}

void DrawInfoPagesScreen(InfoPagesScreen& s) {
  ItemScreenText t;
  const auto page = static_cast<size_t>(std::clamp(s.page, 0, kInfoLastPage));
  if (!IsWindowOpen(s.pageWindow)) return;
  t.Title(s.pageWindow, kInfoTitleText);
  ApplyTextFont(t.element, kItemBodyFont);
  SetTextLayoutMode(t.element, kItemBodyLayoutMode);
  SetTextHeight(t.element, CurrentScreenLayout().infoHeadingHeight);
  t.element.spacingX = CurrentScreenLayout().itemBodyCharGap;
  t.element.spacingY = CurrentScreenLayout().itemBodyLineGap;
  for (const InfoHeading& h : kInfoHeadings[page]) {
    ItemPart at;
    t.Query(s.pageWindow, h.part, at, false);
    t.Text(at.x, at.y, kTextAdvancePen, MessageTextOrEmpty(h.textId), kItemValueWhite, PartAlpha(at.opacity));
  }
  SetTextHeight(t.element, CurrentScreenLayout().infoBoxTextHeight);
  t.element.spacingY = CurrentScreenLayout().infoBoxLineGap;
  for (const InfoBox& b : kInfoBoxes[page]) {
    if (b.firstPart == kNoInfoBoxPart || b.textId == kNoTextId) continue;
    ItemPart p, q;
    t.Query(s.pageWindow, b.firstPart, p, false);
    t.Query(s.pageWindow, b.secondPart, q, false);
    const uint8_t rgba[4] = {255, 255, 255, PartAlpha(p.opacity)};
    t.Box(p, q, MessageTextOrEmpty(b.textId), b.centred, rgba);
  }
}

// --- the extra pages ---------------------------------------------------------------------------------

uint8_t ExtraPagesScreen::OnStart() { return StartExtraPagesScreen(*this); }
uint8_t ExtraPagesScreen::OnUpdate() { return UpdatePicturePagesTask(*this); }
uint8_t ExtraPagesScreen::OnEnd() { return EndPicturePagesTask(*this); }
void ExtraPagesScreen::OnDraw() { DrawPicturePagesScreen(*this); }
void ExtraPagesScreen::OnCancel(int32_t side) { CancelExtraPagesScreen(*this, side); }
void ExtraPagesScreen::OnConfirm(int32_t side) { OnPicturePagesDecide(*this, side); }

uint8_t StartExtraPagesScreen(ExtraPagesScreen& s) {
  const bool group_loading = files::PollResourceGroup(kExtraResourceGroup) != 0;
  const bool bank_loading = files::PollBankLoad(kExtraResourceBank) != 0;
  if (group_loading || bank_loading) {
    // Cancel while the resources load leaves at once.
    board::SetActiveSides(static_cast<uint32_t>(s.side));
    const bool cancelled = board::FindSidePressingCancel() >= 0;
    board::SetActiveSides(2);
    if (!cancelled) return 0;
    PlayCancelSound();
    return CloseExtraPagesUnshown(s);
  }
  // A group or bank that could not be read would leave the pages without their pictures.
  if (HasGroupFailed(kExtraResourceGroup) || HasBankFailed(kExtraResourceBank)) {
    rex::log::Error(kFrontendLog, "the extra pages close: resource group {} or bank {} could not be loaded",
                    kExtraResourceGroup, kExtraResourceBank);
    return CloseExtraPagesUnshown(s);
  }
  live::SetStorageEventsEnabled(1);
  SetPanelLine1Flags(s, 0);
  SetPanelLine2Flags(s, 0);
  InitMenuPanel(s);
  s.lastPage = kExtraLastPage;
  s.page = live::GetRegionClass() != 0 ? kExtraMessagePage : 0;
  InitWindow(s.pageWindow);
  SetWindowPriority(s.pageWindow, kExtraPageWindowPriority);
  OpenWindow(s.pageWindow, CurrentScreenTitleValues().extraPageKinds[static_cast<size_t>(s.page)]);
  if (s.page == kExtraMessagePage) SetWindowShown(s.pageWindow, 0);
  InitWindow(s.secondWindow);
  SetWindowPriority(s.secondWindow, kExtraSecondWindowPriority);
  OpenWindow(s.secondWindow, kExtraSecondWindowKind);
  s.closing = 0;
  return 1;
}

uint8_t UpdatePicturePagesTask(ExtraPagesScreen& s) {
  return UpdatePages(s, &s.secondWindow, CurrentScreenTitleValues().extraPageKinds.data(),
                     CurrentScreenTitleValues().extraPageKinds.size(), true);
}

void OnPicturePagesDecide(ExtraPagesScreen& s, int32_t side) {
  (void)side;
  TurnPage(s, &s.secondWindow);
}

void CancelExtraPagesScreen(ExtraPagesScreen& s, int32_t side) {
  (void)side;
  CancelPages(s, &s.secondWindow);
}

uint8_t EndPicturePagesTask(ExtraPagesScreen& s) {
  ResetPanelLines(s);
  ResetWindow(s.pageWindow);
  ResetWindow(s.secondWindow);
  files::ReleaseResourceGroup(kExtraResourceGroup);
  files::ReleaseBank(kExtraResourceBank);
  return 1;
}

void DrawPicturePagesScreen(ExtraPagesScreen& s) {
  ItemScreenText t;
  ApplyTextFont(t.element, kItemBodyFont);
  SetTextLayoutMode(t.element, kItemBodyLayoutMode);
  SetTextHeight(t.element, CurrentScreenLayout().itemBodyTextHeight);
  t.style.drawSlot = kExtraMessageSlot;
  t.element.spacingX = CurrentScreenLayout().itemBodyCharGap;
  t.element.spacingY = CurrentScreenLayout().itemBodyLineGap;
  if (s.page != kExtraMessagePage || !IsWindowOpen(s.pageWindow)) return;
  std::string message = MessageTextOrEmpty(kExtraMessageTextA);
  message += kExtraMessageSeparator;
  message += MessageTextOrEmpty(kExtraMessageTextB);
  ItemPart p, q;
  t.Query(s.secondWindow, kExtraMessagePartA, p, true);
  t.Query(s.secondWindow, kExtraMessagePartB, q, true);
  static constexpr uint8_t kOpaque[4] = {255, 255, 255, 255};
  t.Box(p, q, message.c_str(), true, kOpaque);
}

}  // namespace title::frontend
