// The front-end widgets' values that come with the title (zqr_title.json, read by
// title/core/title_values): the text lines' and the dialogs' text heights and spacings, the
// dialogs' size limits, the save notice's text margin and icon offset, the windows' default
// position, the window kind table
// and the cursor scene objects. Until a set is
// installed (SetWidgetTitleValues) every value is 0.
#pragma once

#include <array>

#include "title/frontend/widgets/widgets_constants.h"

namespace title::frontend {

struct WidgetTitleValues {
  // The panels' text lines.
  float lineTextHeight = 0.0f, lineSpacingX = 0.0f, lineSpacingY = 0.0f;
  // The dialog text's height and spacings, and the size limits A and B (a text up to A h + s + 1
  // high is short, up to B h + A s + 1 medium).
  float dialogTextHeight = 0.0f, dialogSpacingX = 0.0f, dialogSpacingY = 0.0f;
  float dialogSizeLimitA = 0.0f, dialogSizeLimitB = 0.0f;
  // The save notice's text margin and its icon's offset from the centre of the message.
  float saveNoticeMargin = 0.0f, saveNoticeIconOffsetX = 0.0f, saveNoticeIconOffsetY = 0.0f;
  // The position a window starts at (InitWindow), before its owner places it.
  float windowDefaultX = 0.0f, windowDefaultY = 0.0f;
  // The window kind table (the scene item and track each kind plays, its cursor style) and the
  // cursor scene objects by style.
  std::array<WindowKindRow, kWindowKindCount> windowKinds{};
  std::array<CursorStyleRow, kWindowCursorStyleCount> cursorStyles{};
};

// The values in use; `values` stays alive until the next call (null: the all-zero set).
void SetWidgetTitleValues(const WidgetTitleValues* values);
const WidgetTitleValues& CurrentWidgetTitleValues();

}  // namespace title::frontend
