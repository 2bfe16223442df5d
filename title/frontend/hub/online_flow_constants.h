// Values of the online flow's screens that the title's data would supply; all of them are ours
// unless a comment names them as fixed by the screens' behaviour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "title/frontend/widgets/widgets_constants.h"

namespace title::frontend {

// Task names (ours).
inline constexpr const char* kOnlineBackdropTaskName = "online backdrop";
inline constexpr const char* kTimedNoticeTaskName = "timed notice";
inline constexpr const char* kOnlineLobbyMenuTaskName = "online play menu";
inline constexpr const char* kOnlineLobbyQuitTaskName = "online play quit question";
inline constexpr const char* kLobbyOptionsTaskName = "match settings";
inline constexpr const char* kMatchNameOverlayTaskName = "match player names";
inline constexpr const char* kMatchQuitPromptTaskName = "match leave watcher";
inline constexpr const char* kMatchQuitDialogTaskName = "match leave question";
inline constexpr const char* kPostMatchMenuTaskName = "post-match players";

// Window kinds and priorities (fixed by the screens' behaviour).
inline constexpr int32_t kBackdropWindowKind = 10;
inline constexpr int32_t kBackdropWindowPriority = 11;
inline constexpr int32_t kNoticeWindowKind = 31;
inline constexpr int32_t kNoticeWindowPriority = 10;
inline constexpr int32_t kLobbyMenuWindowKind = 13;       // online match type 1
inline constexpr int32_t kLobbyMenuRankedWindowKind = 32;  // online match type 0
inline constexpr int32_t kLobbyMenuWindowPriority = 14;
inline constexpr int32_t kLobbySecondWindowPriority = 10;
inline constexpr int32_t kLobbyOptionsCreateWindowKind = 16;
inline constexpr int32_t kLobbyOptionsSearchWindowKind = 15;
inline constexpr int32_t kLobbyOptionsWindowPriority = 14;
inline constexpr int32_t kPostMatchListWindowKind = 36;
inline constexpr int32_t kPostMatchCountdownWindowKind = 37;
inline constexpr int32_t kPostMatchWindowPriority = 14;
inline constexpr int32_t kFlowDialogPriority = 14;
// The backdrop's background window, under every online screen's window (ours): the title's scenes
// can give it what the online screens stand on while the board's last picture is held behind
// them.
inline constexpr int32_t kOnlineBackgroundWindowKind = 39;
inline constexpr int32_t kOnlineBackgroundWindowPriority = 1;

// Message ids (fixed by the screens' behaviour).
inline constexpr int32_t kLeaveQuestionTextId = 697;
inline constexpr int32_t kLeaveRefusedTextId = 698;
inline constexpr int32_t kLeaveForOwnInviteTextId = 701;
inline constexpr int32_t kLeaveForInviteTextId = 702;
inline constexpr int32_t kLobbyQuitTextId = 675;        // online match type 1
inline constexpr int32_t kLobbyRankedQuitTextId = 674;  // online match type 0
// Guide line 1 of the menu by row, for online match types 1 and 0.
inline constexpr std::array<int32_t, 5> kLobbyRowHelp = {98, 99, 100, 107, 118};
inline constexpr std::array<int32_t, 5> kLobbyRankedRowHelp = {97, 99, 101, 107, 118};
inline constexpr int32_t kLobbyOptionGuideTextId = 6;
inline constexpr int32_t kLobbyGuideTextId = 3;
// Guide line 1 of the settings panel by row; row 0 without logon, row 3 by its value.
inline constexpr std::array<int32_t, 7> kLobbyOptionsRowHelp = {103, 78, 79, 84, 106, 107, 104};
inline constexpr int32_t kLobbyOptionsNoLogonHelp = 707;
inline constexpr int32_t kLobbyOptionsRow3ValueHelp = 85;
inline constexpr int32_t kLobbyOptionsGuideTextId = 3;
inline constexpr int32_t kPostMatchGuideTextId = 0;
inline constexpr int32_t kTimedNoticeTextId = 708;

// The match settings panel's tables, one entry per setting (row). Ours, within the request's
// limits: settings 0 to 4 at most 4, 3, 3, 3 and 1 (what the search treats as concrete), setting 5
// at most 1, setting 6 at most 7.
inline constexpr std::array<int32_t, 7> kMatchSettingMaximum = {4, 3, 3, 3, 1, 1, 7};
inline constexpr std::array<int32_t, 7> kMatchSettingCreateDefaults = {0, 1, 1, 0, 0, 0, 0};

// The settings screen the menu's row 4 opens: StartMainMenu(value, mode, reset).
inline constexpr int32_t kLobbySettingsMenuValue = 0;
inline constexpr int32_t kLobbySettingsMenuMode = 2;
inline constexpr int32_t kLobbySettingsMenuReset = 1;

// --- drawing ---
// Window parts (fixed by the layouts): the text area's corners, the title, the rows' span.
inline constexpr uint32_t kNoticeTextTopLeftPart = 91;
inline constexpr uint32_t kNoticeTextBottomRightPart = 92;
inline constexpr uint32_t kOnlineTitlePart = 32;
inline constexpr uint32_t kOnlineRowsLeftPart = 91;
inline constexpr uint32_t kOnlineRowsRightPart = 93;
inline constexpr uint32_t kLobbyNamePart = 608;
inline constexpr uint32_t kLobbyLegendPart = 609;
inline constexpr uint32_t kLobbyRecordPart = 610;
// The overlay's layout (resource group 6: item 709 on display mode 0, else 708) and its parts.
inline constexpr uint32_t kNameLayoutGroup = 6;
inline constexpr uint32_t kNameLayoutItem = 708;
inline constexpr uint32_t kNameLayoutFlags = 0x20000;
inline constexpr int32_t kNameLayoutSlot = 2;
inline constexpr uint32_t kFirstNamePart = 704;
inline constexpr uint32_t kSecondNamePart = 705;
inline constexpr int32_t kNameTextSlot = 3;

// Fonts, layout modes and slots (fixed by the draws).
inline constexpr uint32_t kOnlineTitleFont = 2;
inline constexpr uint32_t kOnlineBodyFont = 1;
inline constexpr int32_t kOnlineProportionalLayout = 2;
inline constexpr int32_t kOnlineFixedLayout = 0;
inline constexpr int32_t kOnlineScreenMode = 13;
inline constexpr int32_t kOnlineTextSlot = 16;
inline constexpr int32_t kNoticeTextSlot = 12;

// Layout flags of the draws: a text centred on the pen x, ending at it, centred both ways, or
// starting at it and moving the pen on.
inline constexpr uint32_t kPlaceCentred = 0x8;
inline constexpr uint32_t kPlaceEnding = 0x2;
inline constexpr uint32_t kPlaceCentredBothWays = 0x28;
inline constexpr uint32_t kPlaceStarting = 0x1;

// The lobby menu's texts (fixed by the draw): rows, the option's label and values, the titles,
// the information block's legend.
inline constexpr std::array<int32_t, 5> kLobbyRowTexts = {346, 347, 348, 374, 420};
inline constexpr int32_t kLobbyRankedCreateText = 349;
inline constexpr int32_t kLobbyOptionValueText = 375;
inline constexpr int32_t kLobbyTitleText = 344;
inline constexpr int32_t kLobbyRankedTitleText = 343;
inline constexpr std::array<int32_t, 4> kLobbyLegendTexts = {383, 384, 385, 386};
inline constexpr uint8_t kValueGreen[3] = {0, 240, 64};

// The options panel's label per row (its values follow the label, one per choice), the wildcard
// text and the title (fixed by the draw).
inline constexpr std::array<int32_t, 7> kLobbyOptionsLabelTexts = {351, 223, 246, 271, 371, 374, 359};
inline constexpr int32_t kLobbyOptionsWildcardText = 377;
inline constexpr int32_t kLobbyOptionsTitleText = 344;

// The post-match menu (fixed by the draw): row texts, the continue row while a match runs, the
// parts of the countdown and the two players, the label colours.
inline constexpr std::array<int32_t, 5> kPostMatchRowTexts = {398, 400, 402, 404, 405};
inline constexpr int32_t kPostMatchNextMatchText = 406;
inline constexpr uint32_t kCountdownPart = 372;
inline constexpr uint32_t kPlayerLabelParts[2] = {536, 539};
inline constexpr uint32_t kPlayerNameParts[2] = {537, 540};
inline constexpr uint8_t kLoserBlue[3] = {10, 74, 132};
inline constexpr uint8_t kWinnerRed[3] = {121, 35, 35};
inline constexpr uint8_t kGainedGold[3] = {255, 210, 0};
inline constexpr int32_t kCountdownFramesPerSecond = 60;

}  // namespace title::frontend
