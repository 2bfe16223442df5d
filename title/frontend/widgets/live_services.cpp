// What the front end does for the Live layer (its part of live::LiveUpperServices): the save-data
// task's progress window and its status line, and the status icons the Live layer holds.
#include <cmath>
#include <cstring>
#include <limits>

#include "title/frontend/screen_layer.h"
#include "title/frontend/widgets/widgets.h"
#include "title/live/live.h"
#include "title/live/live_values.h"

namespace title::frontend {
namespace {

constexpr uint32_t kPartTopLeft = 91;
constexpr uint32_t kPartBottomRight = 92;
constexpr int32_t kStatusDrawSlot = 28;
constexpr int32_t kStatusScreenMode = 13;
// The status text's format, which prints the message (its one argument) unchanged (its layout
// comes with the title, live_values.h).
constexpr const char* kStatusFormat = "%s";

// The low byte of a float taken as a signed 64-bit number, defined for every input (NaN and
// values below the range give the most negative value, values above it the largest).
uint8_t LowByteOf(float value) {
  int64_t n = 0;
  if (std::isnan(value) || value < -9.2233720368547758e18f) {
    n = std::numeric_limits<int64_t>::min();
  } else if (value >= 9.2233720368547758e18f) {
    n = std::numeric_limits<int64_t>::max();
  } else {
    n = static_cast<int64_t>(value);
  }
  return static_cast<uint8_t>(static_cast<uint64_t>(n) & 0xFFu);
}

void InitSaveProgress() { InitWindow(SaveProgressWindow()); }

void OpenSaveProgress(int32_t priority) {
  MenuWindow& window = SaveProgressWindow();
  OpenWindow(window, 0);
  SetWindowPriority(window, priority);
  SetWindowOption(window, 0);
}

void CloseSaveProgress() { CloseWindow(SaveProgressWindow()); }
void ResetSaveProgress() { ResetWindow(SaveProgressWindow()); }
void ReleaseSaveProgress() { SaveProgressWindow().partCache.clear(); }
void UpdateSaveProgress() { UpdateWindow(SaveProgressWindow()); }
bool IsSaveProgressOpen() { return IsWindowOpen(SaveProgressWindow()); }
bool IsSaveProgressHidden() { return IsWindowHidden(SaveProgressWindow()); }

// The text in the box between the window's parts 91 and 92.
void DrawSaveProgressText(const char* text) {
  MenuWindow& window = SaveProgressWindow();
  const live::LiveTitleValues::StatusText& status = live::CurrentLiveTitleValues().statusText;
  TextStyle style;
  TextElement element;
  InitTextStyle(style);
  InitTextElement(element);
  float top_left[3] = {status.partDefault, status.partDefault, status.partDefault};
  float bottom_right[3] = {status.partDefault, status.partDefault, status.partDefault};
  GetWindowPartPosition(window, top_left, kPartTopLeft, true);
  GetWindowPartPosition(window, bottom_right, kPartBottomRight, false);
  ApplyTextFont(element, 1);
  SetTextLayoutMode(element, 2);
  SetTextHeight(element, status.textHeight);
  element.spacingX = status.spacingX;
  element.spacingY = status.spacingY;
  style.drawSlot = kStatusDrawSlot;
  style.element = &element;
  const float x = top_left[0];
  const float width = bottom_right[0] - top_left[0];
  const float height = bottom_right[1] - top_left[1];
  TextExtent measured;
  MeasureTextString(measured, style, text, static_cast<int32_t>(std::strlen(text)), 0.0f);
  // y = top + C * (height - text height), fused as the title computes it.
  const float inner = std::fma(height, status.verticalPlacement, top_left[1]);
  const float y = -std::fma(measured.height, status.verticalPlacement, -inner);
  SetTextPlacement(style, x, y, width, height, kStatusScreenMode);
  const uint8_t colour[4] = {255, 255, 255, LowByteOf(top_left[2] * status.alphaScale)};
  std::memcpy(style.textColour, colour, sizeof colour);
  FormatText(style, kTextWrap, kStatusFormat, text);
}

void CreateStatusIcon(live::HeldIcon& icon, uint32_t kind) {
  HeldSceneObject holder{icon.handle};
  if (kind == 0) {
    CreateStatusIconA(holder);
    SetHeldSceneObjectVisible(holder, 1);
  } else {
    CreateStatusIconB(holder);
  }
  icon.handle = holder.handle;
}

void ReleaseStatusIcon(live::HeldIcon& icon) {
  HeldSceneObject holder{icon.handle};
  ReleaseHeldSceneObject(holder);
  icon.handle = holder.handle;
}

}  // namespace

MenuWindow& SaveProgressWindow() {
  static MenuWindow window;
  return window;
}

live::LiveUpperServices LiveWidgetServices() {
  return {.messageText = GetMessageText,
          .initSaveProgress = InitSaveProgress,
          .openSaveProgress = OpenSaveProgress,
          .closeSaveProgress = CloseSaveProgress,
          .resetSaveProgress = ResetSaveProgress,
          .releaseSaveProgress = ReleaseSaveProgress,
          .updateSaveProgress = UpdateSaveProgress,
          .isSaveProgressOpen = IsSaveProgressOpen,
          .isSaveProgressHidden = IsSaveProgressHidden,
          .drawSaveProgressText = DrawSaveProgressText,
          .createStatusIcon = CreateStatusIcon,
          .releaseStatusIcon = ReleaseStatusIcon};
}

}  // namespace title::frontend
