// The timed notice: a window that stays up for a fixed number of updates, its message wrapped to
// the window's text area and centred vertically in it.
#include <cstring>
#include <new>

#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {
namespace {

// Shows one fixed message in a window and counts down the updates it has been up. OnStart opens
// the window and loads the counter, OnUpdate advances both, and OnDraw lays the text out anew in
// each frame while the window is open. The single task object lives in static storage, so it must
// be constructed before TimedNoticeObject returns anything but null.
alignas(TimedNoticeTask) unsigned char g_storage[sizeof(TimedNoticeTask)];
TimedNoticeTask* g_notice = nullptr;

}  // namespace

uint8_t TimedNoticeTask::OnStart() {
  InitWindow(noticeWindow);
  SetWindowPriority(noticeWindow, kNoticeWindowPriority);
  OpenWindow(noticeWindow, kNoticeWindowKind);
  remaining = static_cast<int32_t>(kTimedNoticeFrames);
  return 1;
}

// The count stops at 0 and the return value stays 0 even then, so running out neither closes the
// window nor reports the task as done from here.
uint8_t TimedNoticeTask::OnUpdate() {
  UpdateWindow(noticeWindow);
  if (remaining > 0) --remaining;
  return 0;
}

uint8_t TimedNoticeTask::OnEnd() {
  ResetWindow(noticeWindow);
  return 1;
}

void TimedNoticeTask::OnDraw() {
  float a[3] = {0.0f, 0.0f, 0.0f};
  float b[3] = {0.0f, 0.0f, 0.0f};
  TextStyle style;
  TextElement element;
  InitTextStyle(style);
  InitTextElement(element);
  if (!IsWindowOpen(noticeWindow)) return;
  GetWindowPartPosition(noticeWindow, a, kNoticeTextTopLeftPart, true);
  GetWindowPartPosition(noticeWindow, b, kNoticeTextBottomRightPart, false);
  const char* text = MessageTextOrEmpty(kTimedNoticeTextId);
  ApplyTextFont(element, kOnlineBodyFont);
  SetTextLayoutMode(element, kOnlineProportionalLayout);
  SetTextHeight(element, CurrentScreenLayout().onlineSmallTextHeight);
  style.element = &element;
  style.drawSlot = kNoticeTextSlot;
  element.spacingX = CurrentScreenLayout().onlineMenuCharSpacing;
  element.spacingY = CurrentScreenLayout().onlineMenuCharSpacing;
  // Two opposite corners become left, top, width and height: corners (100, 50) and (500, 130) give
  // a box 400 wide and 80 high.
  float rect[4] = {a[0], a[1], b[0] - a[0], b[1] - a[1]};
  TextExtent size;
  MeasureTextString(size, style, text, static_cast<int32_t>(std::strlen(text)), rect[2]);
  // The height is measured at the wrap width, so wrapped lines count. With a factor of 0.5, top
  // 50, box height 80 and text height 20, the text starts at 80.
  rect[1] = a[1] + rect[3] * CurrentScreenLayout().onlineHalf - size.height * CurrentScreenLayout().onlineHalf;
  SetTextPlacement(style, rect[0], rect[1], rect[2], rect[3], kOnlineScreenMode);
  style.textColour[0] = 255;
  style.textColour[1] = 255;
  style.textColour[2] = 255;
  style.textColour[3] = PartAlpha(a[2]);
  FormatText(style, kTextWrap, "%s", text);
}

TimedNoticeTask* TimedNoticeObject() { return g_notice; }

void ConstructTimedNotice() {
  if (g_notice != nullptr) return;
  g_notice = ::new (static_cast<void*>(g_storage)) TimedNoticeTask();
}

void DestroyTimedNotice() {
  if (g_notice == nullptr) return;
  // Placement new needs an explicit destructor call; clearing the pointer lets the storage be
  // constructed again.
  g_notice->~TimedNoticeTask();
  g_notice = nullptr;
}

}  // namespace title::frontend
