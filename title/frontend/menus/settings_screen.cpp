// The button configuration: row 0 chooses one of six presets, rows 1 to 8 the action of each of
// the eight configurable buttons under that preset. Each preset keeps its own choices while the
// screen runs; the end stores the preset shown last for the side and saves when it changed.
#include <algorithm>
#include <new>

#include "title/board/board.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/menus.h"
#include "title/live/live.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/menus/upper_services.h"

namespace title::frontend {

namespace {

// One SettingsScreen object, built in this static storage, is run as a task whose slots forward to
// the free functions below. The start turns the side's stored button codes into indices of the
// action table, the row and column handlers edit those indices, and the end turns the shown
// preset's indices back into codes. The row handler loads s.column from the preset or a choice,
// and the column handler writes it back there. Confirm and cancel only begin the closing; the
// update reports the end once the panel is idle and both windows are hidden.
alignas(SettingsScreen) unsigned char g_screen_storage[sizeof(SettingsScreen)];
// Null when the storage holds no object. Construct and destroy both test it, so a repeated call
// does nothing.
SettingsScreen* g_screen = nullptr;

// An arrow is on only where another preset lies in that direction: at preset 0 the -1 arrow is
// off, at the last preset the +1 arrow.
void RefreshPresetArrows(SettingsScreen& s) {
  SetListArrowEnabled(s.arrows, -1, s.preset > 0 ? 1 : 0);
  SetListArrowEnabled(s.arrows, 1, s.preset < kSettingsLastPreset ? 1 : 0);
}

// Begins the closing without ending the task, because the windows need further updates until they
// are hidden. Setting closing stops the update from running the menu panel or reading the
// sub-view's button meanwhile.
void CloseSettings(SettingsScreen& s) {
  EndPanelLineTasks(s);
  CloseWindow(s.listWindow);
  CloseWindow(s.subViewWindow);
  ReleaseListArrows(s.arrows);
  s.closing = 1;
}

// Keeps a choice usable as an index of the action codes and names: -1 becomes 0, and 9 becomes the
// last choice.
int32_t ClampChoice(int32_t choice) { return std::clamp(choice, 0, kSettingsLastChoice); }

}  // namespace

// Finds each code's position in the action table; a code equal to actionCodes[6] gives choice 6.
// If a code occurs twice the first position counts, and an unknown code gives 0, so the result is
// a valid index for a table that is not empty. The caller must supply kSettingsButtons codes.
void ConvertCodesToChoices(std::array<int32_t, kSettingsButtons>& out, const uint16_t* codes) {
  for (size_t k = 0; k < kSettingsButtons; ++k) {
    const auto& table = CurrentScreenTitleValues().actionCodes;
    const auto* at = std::find(table.begin(), table.end(), codes[k]);
    out[k] = at != table.end() ? static_cast<int32_t>(at - table.begin()) : 0;
  }
}

// --- slots ----------------------------------------------------------------------------------------

uint8_t SettingsScreen::OnStart() { return StartSettingsTask(*this); }
uint8_t SettingsScreen::OnUpdate() { return UpdateSettingsScreen(*this); }
uint8_t SettingsScreen::OnEnd() { return EndSettingsScreen(*this); }
void SettingsScreen::OnDraw() { DrawSettingsScreen(*this); }
uint8_t SettingsScreen::OnRowChanged(int32_t direction) { return OnSettingsRow(*this, direction); }
uint8_t SettingsScreen::OnColumnChanged(int32_t direction) { return OnSettingsColumn(*this, direction); }
void SettingsScreen::OnConfirm(int32_t side) { ConfirmSettingsScreen(*this, side); }
// Cancel leaves as confirm does (the end stores what was set), with the cancel sound and under
// the same save-data rule.
void SettingsScreen::OnCancel(int32_t side) {
  (void)side;
  // During a save-data task the press is dropped before the sound, so the screen neither reacts
  // nor closes.
  if (live::IsSaveDataTaskIdle() == 0) return;
  PlayCancelSound();
  CloseSettings(*this);
}

uint8_t StartSettingsTask(SettingsScreen& s) {
  const int32_t flow_mode = CurrentFlowMode();
  SetPanelLine1Flags(s, 0);
  SetPanelLine2Flags(s, flow_mode == kSettingsUnframedFlowModeA || flow_mode == kSettingsUnframedFlowModeB ? 0 : 1);
  InitMenuPanel(s);
  s.row = 0;
  s.lastRow = kSettingsLastRow;
  s.rowWrap = 0;

  const live::SideButtonSettings record = live::GetSideButtonSettings(s.side);
  // A preset read from a save outside 0..5 would index past the choice table.
  s.preset = std::clamp(record.preset, 0, kSettingsLastPreset);
  // Only the stored preset takes its codes from the record; the others start from the board's
  // defaults. With preset 2 stored, choices[2] comes from the record and the other five from
  // ApplyButtonPreset, so edits made to them in an earlier run are not carried over.
  for (int32_t c = 0; c < kSettingsPresets; ++c) {
    uint16_t defaults[kSettingsButtons] = {};
    const uint16_t* source = record.codes;
    if (c != s.preset) {
      board::ApplyButtonPreset(defaults, c);
      source = defaults;
    }
    ConvertCodesToChoices(s.choices[static_cast<size_t>(c)], source);
  }

  // The screen opens on row 0, so the column gets the same limits and value that OnSettingsRow
  // gives that row.
  s.columnWrap = 0;
  s.lastColumn = kSettingsLastPreset;
  s.column = s.preset;
  s.rowDisabled.fill(0);
  InitListArrowsEx(s.arrows);
  RefreshPresetArrows(s);
  InitWindow(s.listWindow);
  SetWindowPriority(s.listWindow, kSettingsWindowPriority);
  OpenWindow(s.listWindow, kSettingsWindowKind);
  // This window is prepared but stays unopened. It must be initialised all the same, since the
  // update runs both windows and waits for both to be hidden.
  InitWindow(s.subViewWindow);
  SetWindowPriority(s.subViewWindow, kSettingsWindowPriority);
  s.subView = 0;
  s.changed = 0;
  s.closing = 0;
  // A marker left from an earlier start is released before its handle is overwritten; otherwise
  // nothing could release it any more.
  if (s.presetMarker != 0) ReleaseSceneObject(s.presetMarker);
  s.presetMarker = 0;
  SceneObjectDesc desc;
  InitSceneObjectDescC(&desc, kPresetMarkerItem, kPresetMarkerTrack, 0xFFFFFFFFu, 0xFFFFFFFFu, kPresetMarkerFlags,
                       kPresetMarkerSlot);
  s.presetMarker = CreateSceneObject(&desc);
  // Stays hidden until a draw on row 0 has given it a position.
  SetSceneObjectHidden(s.presetMarker, true);
  return 1;
}

uint8_t UpdateSettingsScreen(SettingsScreen& s) {
  UpdateWindow(s.listWindow);
  UpdateWindow(s.subViewWindow);
  // Limits the button queries to this screen's side. The board keeps this setting, so it is put
  // back to 2 before returning.
  board::SetActiveSides(static_cast<uint32_t>(s.side));
  SetPanelLine1Text(s, kNoTextId);
  SetPanelLine2Text(s, kNoTextId);
  // Taken before the input is handled, so a closing begun in this update can be reported by the
  // next one at the earliest.
  const uint8_t done = !IsMenuPanelBusy(s) && IsWindowHidden(s.listWindow) && IsWindowHidden(s.subViewWindow) ? 1 : 0;
  if (s.closing == 0) {
    if (s.subView == 0) {
      UpdateMenuPanel(s);
      if (live::IsSaveDataTaskIdle() != 0) SetPanelLine2Text(s, kItemConfirmGuideText);
    } else if (board::FindSidePressingButtons(kSettingsSubViewClose, 0) >= 0) {
      board::PlayUiSoundA();
      CloseWindow(s.subViewWindow);
      OpenWindow(s.listWindow, kSettingsWindowKind);
      s.subView = 0;
    }
  }
  board::SetActiveSides(2);
  // Hidden on each update and shown again by the draw on row 0, so the marker vanishes by itself
  // when the row changes or the window closes.
  SetSceneObjectHidden(s.presetMarker, true);
  return done;
}

// Stores nothing itself: the choices stay in the screen until EndSettingsScreen writes them.
void ConfirmSettingsScreen(SettingsScreen& s, int32_t side) {
  (void)side;
  if (live::IsSaveDataTaskIdle() == 0) return;
  PlayDecideSound(s);
  CloseSettings(s);
}

// Writes back only the row of choices belonging to the shown preset. With preset 1 and
// choices[1][0] equal to 3, codes[0] becomes actionCodes[3]; edits under the other presets are
// dropped.
uint8_t EndSettingsScreen(SettingsScreen& s) {
  live::SideButtonSettings record = live::GetSideButtonSettings(s.side);
  const int32_t preset = std::clamp(s.preset, 0, kSettingsLastPreset);
  record.preset = preset;
  for (size_t k = 0; k < kSettingsButtons; ++k)
    record.codes[k] = CurrentScreenTitleValues().actionCodes[static_cast<size_t>(ClampChoice(s.choices[static_cast<size_t>(preset)][k]))];
  // The update call tells whether the record counts as changed. Mode 0 then requests the save for
  // the pad driving this side, while the other modes only set the hub's byte.
  if (live::UpdateSideButtonSettings(s.side, &record)) s.changed = 1;
  if (s.changed != 0) {
    if (s.mode == 0) {
      live::RequestSlotSave(1, board::GetSidePadIndex(static_cast<uint32_t>(s.side)));
    } else {
      SetHubByte(1);
    }
  }
  ResetPanelLines(s);
  ResetWindow(s.listWindow);
  ResetWindow(s.subViewWindow);
  ReleaseListArrows(s.arrows);
  if (s.presetMarker != 0) {
    ReleaseSceneObject(s.presetMarker);
    // Cleared so that the next start does not release the same handle again.
    s.presetMarker = 0;
  }
  return 1;
}

// Called with s.row already moved. A disabled row is refused with 0 before the column, arrows or
// sound are touched. Otherwise the column is reloaded for the new row: under preset 1, row 3 loads
// choices[1][2].
uint8_t OnSettingsRow(SettingsScreen& s, int32_t direction) {
  if (s.row >= 0 && s.row < kSettingsRows && s.rowDisabled[static_cast<size_t>(s.row)] != 0) return 0;
  if (s.row == 0) {
    s.column = s.preset;
    RefreshPresetArrows(s);
    s.columnWrap = 0;
    s.lastColumn = kSettingsLastPreset;
  } else if (s.row >= 1 && s.row <= kSettingsLastRow) {
    s.column = s.choices[static_cast<size_t>(s.preset)][static_cast<size_t>(s.row - 1)];
    SetListArrowEnabled(s.arrows, -1, 1);
    SetListArrowEnabled(s.arrows, 1, 1);
    // Choices go round from the last to the first, so both arrows stay on, unlike on the preset
    // row.
    s.columnWrap = 1;
    s.lastColumn = kSettingsLastChoice;
  } else {
    s.lastColumn = 0;
    s.columnWrap = 0;
  }
  (void)direction;
  PlayCursorSound();
  return 1;
}

// Called with s.column already moved. On row 0 it only switches the preset and leaves the choices
// alone; under preset 4, row 2 writes choices[4][1].
uint8_t OnSettingsColumn(SettingsScreen& s, int32_t direction) {
  if (s.row == 0) {
    s.preset = std::clamp(s.column, 0, kSettingsLastPreset);
    RefreshPresetArrows(s);
  } else if (s.row >= 1 && s.row <= kSettingsLastRow) {
    s.choices[static_cast<size_t>(s.preset)][static_cast<size_t>(s.row - 1)] = ClampChoice(s.column);
  } else {
    return 0;
  }
  SetListArrowsDirection(s.arrows, direction);
  PlayCursorSound();
  return 1;
}

void DrawSettingsScreen(SettingsScreen& s) {
  ItemScreenText t;
  // Nothing is drawn while the window is opening or closing.
  if (!IsWindowOpen(s.listWindow)) return;
  t.Title(s.listWindow, kSettingsTitleText);
  ItemPart p, q;
  t.Query(s.listWindow, kSettingsCaptionPartA, p, false);
  t.Query(s.listWindow, kSettingsCaptionPartB, q, false);
  t.Body();
  t.Text(p.x, p.y, kTextCenterOnPen | kTextMiddleOnPen, MessageTextOrEmpty(kSettingsCaptionTextA), kItemValueWhite,
         PartAlpha(p.opacity));
  t.Text(q.x, q.y, kTextCenterOnPen | kTextMiddleOnPen, MessageTextOrEmpty(kSettingsCaptionTextB), kItemValueWhite,
         PartAlpha(q.opacity));
  ItemPart a, b, c, d;
  t.Query(s.listWindow, kSettingsRowPart, a, false);
  t.Query(s.listWindow, kSettingsValuePart, b, false);
  t.Query(s.listWindow, kSettingsMarkerPart, c, false);
  t.Query(s.listWindow, kSettingsPresetPart, d, false);
  const int32_t preset = std::clamp(s.preset, 0, kSettingsLastPreset);
  const auto& choices = s.choices[static_cast<size_t>(preset)];
  for (int32_t r = 0; r <= kSettingsLastRow; ++r) {
    const float opacity = s.rowDisabled[static_cast<size_t>(r)] != 0 ? a.opacity * CurrentScreenLayout().settingsDisabledFactor : a.opacity;
    const uint8_t alpha = PartAlpha(opacity);
    if (r == 0) {
      const char* name = MessageTextOrEmpty(kSettingsPresetNameBase + preset);
      if (s.row == 0) {
        // The marker takes its x from its own part but its y from the preset name's part, so it
        // follows the name's height.
        const base::Vector3 at = {c.x, d.y, 1.0f};
        SetSceneObjectPosition(s.presetMarker, &at);
        SetSceneObjectHidden(s.presetMarker, false);
        t.KeepArrowText(name, d.x, d.y + t.element.charHeight * CurrentScreenLayout().itemHalf, kArrowAnchorCentre);
      }
      t.Text(d.x, d.y, kTextCenterOnPen, name, kItemValueWhite, alpha);
      continue;
    }
    // Button rows count from the row part, apart from the preset row: r = 1 lies at a.y and r = 8
    // seven steps below.
    const float y = a.y + static_cast<float>(r - 1) * t.RowStep();
    const char* value =
        MessageTextOrEmpty(kSettingsActionNames[static_cast<size_t>(ClampChoice(choices[static_cast<size_t>(r - 1)]))]);
    const char* label = MessageTextOrEmpty(kSettingsButtonLabels[static_cast<size_t>(r - 1)]);
    // The value is passed along because the arrows are placed by the width of its text.
    if (r == s.row) t.Cursor(s.listWindow, a.x, y, value, b.x, kArrowAnchorRight);
    t.Row(a.x, b.x, y, label, value, kItemValueWhite, alpha);
  }
  t.Arrows(s.arrows);
}

// --- the stand-alone screen -----------------------------------------------------------------------

SettingsScreen* SettingsScreenObject() { return g_screen; }

// Placement new uses the static storage, so no heap memory is needed. SettingsScreenObject returns
// null until this has run.
void ConstructSettingsScreen() {
  if (g_screen != nullptr) return;
  g_screen = ::new (static_cast<void*>(g_screen_storage)) SettingsScreen();
  InitListArrows(g_screen->arrows);
  InitListArrowsEx(g_screen->arrows);
}

void DestroySettingsScreen() {
  if (g_screen == nullptr) return;
  // Called by hand because the object was made with placement new; delete must not be used on this
  // storage.
  g_screen->~SettingsScreen();
  g_screen = nullptr;
}

}  // namespace title::frontend
