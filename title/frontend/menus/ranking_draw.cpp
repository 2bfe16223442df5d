// The online menu's draws: the rankings panel (titles, the column title between its arrows, the
// prompt, the rows or a status text, the list arrows, and the reading window's text) and the
// screen's own text. Nothing is kept between frames.
//
// The part queries share five out blocks, as the layout is read: a part missing from a window's
// layout leaves its block as the previous query left it (zero at the start of the draw), and the
// text is placed all the same.
#include <algorithm>
#include <cstring>

#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {

namespace {

// Every text is white unless the caller changes it, with the alpha of its anchor block.
void PlaceText(TextStyle& style, TextElement& element, const float block[3], float x, float y) {
  style.element = &element;
  for (int i = 0; i < 3; ++i) style.textColour[i] = 255;
  style.textColour[3] = PartAlpha(block[2]);
  // A text's further lines start under its first.
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
}

void DrawRows(RankingPanel& p, TextStyle& style, TextElement& label, TextElement& row_element,
              const live::LeaderboardResults& results, const float cursor[3], const float rank_column[3],
              const float origin[3], float pitch) {
  float header[3] = {0.0f, 0.0f, 0.0f};
  float total[3] = {0.0f, 0.0f, 0.0f};
  GetWindowPartPosition(p.mainWindow, header, kRankingHeaderPart, false);
  PlaceText(style, label, header, header[0], header[1]);
  FormatTextV(style, "%s", MessageTextOrEmpty(kRankingHeaderText));
  GetWindowPartPosition(p.mainWindow, total, kRankingTotalPart, false);
  PlaceText(style, row_element, total, total[0], total[1]);
  FormatText(style, kTextAlignRight, "%lld", static_cast<long long>(results.total_rows));
  float* rating = header;  // the fourth block again
  GetWindowPartPosition(p.mainWindow, rating, kRankingRatingPart, false);

  // No stored row carries the first shown rank: nothing is drawn rather than rows one line off.
  const int32_t base = FindRankingBase(p);
  if (base < 0) return;
  const uint32_t count = p.rowStore->count;
  for (int32_t k = 0; k < p.rowsPerPage; ++k) {
    const int64_t i = static_cast<int64_t>(base) + k;
    const float dy = static_cast<float>(k) * pitch;
    if (i < 0 || i >= count) continue;
    const live::LeaderboardEntry& entry = p.rowStore->rows[i];
    if (k == p.row) PlaceWindowCursor(p.mainWindow, cursor[0], cursor[1] + dy);
    const float y = origin[1] + dy;
    // The gamertag is text, never a format: at most 16 characters up to its first zero.
    char tag[kRankingGamertagChars + 1] = {};
    const char* end = std::find(entry.gamertag, entry.gamertag + kRankingGamertagChars, '\0');
    std::memcpy(tag, entry.gamertag, static_cast<size_t>(end - entry.gamertag));
    PlaceText(style, row_element, origin, origin[0], y);
    FormatText(style, kTextAdvancePen, "%s", tag);
    PlaceText(style, row_element, origin, rank_column[0], y);
    FormatText(style, kTextCenterOnPen, "%lld", static_cast<long long>(entry.rank));
    PlaceText(style, row_element, origin, rating[0], y);
    FormatText(style, kTextAlignRight, "%lld", static_cast<long long>(entry.rating));
  }
}

}  // namespace

void DrawRankingPanel(RankingPanel& p) {
  TextStyle style;
  InitTextStyle(style);
  TextElement label;
  TextElement row_element;
  InitTextElement(label);
  InitTextElement(row_element);
  style.screenMode = kScreenTextMode;
  float b1[3] = {0.0f, 0.0f, 0.0f};
  float b2[3] = {0.0f, 0.0f, 0.0f};
  float b3[3] = {0.0f, 0.0f, 0.0f};

  if (IsWindowOpen(p.mainWindow)) {
    style.drawSlot = kRankingListSlot;
    // The title; the refresh makes every part of this frame follow the window's animation.
    GetWindowPartPosition(p.mainWindow, b1, kRankingTitlePart, true);
    ApplyTextFont(label, 2);
    PlaceText(style, label, b1, b1[0], b1[1]);
    FormatText(style, kTextCenterOnPen, "%s", MessageTextOrEmpty(kRankingTitleText));

    ApplyTextFont(label, 1);
    SetTextLayoutMode(label, 2);
    SetTextHeight(label, CurrentScreenLayout().rankingListHeight);
    label.spacingX = CurrentScreenLayout().rankingCharGap;
    label.spacingY = CurrentScreenLayout().rankingLineGap;
    ApplyTextFont(row_element, 1);
    SetTextLayoutMode(row_element, 0);
    SetTextHeight(row_element, CurrentScreenLayout().rankingListHeight);
    row_element.spacingX = row_element.spacingY = 0.0f;

    // The board title, white and one shade over it.
    GetWindowPartPosition(p.mainWindow, b1, kRankingBoardTitlePart, false);
    const char* board = MessageTextOrEmpty(kRankingBoardTitleText);
    PlaceText(style, label, b1, b1[0], b1[1] + CurrentScreenLayout().rankingShadowOffset);
    FormatText(style, kTextCenterOnPen, "%s", board);
    PlaceText(style, label, b1, b1[0], b1[1]);
    for (int i = 0; i < 3; ++i) style.textColour[i] = kRankingBoardShade[i];
    FormatText(style, kTextCenterOnPen, "%s", board);

    // The column title between the column arrows.
    GetWindowPartPosition(p.mainWindow, b1, kRankingColumnTitlePart, false);
    SetTextHeight(label, CurrentScreenLayout().rankingTitleHeight);
    const int32_t column = std::clamp(p.column, 0, kRankingLastColumn);
    const char* title = MessageTextOrEmpty(kRankingColumnTitleText[column]);
    PlaceText(style, label, b1, b1[0], b1[1]);
    FormatText(style, kTextCenterOnPen | kTextMiddleOnPen, "%s", title);
    TextExtent extent;
    MeasureTextString(extent, style, title, static_cast<int32_t>(std::strlen(title)), CurrentScreenLayout().rankingMeasureLimit);
    PlaceListArrowsAround(p.columnArrows, b1[0], b1[1], extent.width, CurrentScreenLayout().rankingArrowScale, kRankingArrowAlign,
                          kRankingArrowSlot);

    if (p.reading == 0) {
      SetTextHeight(label, CurrentScreenLayout().rankingListHeight);
      SetTextHeight(row_element, CurrentScreenLayout().rankingListHeight);
      label.spacingY = CurrentScreenLayout().rankingRowGap;
      const float pitch = label.charHeight + CurrentScreenLayout().rankingRowGap;
      GetWindowPartPosition(p.mainWindow, b1, kRankingCursorPart, false);
      GetWindowPartPosition(p.mainWindow, b2, kRankingRankPart, false);
      GetWindowPartPosition(p.mainWindow, b3, kRankingOriginPart, false);
      const live::LeaderboardResults* results = OnlineMenuLive().getLeaderboardResults();
      int32_t status = -1;
      if (p.requested == 0) {
        status = kRankingPromptText;
      } else if (p.readOk != 0 && results != nullptr && p.rowStore != nullptr) {
        DrawRows(p, style, label, row_element, *results, b1, b2, b3, pitch);
      } else if (live::IsUserOnline() != 0) {
        status = kRankingStatusOnlineText;
      } else if (const int32_t user = live::GetActiveUserIndex(); user >= 0 && live::IsUserSignedInOnline(user)) {
        status = kRankingStatusLiveText;
      } else {
        status = kRankingStatusOfflineText;
      }
      if (status >= 0) {
        PlaceText(style, label, b3, b1[0] + label.charHeight, b3[1]);
        FormatTextV(style, "%s", MessageTextOrEmpty(status));
      }
    }

    GetWindowPartPosition(p.mainWindow, b1, kRankingUpArrowPart, false);
    GetWindowPartPosition(p.mainWindow, b2, kRankingDownArrowPart, false);
    PlaceListArrows(p.listArrows, b1[0], b1[1], b2[0], b2[1], kRankingArrowSlot, kRankingRowArrowTrack, 1);
  }

  if (IsWindowOpen(p.readingWindow)) {
    // The reading text, wrapped in the window's box and centred in its height.
    const char* text = MessageTextOrEmpty(kRankingLoadingText);
    GetWindowPartPosition(p.readingWindow, b1, kRankingBoxTopLeftPart, true);
    GetWindowPartPosition(p.readingWindow, b2, kRankingBoxBottomRightPart, false);
    ApplyTextFont(label, 1);
    SetTextLayoutMode(label, 2);
    SetTextHeight(label, CurrentScreenLayout().rankingTitleHeight);
    label.spacingX = CurrentScreenLayout().rankingCharGap;
    label.spacingY = CurrentScreenLayout().rankingLineGap;
    style.drawSlot = kRankingLoadingSlot;
    style.element = &label;
    const float width = b2[0] - b1[0];
    const float height = b2[1] - b1[1];
    TextExtent extent;
    MeasureTextString(extent, style, text, static_cast<int32_t>(std::strlen(text)), width);
    SetTextPlacement(style, b1[0], b1[1] + (height - extent.height) * CurrentScreenLayout().rankingCentring, width, height,
                     kScreenTextMode);
    for (int i = 0; i < 3; ++i) style.textColour[i] = 255;
    style.textColour[3] = PartAlpha(b1[2]);
    FormatText(style, kTextWrap, "%s", text);
  }
}

void DrawOnlineMenu(OnlineMenuScreen& s) {
  if (!IsWindowOpen(s.window)) return;
  const char* text = MessageTextOrEmpty(kOnlineMenuText);
  TextStyle style;
  InitTextStyle(style);
  TextElement element;
  InitTextElement(element);
  ApplyTextFont(element, 1);
  SetTextLayoutMode(element, 2);
  SetTextHeight(element, CurrentScreenLayout().onlineMenuTextHeight);
  style.element = &element;
  style.screenMode = kScreenTextMode;
  float top[3] = {0.0f, 0.0f, 0.0f};
  float bottom[3] = {0.0f, 0.0f, 0.0f};
  GetWindowPartPosition(s.window, top, kRankingBoxTopLeftPart, true);
  GetWindowPartPosition(s.window, bottom, kRankingBoxBottomRightPart, false);
  const float width = bottom[0] - top[0];
  const float height = bottom[1] - top[1];
  TextExtent extent;
  MeasureTextString(extent, style, text, static_cast<int32_t>(std::strlen(text)), width);
  SetTextPlacement(style, top[0], top[1] + (height - extent.height) * CurrentScreenLayout().rankingCentring, width, height,
                   kScreenTextMode);
  for (int i = 0; i < 3; ++i) style.textColour[i] = 255;
  style.textColour[3] = PartAlpha(top[2]);
  FormatText(style, kTextWrap, "%s", text);
}

}  // namespace title::frontend
