// Text-line tasks: the point line and the box line, their starts from the layout anchors, the
// frames' updates and closing, and their draws.
#include "title/memory/memory.h"
#include "title/frontend/widgets/widgets.h"
#include "title/frontend/widgets/widget_values.h"

namespace title::frontend {
namespace {

// The standard text settings of the lines.
void InitLineElement(TextElement& element) {
  InitTextElement(element);
  ApplyTextFont(element, 1);
  SetTextLayoutMode(element, 2);
  SetTextHeight(element, CurrentWidgetTitleValues().lineTextHeight);
  element.spacingX = CurrentWidgetTitleValues().lineSpacingX;
  element.spacingY = CurrentWidgetTitleValues().lineSpacingY;
}

}  // namespace

// Shared by both kinds' OnStart; the virtual PlaceFromLayout is the step in which they differ.
void TextLineTask::StartLine(int32_t kind, uint32_t layout_track) {
  // A frame that still holds nodes (a line started again without a reset) lets them go first.
  ResetWindow(window);
  InitWindow(window);
  frameCounter = 0;
  showDelay = 0;
  // A restarted line must be able to ask for its closing again in OnEnd.
  flags = static_cast<uint8_t>(flags & ~kLineCloseRequested);
  // Without kLineFramed the window is never opened, so it stays hidden and OnEnd finishes at its
  // first call.
  if ((flags & kLineFramed) != 0) {
    SetWindowPriority(window, drawSlot);
    OpenWindow(window, kind);
  }
  SceneObjectDesc desc;
  InitSceneObjectDesc(&desc);
  desc.itemId = 0;
  desc.trackId = layout_track;
  desc.startMarkerId = kLayoutStartMarker;
  desc.layoutVideoMode = kWindowLayoutVideoMode;
  AnchorMap anchors;
  // The anchors live only in this call, so PlaceFromLayout copies the coordinates it needs.
  DrawSceneDescriptorOnce(&desc, &anchors);
  PlaceFromLayout(anchors);
  showDelay = kLineShowDelay;
}

uint8_t TextLineTask::OnUpdate() {
  ++frameCounter;
  if (window.state != kWindowHidden) UpdateWindow(window);
  return 0;
}

// Answers 0 until the frame is hidden, then 1. The close is requested once, and only from the open
// state: a frame still opening is first updated until it is open.
uint8_t TextLineTask::OnEnd() {
  if (window.state == kWindowHidden) return 1;
  UpdateWindow(window);
  if ((flags & kLineCloseRequested) == 0 && window.state == kWindowOpen) {
    window.state = kWindowCloseRequested;
    flags = static_cast<uint8_t>(flags | kLineCloseRequested);
  }
  return 0;
}

// A framed line follows its window's state and ignores showDelay; an unframed one waits until
// OnUpdate has counted frameCounter up to it.
bool TextLineTask::IsLineVisible() const {
  if ((flags & kLineShown) == 0 || text == nullptr) return false;
  if ((flags & kLineFramed) != 0) return window.state == kWindowOpen;
  return frameCounter >= showDelay;
}

uint8_t PointTextLineTask::OnStart() {
  StartLine(kPointLineWindowKind, kPointLineLayoutTrack);
  return 1;
}

// The two coordinates come from different anchors, and a missing one leaves its coordinate at 0.
void PointTextLineTask::PlaceFromLayout(const AnchorMap& anchors) {
  x = y = 0.0f;
  if (const auto it = anchors.find(89); it != anchors.end()) y = it->second.position.y;
  if (const auto it = anchors.find(90); it != anchors.end()) x = it->second.position.x;
}

void PointTextLineTask::OnDraw() {
  if (!IsLineVisible()) return;
  TextElement element;
  InitLineElement(element);
  TextStyle style;
  InitTextStyle(style);
  // One slot after the frame's own: a frame in slot 17 has its text in 18.
  style.drawSlot = drawSlot + 1;
  style.screenMode = kWindowLayoutVideoMode;
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
  style.element = &element;
  // Right-aligned, so x is where the text ends.
  FormatText(style, kTextAlignRight, kLineFormat, text);
}

uint8_t BoxTextLineTask::OnStart() {
  StartLine(kBoxLineWindowKind, kBoxLineLayoutTrack);
  return 1;
}

void BoxTextLineTask::PlaceFromLayout(const AnchorMap& anchors) {
  x = y = boxWidth = boxHeight = 0.0f;
  if (const auto it = anchors.find(92); it != anchors.end()) {
    boxWidth = it->second.position.x;
    boxHeight = it->second.position.y;
  }
  if (const auto it = anchors.find(91); it != anchors.end()) {
    x = it->second.position.x;
    y = it->second.position.y;
    // Anchor 92 is the far corner until here: with 91 at (100, 50) and 92 at (400, 90) the box
    // becomes 300 by 40. Without 91 it reaches from (0, 0) to 92.
    boxWidth -= x;
    boxHeight -= y;
  }
}

void BoxTextLineTask::OnDraw() {
  if (!IsLineVisible()) return;
  TextElement element;
  InitLineElement(element);
  TextStyle style;
  InitTextStyle(style);
  style.drawSlot = drawSlot + 1;
  style.element = &element;
  SetTextPlacement(style, x, y, boxWidth, boxHeight, kWindowLayoutVideoMode);
  FormatText(style, kTextWrap, kLineFormat, text);
}

// Belongs before the task's start, since StartLine reads the slot and the frame flag. Nothing is
// drawn until the owner sets a text.
void InitTextLineTask(TextLineTask& line) {
  line.text = nullptr;
  line.drawSlot = kLineDrawSlot;
  line.flags = kLineShown | kLineFramed;
}

// Skips the closing: the reset hides the window, so the next OnEnd answers 1.
void EndTaskAndResetWindow(TextLineTask& line) {
  ResetWindow(line.window);
  base::EndTask(line);
}

// Bit 0 of the flags also frees the storage; the pointer returned then no longer points to a live
// block.
TextLineTask* DestroyTextLineTask(TextLineTask* line, uint32_t flags) {
  line->~TextLineTask();
  if ((flags & 1) != 0) memory::OperatorDelete(memory::GuestAddressOf(line));
  return line;
}

}  // namespace title::frontend
