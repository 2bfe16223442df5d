// The menu screens' values that come with the title (zqr_title.json, read by
// title/core/title_values): the action codes a button choice stands for, the options' last
// values, the page screens' window kinds, the play-start panels' last values, the screens'
// text layout (heights, gaps, offsets, scales and factors of their draws) and the post-match
// menu's result labels. Until a set is installed (SetScreenTitleValues) every entry is 0 and
// every label null; ScopedScreenTitleValues installs one for a scope.
#pragma once

#include <array>
#include <cstdint>

#include "title/frontend/hub/hub_constants.h"
#include "title/frontend/menus/menus_constants.h"

namespace title::frontend {

// The draws' layout numbers, screen by screen (the file's "layout.<screen>.<key>"; the shared
// opacity scale turns a window part's opacity, 0 to 1, into a text's alpha byte).
struct ScreenLayout {
  // shared
  float partAlphaScale = 0.0f;
  // top_menu
  float topMenuLayoutFactor = 0.0f;
  float topMenuListTextHeight = 0.0f;
  float topMenuLineGap = 0.0f;
  float topMenuShadowOffset = 0.0f;
  // character_info
  float characterListTextHeight = 0.0f;
  float characterListCharGap = 0.0f;
  float characterListLineGap = 0.0f;
  float characterRowTextHeight = 0.0f;
  float characterRowLineGap = 0.0f;
  float characterRowPitch = 0.0f;
  float characterTitleMeasure = 0.0f;
  float characterArrowHeightFactor = 0.0f;
  float characterArrowScale = 0.0f;
  // text_roll
  float rollHeadingSize = 0.0f;
  float rollSubheadingSize = 0.0f;
  float rollLineSize = 0.0f;
  float rollHeadingGap = 0.0f;
  float rollSubheadingGap = 0.0f;
  float rollLineGap = 0.0f;
  float rollHeadingColumn = 0.0f;
  float rollTextColumn = 0.0f;
  float rollNormalStep = 0.0f;
  float rollFastStep = 0.0f;
  float rollShadowOffset = 0.0f;
  // item_screens
  float itemArrowScale = 0.0f;
  float itemHalf = 0.0f;
  float itemBodyTextHeight = 0.0f;
  float itemBodyCharGap = 0.0f;
  float itemBodyLineGap = 0.0f;
  float itemValueMeasureWidth = 0.0f;
  // settings
  float settingsDisabledFactor = 0.0f;
  // info_pages
  float infoHeadingHeight = 0.0f;
  float infoBoxTextHeight = 0.0f;
  float infoBoxLineGap = 0.0f;
  // menu_list
  float menuListTextHeight = 0.0f;
  float menuListCharGap = 0.0f;
  float menuListLineGap = 0.0f;
  float menuListHalf = 0.0f;
  // rankings
  float rankingTitleHeight = 0.0f;
  float rankingListHeight = 0.0f;
  float rankingCharGap = 0.0f;
  float rankingLineGap = 0.0f;
  float rankingRowGap = 0.0f;
  float rankingShadowOffset = 0.0f;
  float rankingMeasureLimit = 0.0f;
  float rankingArrowScale = 0.0f;
  float rankingCentring = 0.0f;
  // online_menu
  float onlineMenuTextHeight = 0.0f;
  // online
  float onlineHalf = 0.0f;
  float onlineRowTextHeight = 0.0f;
  float onlineSmallTextHeight = 0.0f;
  float onlineMenuCharSpacing = 0.0f;
  float onlineMenuLineSpacing = 0.0f;
  float onlineLegendLineSpacing = 0.0f;
  float onlineMeasureWidth = 0.0f;
  float onlineArrowScale = 0.0f;
  float lobbyValueGap = 0.0f;
  float lobbyNameIndent = 0.0f;
  float lobbyIconOffset = 0.0f;
  float lobbyIconScale = 0.0f;
  float labelHighlightOffset = 0.0f;
  float playerNameOffset = 0.0f;
  float pointsTextWidth = 0.0f;
  float pointsTextHeight = 0.0f;
  float pointsOffset = 0.0f;
  float gainedPointsOffset = 0.0f;
  float pointsLineOffset = 0.0f;

  bool operator==(const ScreenLayout&) const = default;
};

struct ScreenTitleValues {
  // The settings screen: the action code of each button choice 0..7.
  std::array<uint16_t, kSettingsButtons> actionCodes{};
  // The options screen: the largest value of each row (a row runs from 0 to it).
  std::array<int32_t, kOptionRows> optionLimits{};
  // The window kind of each info page and of each extra page.
  std::array<int32_t, 2> infoPageKinds{};
  std::array<int32_t, 3> extraPageKinds{};
  // The play-start panels: the last value of each row.
  std::array<int32_t, kSinglePlayRows> singlePlayLastValues{};
  std::array<int32_t, kVersusPlayRows> versusPlayLastValues{};
  ScreenLayout layout{};
  // The post-match menu's result labels of the winner and of the other player (texts the
  // installer keeps; null: nothing is drawn).
  const char* winnerLabel = nullptr;
  const char* loserLabel = nullptr;
};

// The values in use; `values` stays alive until the next call (null: the all-zero set).
void SetScreenTitleValues(const ScreenTitleValues* values);
const ScreenTitleValues& CurrentScreenTitleValues();
inline const ScreenLayout& CurrentScreenLayout() { return CurrentScreenTitleValues().layout; }

class ScopedScreenTitleValues {
 public:
  explicit ScopedScreenTitleValues(const ScreenTitleValues* values) : previous_(&CurrentScreenTitleValues()) {
    SetScreenTitleValues(values);
  }
  ~ScopedScreenTitleValues() { SetScreenTitleValues(previous_); }
  ScopedScreenTitleValues(const ScopedScreenTitleValues&) = delete;
  ScopedScreenTitleValues& operator=(const ScopedScreenTitleValues&) = delete;

 private:
  const ScreenTitleValues* previous_;
};

}  // namespace title::frontend
