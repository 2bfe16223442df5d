// The match settings panel of the online play menu: seven settings, one per row, chosen with left
// and right, in create mode (concrete values) or search mode (one wildcard value more per setting,
// except setting 5; row 6 hidden).
#include <cstring>

#include "title/board/board.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/hub/online_flow_text.h"
#include "title/frontend/menus/screen_values.h"
#include "title/live/live.h"

namespace title::frontend {
namespace {

// Excluded wherever a wildcard is added: its range does not grow in search mode, it starts there
// at 0, and a search request gets both its bounds from the chosen value.
constexpr int32_t kWildcardlessSetting = 5;
constexpr int32_t kLinkedSetting = 6;  // at most setting 0's value + 1
// Any non-zero state makes OnRowChanged refuse the row; this one also makes OnDraw leave it out.
constexpr uint8_t kHiddenRowState = 2;

// Settings 0..4 have a wildcard in search mode (a value above these limits); setting 5 has none.
constexpr uint8_t kRequestLimits[6] = {4, 3, 3, 3, 1, 1};
constexpr uint8_t kRequestSetting6Limit = 7;
// The default request's values and upper bounds of settings 0..5.
constexpr uint8_t kRequestDefaultValues[6] = {0, 1, 1, 0, 0, 0};
constexpr uint8_t kRequestDefaultUpper[6] = {4, 3, 3, 3, 1, 0};

// The negative test comes before the cast, which would otherwise wrap: with limit 4, -1 gives 0, 3
// stays 3 and 5 gives 4.
uint8_t Limited(int32_t value, uint8_t limit) {
  if (value < 0) return 0;
  return value < limit ? static_cast<uint8_t>(value) : limit;
}

bool ValidRow(int32_t row) { return row >= 0 && row < kMatchSettingCount; }

// Needs lastColumn to be current, so ApplyMatchSettingLimits runs first when the row changes. With
// lastColumn 0 both arrows are off.
void SetValueArrows(LobbyOptionsPanel& panel) {
  SetListArrowEnabled(panel.arrows, -1, panel.column > 0 ? 1 : 0);
  SetListArrowEnabled(panel.arrows, 1, panel.column < panel.lastColumn ? 1 : 0);
}

// Only begins the close. The closing flag stops OnUpdate from handling input, while its window
// updates go on until both windows are hidden and the task can finish.
void ClosePanel(LobbyOptionsPanel& panel) {
  EndPanelLineTasks(panel);
  CloseWindow(panel.firstWindow);
  CloseWindow(panel.mainWindow);
  ReleaseListArrows(panel.arrows);
  panel.closing = 1;
}

}  // namespace

// Expects row, column and mode to be set already. In search mode (0) the range grows by one column
// for the wildcard: setting 1 has maximum 3, so its lastColumn is 4.
void ApplyMatchSettingLimits(LobbyOptionsPanel& panel) {
  const int32_t r = panel.row;
  if (!ValidRow(r)) return;
  int32_t last = kMatchSettingMaximum[static_cast<size_t>(r)];
  if (panel.mode == 0 && r != kWildcardlessSetting) ++last;
  panel.lastColumn = last;
  panel.columnWrap = 0;
  // The range follows setting 0 instead of the table: with setting 0 at 2, the last column is 3.
  if (r == kLinkedSetting) {
    panel.lastColumn = panel.values[0] + 1;
    if (panel.column > panel.lastColumn) panel.column = panel.lastColumn;
  }
  // Placed last so that it overrides the range worked out above: without a completed logon setting
  // 0 is pinned to 0, even where search mode had put its wildcard.
  if (r == 0 && !live::IsOnlineLogonComplete()) {
    panel.values[0] = 0;
    panel.column = 0;
    panel.lastColumn = 0;
  }
}

// Values are reset only when the mode changes, so reopening the panel in the same mode shows the
// earlier choices.
bool StartLobbyOptionsPanel(LobbyOptionsPanel& panel, uint8_t mode) {
  if (mode != panel.mode) {
    panel.mode = mode;
    for (size_t i = 0; i < panel.values.size(); ++i) {
      if (mode != 0)
        panel.values[i] = kMatchSettingCreateDefaults[i];
      else
        panel.values[i] = static_cast<int32_t>(i) == kWildcardlessSetting ? 0 : kMatchSettingMaximum[i] + 1;
    }
  }
  return base::StartTask(panel, kLobbyOptionsTaskName) != 0;
}

uint8_t LobbyOptionsPanel::OnStart() {
  SetPanelLine1Flags(*this, 0);
  SetPanelLine2Flags(*this, 0);
  InitMenuPanel(*this);
  row = 0;
  rowWrap = 0;
  // Loaded before the limits are applied, since they may lower or zero the column.
  column = values[0];
  lastRow = kMatchSettingCount - 1;
  ApplyMatchSettingLimits(*this);
  rowDisabled.fill(0);
  int32_t kind = kLobbyOptionsCreateWindowKind;
  if (mode == 0) {
    rowDisabled[kLinkedSetting] = kHiddenRowState;
    kind = kLobbyOptionsSearchWindowKind;
  }
  InitListArrowsEx(arrows);
  SetValueArrows(*this);
  InitWindow(firstWindow);
  InitWindow(mainWindow);
  SetWindowPriority(mainWindow, kLobbyOptionsWindowPriority);
  OpenWindow(mainWindow, kind);
  closing = 0;
  return 1;
}

uint8_t LobbyOptionsPanel::OnUpdate() {
  UpdateWindow(firstWindow);
  UpdateWindow(mainWindow);
  board::SetActiveSides(0);
  SetPanelLine1Text(*this, kNoTextId);
  SetPanelLine2Text(*this, kNoTextId);
  // Taken before UpdateMenuPanel, so a close started below is not seen until the next update.
  const bool finished = IsMenuPanelBusy(*this) == 0 && IsWindowHidden(firstWindow) && IsWindowHidden(mainWindow);
  if (closing == 0) {
    UpdateMenuPanel(*this);
    int32_t help = ValidRow(row) ? kLobbyOptionsRowHelp[static_cast<size_t>(row)] : kNoTextId;
    if (row == 0 && !live::IsOnlineLogonComplete()) help = kLobbyOptionsNoLogonHelp;
    // Columns 0 to 3 give texts 85 to 88; the wildcard, column 4, keeps the row's own help 84.
    if (row == 3 && column <= 3) help = kLobbyOptionsRow3ValueHelp + column;
    SetPanelLine1Text(*this, help);
    SetPanelLine2Text(*this, kLobbyOptionsGuideTextId);
  }
  board::SetActiveSides(2);
  return finished ? 1 : 0;
}

// Releases the arrows here too, because the task can be ended without going through ClosePanel.
uint8_t LobbyOptionsPanel::OnEnd() {
  ResetPanelLines(*this);
  ResetWindow(firstWindow);
  ResetWindow(mainWindow);
  ReleaseListArrows(arrows);
  return 1;
}

// The row has already moved on entry; returning 0 refuses it before the column or the sound is
// touched.
uint8_t LobbyOptionsPanel::OnRowChanged(int32_t direction) {
  if (ValidRow(row) && rowDisabled[static_cast<size_t>(row)] != 0) return 0;
  if (ValidRow(row)) {
    // The values array is the lasting store and column a working copy for the selected row.
    column = values[static_cast<size_t>(row)];
    ApplyMatchSettingLimits(*this);
    SetValueArrows(*this);
  } else {
    lastColumn = 0;
    columnWrap = 0;
  }
  (void)direction;
  PlayCursorSound();
  return 1;
}

uint8_t LobbyOptionsPanel::OnColumnChanged(int32_t direction) {
  if (!ValidRow(row)) return 0;
  values[static_cast<size_t>(row)] = column;
  SetValueArrows(*this);
  SetListArrowsDirection(arrows, direction);
  // Keeps setting 6 within setting 0's value + 1: lowering setting 0 from 4 to 2 brings a setting
  // 6 of 5 down to 3.
  if (row == 0 && values[kLinkedSetting] > column + 1) values[kLinkedSetting] = column + 1;
  PlayCursorSound();
  return 1;
}

// The decided byte stays 0: the menu opens its own window again.
void LobbyOptionsPanel::OnCancel(int32_t) {
  // Cancelling does not undo changes, as OnColumnChanged has already stored each one.
  PlayCancelSound();
  ClosePanel(*this);
}

void LobbyOptionsPanel::OnConfirm(int32_t) {
  PlayDecideSound(*this);
  ClosePanel(*this);
}

// While the list window is open: the title, then each row not hidden with its label on the left
// and its value ending at part 93 (the wildcard as text 377; a value equal to the row's default
// in green), the arrows around the selected row's value.
void LobbyOptionsPanel::OnDraw() {
  float a[3] = {0.0f, 0.0f, 0.0f};
  float b[3] = {0.0f, 0.0f, 0.0f};
  OnlineText t;
  if (!IsWindowOpen(mainWindow)) return;
  GetWindowPartPosition(mainWindow, a, kOnlineTitlePart, true);
  ApplyTextFont(t.element, kOnlineTitleFont);
  t.At(a[0], a[1], 255, 255, 255, PartAlpha(a[2]));
  t.Print(kPlaceCentred, MessageTextOrEmpty(kLobbyOptionsTitleText));

  GetWindowPartPosition(mainWindow, a, kOnlineRowsLeftPart, true);
  GetWindowPartPosition(mainWindow, b, kOnlineRowsRightPart, false);
  t.RowFont();
  float y = a[1];
  float arrow_y = a[1];
  const float pitch = t.RowPitch();
  const char* value_text = nullptr;
  if (lastRow < 0) {
    ReleaseListArrows(arrows);
    return;
  }
  for (int32_t r = 0; r <= lastRow && r < kMatchSettingCount; ++r) {
    const auto i = static_cast<size_t>(r);
    // Skipped before y advances, so a hidden row leaves no gap.
    if (rowDisabled[i] == kHiddenRowState) continue;
    if (r == row) {
      PlaceWindowCursor(mainWindow, a[0], y);
      arrow_y = y + t.element.charHeight * CurrentScreenLayout().onlineHalf;
    }
    const uint8_t alpha = PartAlpha(a[2]);
    t.At(a[0], y, 255, 255, 255, alpha);
    t.Print(0, MessageTextOrEmpty(kLobbyOptionsLabelTexts[i]));
    const int32_t value = values[i];
    // Value texts directly follow their label: row 1 has label 223, so value 1 prints text 225. A
    // value outside 0 to the maximum prints the wildcard.
    const char* text = value > kMatchSettingMaximum[i] || value < 0
                           ? MessageTextOrEmpty(kLobbyOptionsWildcardText)
                           : MessageTextOrEmpty(kLobbyOptionsLabelTexts[i] + 1 + value);
    if (r == row) value_text = text;
    if (value == kMatchSettingCreateDefaults[i])
      t.At(b[0], y, kValueGreen[0], kValueGreen[1], kValueGreen[2], alpha);
    else
      t.At(b[0], y, 255, 255, 255, alpha);
    t.Print(kPlaceEnding, text);
    y += pitch;
  }
  // Stays null when the selected row was not drawn, and then there is no value to put arrows
  // around.
  if (value_text != nullptr) {
    TextExtent size;
    MeasureTextString(size, t.style, value_text, static_cast<int32_t>(std::strlen(value_text)), CurrentScreenLayout().onlineMeasureWidth);
    PlaceListArrowsAround(arrows, b[0], arrow_y, size.width, CurrentScreenLayout().onlineArrowScale, 4, kOnlineTextSlot);
  } else {
    ReleaseListArrows(arrows);
  }
}

void InitMatchRequest(MatchRequest& request) {
  // The clear stops short of the create byte, which ApplyMatchSettingsToRequest reads after this
  // call.
  for (uint32_t i = 0; i < kMatchRequestCreateByte; ++i) request[i] = 0;
  request[kMatchRequestSlotsByte] = 2;
  for (uint32_t i = 0; i < 6; ++i) {
    request[kMatchRequestValuesOffset + i] = kRequestDefaultValues[i];
    request[kMatchRequestUpperOffset + i] = kRequestDefaultUpper[i];
  }
  if (!live::IsOnlineLogonComplete()) {
    request[kMatchRequestUpperOffset] = 0;
    request[kMatchRequestValuesOffset] = 0;
  }
}

void ApplyMatchSettingsToRequest(const LobbyOptionsPanel& panel, MatchRequest& request) {
  InitMatchRequest(request);
  // Such requests keep the defaults just written and ignore the panel.
  if (request[kMatchRequestStatsTrackedByte] != 0 || request[kMatchRequestQuickByte] != 0) return;
  const auto& s = panel.values;
  if (request[kMatchRequestCreateByte] != 0) {
    if (request[kMatchRequestSearchByte] != 0) return;
    // Clamping also covers wildcards left from search mode: setting 0 at 5 becomes 4.
    for (uint32_t i = 0; i < 6; ++i) request[kMatchRequestValuesOffset + i] = Limited(s[i], kRequestLimits[i]);
    request[kMatchRequestCreateSetting0Byte] = request[kMatchRequestValuesOffset];
    request[kMatchRequestCreateSetting6Byte] = Limited(s[6], kRequestSetting6Limit);
    return;
  }
  // A value within the concrete range narrows both bounds to it; the wildcard keeps the defaults.
  for (uint32_t i = 0; i < 5; ++i) {
    // Setting 2 at 2 gets bounds 2 and 2; at its wildcard 4, above the limit 3, its upper bound
    // stays 3.
    if (s[i] < 0 || s[i] > kRequestLimits[i]) continue;
    request[kMatchRequestUpperOffset + i] = static_cast<uint8_t>(s[i]);
    request[kMatchRequestLowerOffset + i] = static_cast<uint8_t>(s[i]);
  }
  // With no wildcard to leave open, setting 5 is always narrowed to one value. Setting 6 is not
  // passed on to a search.
  request[kMatchRequestUpperOffset + 5] = request[kMatchRequestLowerOffset + 5] = Limited(s[5], kRequestLimits[5]);
}

}  // namespace title::frontend
