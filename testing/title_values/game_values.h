// The game side's standard title values, which the demo title and the tests use: our save
// package's names and the progress text's format, the option steps that give a normal
// loudness and picture at the default levels, our message-box title and profile block item,
// the menu tables our board program and demo data are made for, the post-match menu's result
// labels, the widgets' text layout, and the flow's colours.
#pragma once

#include <array>
#include <cstdint>

#include "title/core/flow/flow_values.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/widgets/widget_values.h"
#include "testing/title_values/toolkit_values.h"
#include "title/live/live_values.h"
#include "title/net/net_values.h"

namespace test::title_values {

const title::live::LiveTitleValues& StandardLiveValues();
inline constexpr title::frontend::ScreenTitleValues kStandardScreenValues{
    // Eight distinct codes of the arcade input set; 110 (no action) is among them so that the
    // usual presets show and store unchanged.
    .actionCodes = {7, 8, 9, 10, 111, 112, 114, 110},
    // Volumes 0..10 in steps of a tenth, screen modes 0..2, display levels 0..10, auto-save off
    // or on.
    .optionLimits = {10, 10, 2, 10, 1},
    .infoPageKinds = {31, 32},
    .extraPageKinds = {33, 34, 35},
    // Rows 1 to 5 follow the choices the board program's game-RAM preparation reads for their
    // record bytes; row 0's byte goes to the game as it is.
    .singlePlayLastValues = {2, 3, 3, 4, 9, 3},
    .versusPlayLastValues = {3, 3, 4, 9, 3},
    // The draws' layout, made for our fonts and window art on a 640 x 480 screen.
    .layout =
        {
            .partAlphaScale = 255.0f,
            .topMenuLayoutFactor = 0.5f,
            .topMenuListTextHeight = 24.0f,
            .topMenuLineGap = 6.0f,
            .topMenuShadowOffset = 2.0f,
            .characterListTextHeight = 22.0f,
            .characterListCharGap = 0.0f,
            .characterListLineGap = 4.0f,
            .characterRowTextHeight = 18.0f,
            .characterRowLineGap = 2.0f,
            .characterRowPitch = 44.0f,
            .characterTitleMeasure = 0.0f,
            .characterArrowHeightFactor = 0.5f,
            .characterArrowScale = 1.0f,
            .rollHeadingSize = 30.0f,
            .rollSubheadingSize = 24.0f,
            .rollLineSize = 20.0f,
            .rollHeadingGap = 14.0f,
            .rollSubheadingGap = 8.0f,
            .rollLineGap = 4.0f,
            .rollHeadingColumn = 160.0f,
            .rollTextColumn = 200.0f,
            .rollNormalStep = 1.0f,
            .rollFastStep = 4.0f,
            .rollShadowOffset = 2.0f,
            .itemArrowScale = 1.0f,
            .itemHalf = 0.5f,
            .itemBodyTextHeight = 24.0f,
            .itemBodyCharGap = 0.0f,
            .itemBodyLineGap = 8.0f,
            .itemValueMeasureWidth = 0.0f,
            .settingsDisabledFactor = 0.5f,
            .infoHeadingHeight = 28.0f,
            .infoBoxTextHeight = 20.0f,
            .infoBoxLineGap = 4.0f,
            .menuListTextHeight = 24.0f,
            .menuListCharGap = 0.0f,
            .menuListLineGap = 6.0f,
            .menuListHalf = 0.5f,
            .rankingTitleHeight = 26.0f,
            .rankingListHeight = 20.0f,
            .rankingCharGap = 0.0f,
            .rankingLineGap = 4.0f,
            .rankingRowGap = 8.0f,
            .rankingShadowOffset = 2.0f,
            .rankingMeasureLimit = 0.0f,
            .rankingArrowScale = 1.0f,
            .rankingCentring = 0.5f,
            .onlineMenuTextHeight = 22.0f,
            .onlineHalf = 0.5f,
            .onlineRowTextHeight = 24.0f,
            .onlineSmallTextHeight = 18.0f,
            .onlineMenuCharSpacing = 0.0f,
            .onlineMenuLineSpacing = 6.0f,
            .onlineLegendLineSpacing = 4.0f,
            .onlineMeasureWidth = 0.0f,
            .onlineArrowScale = 1.0f,
            .lobbyValueGap = 16.0f,
            .lobbyNameIndent = 8.0f,
            .lobbyIconOffset = -24.0f,
            .lobbyIconScale = 1.0f,
            .labelHighlightOffset = 2.0f,
            .playerNameOffset = 40.0f,
            .pointsTextWidth = 16.0f,
            .pointsTextHeight = 20.0f,
            .pointsOffset = 40.0f,
            .gainedPointsOffset = 260.0f,
            .pointsLineOffset = 30.0f,
        },
    .winnerLabel = "WIN",
    .loserLabel = "LOSE",
};
const title::frontend::ScreenTitleValues& StandardScreenValues();
const title::core::FlowTitleValues& StandardFlowValues();
const title::frontend::WidgetTitleValues& StandardWidgetValues();

// The standard window kind table: every kind plays track 200 + kind of scene item 0; the dialog
// boxes (1, 2, 4, 5, 7, 8) and the windows that hold a list with a selected row (the hub and
// its match-type screen, the play-start panels, the lobby's menus and lists, the post-match
// menu, the top menu, the main menu's list and its item screens, the rankings and the
// character list) have cursor style 0, the text-line frames (9, 10) and the rest none.
inline constexpr uint32_t kStandardWindowTrackBase = 200;
inline constexpr std::array<int32_t, 18> kStandardListWindowKinds = {11, 13, 14, 15, 16, 18, 19, 20, 21,
                                                                     22, 25, 26, 28, 30, 32, 33, 36, 38};
constexpr std::array<title::frontend::WindowKindRow, title::frontend::kWindowKindCount> StandardWindowKinds() {
  std::array<title::frontend::WindowKindRow, title::frontend::kWindowKindCount> rows{};
  for (int32_t k = 0; k < title::frontend::kWindowKindCount; ++k) {
    bool cursor = k == 1 || k == 2 || k == 4 || k == 5 || k == 7 || k == 8;
    for (int32_t list : kStandardListWindowKinds) cursor = cursor || k == list;
    rows[static_cast<size_t>(k)] = {0, kStandardWindowTrackBase + static_cast<uint32_t>(k), cursor ? 0 : -1};
  }
  return rows;
}
// The standard cursor scene objects by style: scene item and track.
inline constexpr std::array<title::frontend::CursorStyleRow, title::frontend::kWindowCursorStyleCount>
    kStandardCursorStyles = {{{0, 0x200}, {6, 0x202}, {6, 0x204}, {7, 0x226}}};

// Installs the five standard records and the toolkit's (toolkit_values.h) for a scope (without
// the rest of the title's values), for tests of the Live layer, the save data, the widgets, the
// menu screens, the game flow and the online layer (net_values.h).
class ScopedStandardGameValues {
 public:
  ScopedStandardGameValues();
  ~ScopedStandardGameValues();
  ScopedStandardGameValues(const ScopedStandardGameValues&) = delete;
  ScopedStandardGameValues& operator=(const ScopedStandardGameValues&) = delete;

 private:
  ScopedStandardToolkitValues toolkit_;
  title::live::ScopedLiveTitleValues live_;
  title::frontend::ScopedScreenTitleValues screens_;
  title::net::ScopedNetTitleValues net_;
  const title::core::FlowTitleValues* flow_;
  const title::frontend::WidgetTitleValues* widgets_;
};

}  // namespace test::title_values
