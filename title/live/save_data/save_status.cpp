// The save status screen: the progress window's one line of text ("saving" or "loading"),
// placed in the box between the window's parts 91 and 92.
#include <cmath>
#include <cstring>
#include <limits>

#include "title/live/save_data/save_data.h"
#include "title/live/save_data/save_data_constants.h"
#include "title/live/live_values.h"

namespace title::live {

namespace {

constexpr uint32_t kPartTopLeft = 91;
constexpr uint32_t kPartBottomRight = 92;
constexpr int32_t kStatusDrawSlot = 28;
constexpr int32_t kStatusScreenMode = 13;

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

}  // namespace

void DrawSaveStatusScreen(SaveContext& c) {
  frontend::MenuWindow& window = c.progress_window;
  if (!frontend::IsWindowOpen(window)) return;
  const LiveTitleValues::StatusText& status = CurrentLiveTitleValues().statusText;
  frontend::TextStyle style;
  frontend::TextElement element;
  frontend::InitTextStyle(style);
  frontend::InitTextElement(element);
  float top_left[3] = {status.partDefault, status.partDefault, status.partDefault};
  float bottom_right[3] = {status.partDefault, status.partDefault, status.partDefault};
  const char* text = frontend::GetMessageText(c.progress_kind == kSaveKindSave ? kTextSaving : kTextLoading);
  if (text == nullptr) text = "";
  frontend::GetWindowPartPosition(window, top_left, kPartTopLeft, true);
  frontend::GetWindowPartPosition(window, bottom_right, kPartBottomRight, false);
  frontend::ApplyTextFont(element, 1);
  frontend::SetTextLayoutMode(element, 2);
  frontend::SetTextHeight(element, status.textHeight);
  element.spacingX = status.spacingX;
  element.spacingY = status.spacingY;
  style.drawSlot = kStatusDrawSlot;
  style.element = &element;
  const float x = top_left[0];
  const float width = bottom_right[0] - top_left[0];
  const float height = bottom_right[1] - top_left[1];
  frontend::TextExtent measured;
  frontend::MeasureTextString(measured, style, text, static_cast<int32_t>(std::strlen(text)), 0.0f);
  // y = top + C * (height - text height), fused as the title computes it.
  const float inner = std::fma(height, status.verticalPlacement, top_left[1]);
  const float y = -std::fma(measured.height, status.verticalPlacement, -inner);
  frontend::SetTextPlacement(style, x, y, width, height, kStatusScreenMode);
  const uint8_t colour[4] = {255, 255, 255, LowByteOf(top_left[2] * status.alphaScale)};
  std::memcpy(style.textColour, colour, sizeof colour);
  frontend::FormatText(style, frontend::kTextWrap, kStatusFormat, text);
}

}  // namespace title::live
