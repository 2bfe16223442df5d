// Dialog tasks: the start that measures the message and opens the windows, the update with the
// choice and the confirm, the draw of the message, rows and guide text, the answer; and the save
// notice with its static instance.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "rex/app/app.h"
#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/frontend/widgets/widgets.h"
#include "title/live/live.h"
#include "title/frontend/widgets/widget_values.h"

namespace title::frontend {
namespace {

// Shows a message in a window sized to its text and takes a confirm, optionally after a choice
// between two rows. The start measures the message and opens the box and guide windows, so
// settings must be in place before it. Updates advance both windows until a confirm closes them,
// and the draw puts the texts at positions read from the window parts. The save notice runs the
// same path with an icon and a countdown added, and lives in static storage built on first use.
void InitDialogElement(TextElement& element) {
  InitTextElement(element);
  ApplyTextFont(element, 1);
  SetTextLayoutMode(element, 2);
  SetTextHeight(element, CurrentWidgetTitleValues().dialogTextHeight);
  element.spacingX = CurrentWidgetTitleValues().dialogSpacingX;
  element.spacingY = CurrentWidgetTitleValues().dialogSpacingY;
}

// An alpha of 0..1 as a colour byte (anything outside, or not a number, is clamped).
uint8_t AlphaByte(float alpha) {
  const float a = alpha * 255.0f;
  // The negated test also catches a NaN before the cast; 0.5 gives 127.5, cut to 127.
  if (!(a > 0.0f)) return 0;
  return a >= 255.0f ? 255 : static_cast<uint8_t>(a);
}

void SetPen(TextStyle& style, float x, float y) {
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
}

}  // namespace

// Overwrites the message, choice, answer and size request, so it must run before the caller sets
// them.
void InitDialogTask(DialogTask& dialog) {
  dialog.sizeRequest = 0;
  dialog.choiceOffered = 0;
  dialog.answer = 0;
  dialog.answered = 0;
  dialog.message = nullptr;
  dialog.textMargin = 0.0f;
  dialog.drawSlotBase = kDialogDrawSlotBase;
  dialog.inputSideMode = 2;
  dialog.guideOpen = 1;
  dialog.guideShown = 1;
}

// Makes the dialog a two-row question with the cursor on the given row. Call it before the start,
// which works the choice into the window kind.
void SetDialogAnswer(DialogTask& dialog, int32_t row) {
  dialog.choiceOffered = 1;
  dialog.answer = row;
}

uint32_t StartDialogTask(DialogTask& dialog) {
  TextElement element;
  InitDialogElement(element);
  dialog.textWidth = 0.0f;
  dialog.textHeight = 0.0f;
  // The message area of the box layout gives the wrap width.
  SceneObjectDesc desc;
  InitSceneObjectDesc(&desc);
  desc.itemId = 0;
  desc.trackId = kDialogLayoutTrack;
  desc.startMarkerId = kLayoutStartMarker;
  desc.layoutVideoMode = kWindowLayoutVideoMode;
  AnchorMap parts;
  DrawSceneDescriptorOnce(&desc, &parts);
  // The wrap width runs from part 91 plus the margin to part 92: with x at 300 and 900 and a
  // margin of 20 it is 580. If neither part is found it stays 0, which measures without wrapping.
  if (const auto it = parts.find(92); it != parts.end()) dialog.textWidth = it->second.position.x;
  if (const auto it = parts.find(91); it != parts.end()) dialog.textWidth -= it->second.position.x + dialog.textMargin;
  if (dialog.message != nullptr) {
    TextStyle style;
    InitTextStyle(style);
    style.element = &element;
    TextExtent extent;
    MeasureTextString(extent, style, dialog.message, static_cast<int32_t>(std::strlen(dialog.message)),
                      dialog.textWidth);
    dialog.textHeight = extent.height;
  }
  const float h = CurrentWidgetTitleValues().dialogTextHeight, s = CurrentWidgetTitleValues().dialogSpacingY;
  int32_t size = 2;
  // n lines measure n * h + (n - 1) * s, and the added 1 gives slack for rounding. With limits of
  // 2 and 3, h 20 and s 4, two lines (44 against 45) give size 0, three (68 against 69) size 1 and
  // four size 2.
  if (dialog.textHeight <= std::fma(CurrentWidgetTitleValues().dialogSizeLimitA, h, s) + 1.0f) {
    size = 0;
  } else if (dialog.textHeight <= std::fma(CurrentWidgetTitleValues().dialogSizeLimitB, h, CurrentWidgetTitleValues().dialogSizeLimitA * s) + 1.0f) {
    size = 1;
  }
  // A request of 1 to 3 overrides the measured size; other values leave it.
  if (dialog.sizeRequest >= 1 && dialog.sizeRequest <= 3) size = dialog.sizeRequest - 1;
  // Even classes are plain messages and odd ones questions, so the index runs from 0 to 5: size 2
  // with a choice gives 5.
  dialog.sizeClass = 2 * size + (dialog.choiceOffered != 0 ? 1 : 0);
  InitWindow(dialog.boxWindow);
  SetWindowPriority(dialog.boxWindow, dialog.drawSlotBase);
  OpenWindow(dialog.boxWindow, kDialogWindowKinds[static_cast<size_t>(dialog.sizeClass)]);
  // Initialised even when it is not opened, because the update, draw and reset use this window
  // regardless.
  InitWindow(dialog.guideWindow);
  SetWindowPriority(dialog.guideWindow, dialog.drawSlotBase);
  if (dialog.guideOpen != 0) OpenWindow(dialog.guideWindow, kDialogGuideWindowKind);
  dialog.guideWindow.shown = dialog.guideShown;
  return 1;
}

// Only confirm answers: a dialog has no cancel and no time-out (a question's second row is the
// one that declines, taken with the cursor).
bool UpdateDialogTask(DialogTask& dialog) {
  UpdateWindow(dialog.boxWindow);
  UpdateWindow(dialog.guideWindow);
  bool done = false;
  dialog.guideWindow.shown = dialog.guideShown;
  board::SetActiveSides(static_cast<uint32_t>(dialog.inputSideMode));
  if (dialog.answered != 0) {
    // Once answered, no more input is read, and the dialog is done when the box has finished
    // closing. The guide window is not waited for.
    done = dialog.boxWindow.state == kWindowHidden;
  } else if (IsWindowOpen(dialog.boxWindow)) {
    if (dialog.choiceOffered != 0 && board::StepMenuIndexVertical(&dialog.answer, 1, 0) != 0) {
      PlayCursorSound();  // a move takes the frame: no confirm in it
    } else if (board::FindSidePressingConfirm() >= 0) {
      dialog.answered = 1;
      if (dialog.choiceOffered != 0 && dialog.answer != 0) {
        PlayCancelSound();
      } else {
        board::PlayUiSoundA();
      }
      CloseWindow(dialog.boxWindow);
      CloseWindow(dialog.guideWindow);
    }
  }
  // Every path reaches this line, so the dialog's own side mode covers just the reads above. It
  // sets a fixed 2, not the mode found on entry.
  board::SetActiveSides(2);
  return done;
}

void DrawDialogTask(DialogTask& dialog) {
  TextStyle style;
  InitTextStyle(style);
  TextElement element;
  float p[3] = {0.0f, 0.0f, 0.0f}, q[3] = {0.0f, 0.0f, 0.0f};
  if (IsWindowOpen(dialog.boxWindow) && dialog.message != nullptr) {
    GetWindowPartPosition(dialog.boxWindow, p, 91, true);
    GetWindowPartPosition(dialog.boxWindow, q, 92, false);
    const float left = p[0] + dialog.textMargin;
    InitDialogElement(element);
    style.element = &element;
    style.drawSlot = dialog.drawSlotBase + 2;
    // The left edge and width follow the same parts and margin as the measurement in
    // StartDialogTask; change both together or the wraps may no longer fit the chosen window.
    SetTextPlacement(style, left, p[1], q[0] - left, q[1] - p[1], kWindowLayoutVideoMode);
    style.textColour[0] = style.textColour[1] = style.textColour[2] = 255;
    // The third component of a part's position is used as its alpha.
    style.textColour[3] = AlphaByte(p[2]);
    // Texts are arguments of the title's own formats, never formats themselves.
    FormatText(style, kTextWrap, "%s", dialog.message);
    // The rows sit at other parts than the message, so its box must not apply to them.
    style.boxFlag = 0;
    const bool choice = dialog.choiceOffered != 0;
    GetWindowPartPosition(dialog.boxWindow, p, choice ? 96 : 94, false);
    GetWindowPartPosition(dialog.boxWindow, q, choice ? 97 : 95, false);
    const float x = (p[0] + q[0]) * 0.5f, y = p[1];
    SetPen(style, x, y);
    style.textColour[3] = AlphaByte(p[2]);
    if (choice) {
      // The second row is one text height plus spacing down, the same step the line feed after the
      // first row gives the pen.
      PlaceWindowCursor(dialog.boxWindow, x, dialog.answer == 0 ? y : y + CurrentWidgetTitleValues().dialogTextHeight + CurrentWidgetTitleValues().dialogSpacingY);
      if (const char* row0 = GetMessageText(kDialogChoiceText0)) FormatText(style, kTextCenterOnPen, "%s\n", row0);
      if (const char* row1 = GetMessageText(kDialogChoiceText1)) FormatText(style, kTextCenterOnPen, "%s", row1);
    } else {
      PlaceWindowCursor(dialog.boxWindow, x, y);
      if (const char* button = GetMessageText(kDialogButtonText)) FormatText(style, kTextCenterOnPen, "%s", button);
    }
  }
  if (IsWindowOpen(dialog.guideWindow)) {
    GetWindowPartPosition(dialog.guideWindow, p, 89, true);
    GetWindowPartPosition(dialog.guideWindow, q, 90, false);
    InitDialogElement(element);
    style.element = &element;
    style.drawSlot = dialog.drawSlotBase + 1;
    style.boxFlag = 0;
    // Set here because the message branch, with its placement call, may not have run.
    style.screenMode = kWindowLayoutVideoMode;
    SetPen(style, q[0], p[1]);
    style.textColour[0] = style.textColour[1] = style.textColour[2] = 255;
    style.textColour[3] = AlphaByte(p[2]);
    if (const char* guide = GetMessageText(kDialogGuideText)) FormatText(style, kTextAlignRight, "%s", guide);
  }
}

uint32_t ResetDialogWindows(DialogTask& dialog) {
  ResetWindow(dialog.boxWindow);
  ResetWindow(dialog.guideWindow);
  return 1;
}

// Gives -1 until the dialog is answered and its task has left the list, so a caller sees the row
// only after the closing is over. A confirmed message without a choice gives the initial 0.
int32_t GetDialogAnswer(const DialogTask& dialog) {
  if (dialog.answered == 0 || base::IsTaskListed(dialog) != 0) return -1;
  return dialog.answer;
}

// Gives the midpoint of parts 91 and 92 in x and y; out[2] stays that of part 91. Use out only on
// true, since a failure at part 92 comes after out was written.
bool GetDialogTextCentre(DialogTask& dialog, float out[3]) {
  if (!IsWindowOpen(dialog.boxWindow)) return false;
  if (!GetWindowPartPosition(dialog.boxWindow, out, 91, true)) return false;
  float t[3] = {0.0f, 0.0f, 0.0f};
  if (!GetWindowPartPosition(dialog.boxWindow, t, 92, false)) return false;
  out[0] = out[0] + (t[0] - out[0]) * 0.5f;
  out[1] = out[1] + (t[1] - out[1]) * 0.5f;
  return true;
}

uint8_t DialogTask::OnStart() { return static_cast<uint8_t>(StartDialogTask(*this)); }
uint8_t DialogTask::OnUpdate() { return UpdateDialogTask(*this) ? 1 : 0; }
uint8_t DialogTask::OnEnd() { return static_cast<uint8_t>(ResetDialogWindows(*this)); }
void DialogTask::OnDraw() { DrawDialogTask(*this); }

void ConstructDialogTask(DialogTask* dialog) { ::new (static_cast<void*>(dialog)) DialogTask(); }

// Bit 0 of the flags also frees the memory; objects in static storage must pass 0.
DialogTask* DestroyDialogTask(DialogTask* dialog, uint32_t flags) {
  dialog->~DialogTask();
  if ((flags & 1) != 0) memory::OperatorDelete(memory::GuestAddressOf(dialog));
  return dialog;
}

// --- the save notice ------------------------------------------------------------------------------------

uint8_t SaveNoticeDialog::OnStart() {
  InitDialogTask(*this);
  message = GetMessageText(kSaveNoticeText);
  inputSideMode = 0;
  drawSlotBase = kDialogDrawSlotBase;
  // Request 3 skips the measured size; without a choice it gives class 4.
  sizeRequest = 3;
  textMargin = CurrentWidgetTitleValues().saveNoticeMargin;
  CreateStatusIconB(icon);
  // Hidden until an update finds the box open and can centre the icon on its text area.
  SetHeldSceneObjectVisible(icon, 0);
  countdown = kSaveNoticeCountdown;
  return static_cast<uint8_t>(StartDialogTask(*this));
}

uint8_t SaveNoticeDialog::OnUpdate() {
  float c[3] = {0.0f, 0.0f, 0.0f};
  if (GetDialogTextCentre(*this, c)) {
    SetHeldSceneObjectPosition(icon, c[0] - CurrentWidgetTitleValues().saveNoticeIconOffsetX, c[1] - CurrentWidgetTitleValues().saveNoticeIconOffsetY);
    SetHeldSceneObjectVisible(icon, 1);
  } else {
    SetHeldSceneObjectVisible(icon, 0);
  }
  // The countdown runs while an invite is pending, pauses while the system UI is visible and
  // refills when no invite is left. From 3, the third counted update returns 1 without closing the
  // windows, which OnEnd then resets.
  if (live::HasPendingInviteFor(-1)) {
    if (live::IsSystemUiVisible() == 0) --countdown;
    if (countdown <= 0) return 1;
  } else {
    countdown = kSaveNoticeCountdown;
  }
  return UpdateDialogTask(*this) ? 1 : 0;
}

uint8_t SaveNoticeDialog::OnEnd() { return static_cast<uint8_t>(EndSaveNoticeDialog(*this)); }

uint32_t EndSaveNoticeDialog(SaveNoticeDialog& dialog) {
  ReleaseHeldSceneObject(dialog.icon);
  ResetDialogWindows(dialog);
  return 1;
}

namespace {
// Raw storage keeps the notice from being built or destroyed by static initialisation; the pointer
// below tells whether an object lives in it.
alignas(SaveNoticeDialog) constinit unsigned char g_notice_storage[sizeof(SaveNoticeDialog)] = {};
constinit SaveNoticeDialog* g_notice = nullptr;
}  // namespace

void ConstructSaveNoticeDialog() {
  // A second construction would overwrite the live object and register the exit function again.
  if (g_notice != nullptr) return;
  // The dialog base is built first (ConstructDialogTask's part), then the notice's own fields.
  g_notice = ::new (static_cast<void*>(g_notice_storage)) SaveNoticeDialog();
  g_notice->countdown = 0;
  g_notice->icon.handle = 0;
  SetNoticeDialogSlot(g_notice);
  rex::app::RegisterExitFunction(DestroySaveNoticeDialog);
}

void DestroySaveNoticeDialog() {
  if (g_notice == nullptr) return;
  // The slot is cleared only while it still points at this notice, so another dialog placed there
  // stays.
  if (NoticeDialogTaskObject() == g_notice) SetNoticeDialogSlot(nullptr);
  DestroyDialogTask(g_notice, 0);
  // Back to null, so a second destroy does nothing and a later get builds the notice anew.
  g_notice = nullptr;
}

SaveNoticeDialog& GetSaveNoticeDialogObject() {
  if (g_notice == nullptr) ConstructSaveNoticeDialog();
  return *g_notice;
}

base::Task& GetSaveNoticeDialog() { return GetSaveNoticeDialogObject(); }

}  // namespace title::frontend
