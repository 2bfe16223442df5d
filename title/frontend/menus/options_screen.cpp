// The options: music and effects volumes, screen mode, display level and the auto-save flag, one
// row each. The first four apply while the player moves them; the end writes all five back and
// saves when any differs from what the screen started with.
#include <algorithm>

#include "title/board/board.h"
#include "title/frontend/menus/menus.h"
#include "title/live/live.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/menus/upper_services.h"

namespace title::frontend {

namespace {

// The screen works on `s.values`, one entry per row indexed by these constants, while `s.column`
// carries the value of the row under the cursor. The start fills the values from live settings; a
// row change loads the column from them, and a column change stores it back and applies it.
// Confirm only begins the closing, and the update reports done once the panel and windows have
// finished. The end step then compares the values with the live settings, writes them back and
// decides whether to save.
constexpr size_t kMusicRow = 0, kEffectsRow = 1, kScreenModeRow = 2, kDisplayLevelRow = 3, kAutoSaveRow = 4;

// The limit is the highest allowed value, itself included. The row is used as an index unchecked,
// so callers pass only 0 to kOptionRows - 1.
int32_t Limit(int32_t row) { return CurrentScreenTitleValues().optionLimits[static_cast<size_t>(row)]; }

void RefreshArrows(OptionsScreen& s, int32_t row, int32_t value) {
  SetListArrowEnabled(s.arrows, -1, value > 0 ? 1 : 0);
  SetListArrowEnabled(s.arrows, 1, value < Limit(row) ? 1 : 0);
}

bool IsOptionRow(int32_t row) { return row >= 0 && row < kOptionRows; }

}  // namespace

uint8_t OptionsScreen::OnStart() { return StartOptionsTask(*this); }
uint8_t OptionsScreen::OnUpdate() { return UpdateOptionsScreen(*this); }
uint8_t OptionsScreen::OnEnd() { return EndOptionsTask(*this); }
void OptionsScreen::OnDraw() { DrawOptionsScreen(*this); }
uint8_t OptionsScreen::OnRowChanged(int32_t direction) { return OnOptionsRow(*this, direction); }
uint8_t OptionsScreen::OnColumnChanged(int32_t direction) { return ChangeOptionsScreenValue(*this, direction); }
void OptionsScreen::OnConfirm(int32_t side) { OnOptionsDecide(*this, side); }

uint8_t StartOptionsTask(OptionsScreen& s) {
  const uint8_t framed = CurrentFlowMode() == kOptionsUnframedFlowMode ? 0 : 1;
  SetPanelLine1Flags(s, framed);
  SetPanelLine2Flags(s, framed);
  InitMenuPanel(s);
  s.row = 0;
  int32_t kind = kOptionsWindowKind;
  s.lastRow = kOptionsLastRow;
  // Mode 1 stops the cursor at an earlier row, but the rows beyond it are still loaded below and
  // written back at the end.
  if (s.mode == 1) {
    s.lastRow = kOptionsOverGameLastRow;
    kind = kOptionsOverGameWindowKind;
  }
  s.rowWrap = 0;
  s.columnWrap = 0;
  s.lastColumn = Limit(s.row);

  const live::VolumeSettings volumes = live::GetVolumeSettings().Copy();
  const live::StoredOptionsView display = live::GetStoredOptions();
  // The order must match the row constants, because every later access goes by them.
  s.values = {volumes.music, volumes.effects, display.Word(0), display.Word(1), live::GetAutoSaveSetting().Value()};
  // A value read from a save outside its row's range is taken at the nearest end.
  for (int32_t r = 0; r < kOptionRows; ++r) {
    auto& v = s.values[static_cast<size_t>(r)];
    // With a limit of 10, a stored 99 becomes 10 and a stored -7 becomes 0.
    v = std::clamp(v, 0, Limit(r));
  }
  s.defaults = kOptionDefaults;
  // The start volumes are kept as read, before the clamp, so a volume the clamp altered counts as
  // a change at the end.
  s.startEffects = volumes.effects;
  s.startMusic = volumes.music;
  s.column = s.values[static_cast<size_t>(s.row)];
  s.rowDisabled.fill(0);
  InitListArrowsEx(s.arrows);
  RefreshArrows(s, s.row, s.column);
  InitWindow(s.firstWindow);
  InitWindow(s.listWindow);
  SetWindowPriority(s.listWindow, kOptionsWindowPriority);
  OpenWindow(s.listWindow, kind);
  s.closing = 0;
  return 1;
}

uint8_t UpdateOptionsScreen(OptionsScreen& s) {
  UpdateWindow(s.firstWindow);
  UpdateWindow(s.listWindow);
  board::SetActiveSides(static_cast<uint32_t>(s.side));
  SetPanelLine1Text(s, kNoTextId);
  SetPanelLine2Text(s, kNoTextId);
  const uint8_t done = !IsMenuPanelBusy(s) && IsWindowHidden(s.firstWindow) && IsWindowHidden(s.listWindow) ? 1 : 0;
  if (s.closing == 0) {
    UpdateMenuPanel(s);
    if (IsOptionRow(s.row)) SetPanelLine1Text(s, kOptionHelpTexts[static_cast<size_t>(s.row)]);
    if (live::IsSaveDataTaskIdle() != 0) SetPanelLine2Text(s, kItemConfirmGuideText);
  }
  board::SetActiveSides(2);
  return done;
}

uint8_t OnOptionsRow(OptionsScreen& s, int32_t direction) {
  (void)direction;
  if (IsOptionRow(s.row)) {
    if (s.rowDisabled[static_cast<size_t>(s.row)] != 0) return 0;
    // Without this the column would still hold the previous row's value, and the next press would
    // write that into this row.
    s.column = s.values[static_cast<size_t>(s.row)];
    RefreshArrows(s, s.row, s.column);
    s.columnWrap = 0;
    s.lastColumn = Limit(s.row);
  } else {
    s.lastColumn = 0;
    s.columnWrap = 0;
  }
  PlayCursorSound();
  return 1;
}

// The caller has already moved `s.column`; `direction` serves only the arrows.
uint8_t ChangeOptionsScreenValue(OptionsScreen& s, int32_t direction) {
  if (!IsOptionRow(s.row)) return 0;
  const auto row = static_cast<size_t>(s.row);
  s.values[row] = std::clamp(s.column, 0, Limit(s.row));
  switch (row) {
    case kMusicRow:
    case kEffectsRow: {
      // Both volumes live in one setting, so moving either writes the pair.
      live::VolumeSettings pair = live::GetVolumeSettings().Copy();
      pair.music = s.values[kMusicRow];
      pair.effects = s.values[kEffectsRow];
      live::SetVolumeSettings(pair);
      break;
    }
    case kScreenModeRow:
      live::ApplyScreenModeOption(s.values[kScreenModeRow]);
      break;
    case kDisplayLevelRow:
      live::ApplyDisplayFactorOption(s.values[kDisplayLevelRow]);
      break;
    // The auto-save row has no immediate effect; its value waits in `s.values` for EndOptionsTask.
    default:
      break;
  }
  RefreshArrows(s, s.row, s.values[row]);
  SetListArrowsDirection(s.arrows, direction);
  PlayCursorSound();
  return 1;
}

void OnOptionsDecide(OptionsScreen& s, int32_t side) {
  (void)side;
  // Confirm is ignored, without a sound, while a save task is running.
  if (live::IsSaveDataTaskIdle() == 0) return;
  PlayDecideSound(s);
  EndPanelLineTasks(s);
  CloseWindow(s.firstWindow);
  CloseWindow(s.listWindow);
  ReleaseListArrows(s.arrows);
  s.closing = 1;
}

uint8_t EndOptionsTask(OptionsScreen& s) {
  live::StoredOptions display = live::GetStoredOptions().Copy();
  live::VolumeSettings volumes = live::GetVolumeSettings().Copy();
  int32_t auto_save = live::GetAutoSaveSetting().Value();
  bool changed = false;
  auto take = [&changed](int32_t& stored, int32_t value) {
    if (stored != value) {
      stored = value;
      changed = true;
    }
  };
  // If music went from 5 to 6, the live setting already holds 6 and no difference shows here; the
  // comparison with the start value 5 finds it.
  take(volumes.music, s.values[kMusicRow]);
  take(volumes.effects, s.values[kEffectsRow]);
  take(display[0], s.values[kScreenModeRow]);
  take(display[1], s.values[kDisplayLevelRow]);
  take(auto_save, s.values[kAutoSaveRow]);
  // The volumes were written while the player moved them, so only the start values tell a change.
  if (s.values[kMusicRow] != s.startMusic || s.values[kEffectsRow] != s.startEffects) changed = true;
  live::SetStoredOptions(display);
  live::SetVolumeSettings(volumes);
  live::SetAutoSaveSetting(&auto_save);
  if (changed) {
    // Only mode 0 requests the save itself; other modes just set the hub byte.
    if (s.mode == 0) {
      live::RequestSlotSave(1, board::GetSidePadIndex(static_cast<uint32_t>(s.side)));
    } else {
      SetHubByte(1);
    }
  }
  ResetPanelLines(s);
  ResetWindow(s.firstWindow);
  ResetWindow(s.listWindow);
  ReleaseListArrows(s.arrows);
  return 1;
}

void DrawOptionsScreen(OptionsScreen& s) {
  ItemScreenText t;
  if (!IsWindowOpen(s.listWindow)) return;
  t.Title(s.listWindow, kOptionsTitleText);
  ItemPart a, b;
  t.Query(s.listWindow, kOptionsRowPart, a, false);
  t.Query(s.listWindow, kOptionsValuePart, b, false);
  t.Body();
  const uint8_t alpha = PartAlpha(a.opacity);
  float y = a.y;
  // The bound keeps the row inside the per-row arrays even if lastRow is larger.
  const int32_t last = std::min(s.lastRow, kOptionRows - 1);
  for (int32_t r = 0; r <= last; ++r) {
    const auto row = static_cast<size_t>(r);
    // Skipping before `y` advances lets the next row move up into the gap.
    if (s.rowDisabled[row] != 0) continue;
    const int32_t label_id = kOptionLabelTexts[row];
    // Value texts follow their label's id: label 451 with value 3 gives 455. The sum is 64-bit so
    // that a huge value cannot overflow.
    const char* value = ComputedTextOrEmpty(int64_t{label_id} + s.values[row] + 1);
    if (r == s.row) t.Cursor(s.listWindow, a.x, y, value, b.x, kArrowAnchorRight);
    const uint8_t* colour = s.values[row] == s.defaults[row] ? kOptionDefaultGreen : kItemValueWhite;
    t.Row(a.x, b.x, y, MessageTextOrEmpty(label_id), value, colour, alpha);
    y += t.RowStep();
  }
  t.Arrows(s.arrows);
}

}  // namespace title::frontend
