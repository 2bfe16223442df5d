// Menu panels: the lines' start and end, the per-frame input step with its reactions, the texts.
#include "rex/base/log.h"
#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

using StepFunction = uint8_t (*)(int32_t*, int32_t, uint8_t);

// One axis of the input step: steps the index with the pads and asks the reaction, stepping on
// from a rejected index in the same direction until one is accepted, the stepping stops, or it
// comes back to where it started (then the old index returns). True when an index was accepted.
bool StepAxis(MenuPanel& panel, int32_t& index, int32_t last, uint8_t wrap, StepFunction step, uint32_t backward,
              uint8_t (MenuPanel::*react)(int32_t)) {
  if (last <= 0) return false;
  const int32_t old = index;
  // Each step visits another index of 0..last, so last + 1 steps come back to the start.
  for (int32_t steps = 0; steps <= last + 1; ++steps) {
    // With last 2, wrapping on, a start at 0 and rows 1 and 2 rejected, the index goes 1, 2, 0;
    // meeting the start ends the search with false, and the caller goes on to the other inputs.
    if (step(&index, last, wrap) == 0 || index == old) {
      index = old;
      return false;
    }
    // Taken from the held buttons, not from comparing indices: a forward wrap from 2 to 0 still
    // gives 1.
    const int32_t direction = board::FindSideHoldingButtons(backward) >= 0 ? -1 : 1;
    if ((panel.*react)(direction) != 0) return true;
  }
  rex::log::Warning(kFrontendLog, "menu panel \"{}\": no index of 0..{} was accepted or left; the old one stays",
                    panel.name, last);
  index = old;
  return false;
}

// Bit 0 of show decides, so 2 hides the line. The frame's scene object follows at the next
// UpdateWindow, which applies window.shown.
void SetLineShown(TextLineTask& line, uint8_t show) {
  const bool on = (show & 1) != 0;
  line.flags = static_cast<uint8_t>(on ? line.flags | kLineShown : line.flags & ~kLineShown);
  line.window.shown = on ? 1 : 0;
}

void StartLine(TextLineTask& line, uint8_t window_mode, int32_t slot, const char* name) {
  line.flags = static_cast<uint8_t>((window_mode & 1) != 0 ? line.flags | kLineFramed : line.flags & ~kLineFramed);
  line.drawSlot = slot;
  base::StartTask(line, name);
}

}  // namespace

uint32_t InitMenuPanel(MenuPanel& panel) {
  for (TextLineTask* line : {static_cast<TextLineTask*>(&panel.line1), static_cast<TextLineTask*>(&panel.line2)}) {
    line->drawSlot = kLineDrawSlot;
    line->flags = kLineShown | kLineFramed;
    line->text = nullptr;
  }
  StartPanelLineTasks(panel);
  // StepAxis refuses an axis whose last index is 0, so a screen must set its last indices after
  // this call. Text ids, row and column keep the values they had before the start.
  panel.lastRow = 0;
  panel.lastColumn = 0;
  panel.decided = 0;
  panel.skipInputOnce = 1;
  return 1;
}

// The stored window modes and draw slots reach the lines here, replacing the defaults from
// InitMenuPanel; a change made through their setters waits for the next call.
void StartPanelLineTasks(MenuPanel& panel) {
  StartLine(panel.line1, panel.line1WindowMode, panel.line1DrawSlot, kPanelLine1TaskName);
  StartLine(panel.line2, panel.line2WindowMode, panel.line2DrawSlot, kPanelLine2TaskName);
}

// An accepted row move hides column, cancel and confirm, and cancel wins over confirm. Rejected
// moves fall through, so a confirm pressed in the same frame still counts.
int32_t UpdateMenuPanel(MenuPanel& panel) {
  if (panel.skipInputOnce != 0) {
    panel.skipInputOnce = 0;
  } else if (StepAxis(panel, panel.row, panel.lastRow, panel.rowWrap, board::StepMenuIndexVertical,
                      kBackwardVerticalButtons, &MenuPanel::OnRowChanged)) {
  } else if (StepAxis(panel, panel.column, panel.lastColumn, panel.columnWrap, board::StepMenuIndexHorizontal,
                      kBackwardHorizontalButtons, &MenuPanel::OnColumnChanged)) {
  } else if (const int32_t side = board::FindSidePressingCancel(); side >= 0) {
    panel.OnCancel(side);
  } else if (const int32_t confirm = board::FindSidePressingConfirm(); confirm >= 0) {
    panel.OnConfirm(confirm);
  }
  // Looked up again in each update, so a text replaced behind its id shows. With kNoTextId the
  // pointer stays as it was.
  if (panel.line1TextId != kNoTextId) panel.line1.text = GetMessageText(panel.line1TextId);
  if (panel.line2TextId != kNoTextId) panel.line2.text = GetMessageText(panel.line2TextId);
  return 0;
}

void SetPanelLine1Text(MenuPanel& panel, int32_t id) {
  panel.line1TextId = id;
  panel.line1.text = GetMessageText(id);
}

void SetPanelLine2Text(MenuPanel& panel, int32_t id) {
  panel.line2TextId = id;
  panel.line2.text = GetMessageText(id);
}

void SetPanelLine1Flags(MenuPanel& panel, uint8_t window_mode) { panel.line1WindowMode = window_mode; }
void SetPanelLine2Flags(MenuPanel& panel, uint8_t window_mode) { panel.line2WindowMode = window_mode; }
void SetPanelLine1DrawSlot(MenuPanel& panel, int32_t slot) { panel.line1DrawSlot = slot; }
void ShowPanelLine1(MenuPanel& panel, uint8_t show) { SetLineShown(panel.line1, show); }
void ShowPanelLine2(MenuPanel& panel, uint8_t show) { SetLineShown(panel.line2, show); }

// Cuts the lines off without a closing phase and forgets their text ids, so the next start needs
// them set again. EndPanelLineTasks instead lets an open frame close and keeps the ids; poll
// IsMenuPanelBusy until it returns 0.
uint32_t ResetPanelLines(MenuPanel& panel) {
  EndTaskAndResetWindow(panel.line1);
  EndTaskAndResetWindow(panel.line2);
  panel.line1TextId = panel.line2TextId = kNoTextId;
  panel.lastRow = 0;
  panel.lastColumn = 0;
  return 1;
}

void EndPanelLineTasks(MenuPanel& panel) {
  base::EndTask(panel.line1);
  base::EndTask(panel.line2);
}

uint8_t IsMenuPanelBusy(const MenuPanel& panel) {
  return base::IsTaskListed(panel.line1) != 0 || base::IsTaskListed(panel.line2) != 0 ? 1 : 0;
}

void DestroyScreenTaskBase(MenuPanel& panel) { panel.~MenuPanel(); }

// Bit 0 of flags also frees the block, which must then come from the title's heap; other storage
// needs that bit clear. After a free the returned pointer must not be dereferenced.
MenuPanel* DestroyMenuPanel(MenuPanel* panel, uint32_t flags) {
  DestroyScreenTaskBase(*panel);
  if ((flags & 1) != 0) memory::OperatorDelete(memory::GuestAddressOf(panel));
  return panel;
}

void PlayDecideSound(MenuPanel& panel) { PlayDecideSound(panel.decided); }

}  // namespace title::frontend
