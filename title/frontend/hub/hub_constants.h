// Values of the hub that the title's data would supply; all of them are ours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace title::frontend {

// Task names (ours).
inline constexpr const char* kHubTaskName = "hub";
inline constexpr const char* kHubQuitDialogTaskName = "hub quit question";
inline constexpr const char* kSinglePlayStartTaskName = "single play start";
inline constexpr const char* kVersusPlayStartTaskName = "versus play start";
inline constexpr const char* kHubDialogTaskName = "online match type";

inline constexpr int32_t kHubLastRow = 6;
inline constexpr int32_t kHubWindowKind = 16;
inline constexpr int32_t kHubWindowPriority = 10;
inline constexpr int32_t kHubLine1DrawSlot = 10;
inline constexpr int32_t kHubQuitTextId = 670;
inline constexpr int32_t kHubNoTextId = 5273;
// Help text of each row.
inline constexpr std::array<int32_t, 7> kHubRowHelpText = {62, 63, 64, 66, 67, 68, 72};
// Rows with a confirm action.
inline constexpr int32_t kHubRowSingle = 0;
inline constexpr int32_t kHubRowVersus = 1;
inline constexpr int32_t kHubRowMatchType = 2;
inline constexpr int32_t kHubRowOnlineMenu = 3;
inline constexpr int32_t kHubRowAchievements = 4;
inline constexpr int32_t kHubRowMainMenu = 5;
inline constexpr int32_t kHubRowQuit = 6;
// The online play mode of the game flow and the invite's match type.
inline constexpr int32_t kHubOnlineFlowMode = 3;
inline constexpr int32_t kHubInviteMatchType = 1;
inline constexpr int32_t kHubLeaveFlowStep = 2;

// --- the play-start panels ----------------------------------------------------------------------
inline constexpr size_t kSinglePlayRows = 6;
inline constexpr size_t kVersusPlayRows = 5;
inline constexpr int32_t kPlayStartWindowPriority = 14;
inline constexpr int32_t kSinglePlayWindowKind = 15;
inline constexpr int32_t kVersusPlayWindowKind = 14;
inline constexpr int32_t kSinglePlayMode = 0;
inline constexpr int32_t kVersusPlayMode = 1;
// The first word of each panel's values in the stored options.
inline constexpr uint32_t kSinglePlayFirstWord = 2;
inline constexpr uint32_t kVersusPlayFirstWord = 8;
// The last value of each row comes with the title (title/frontend/menus/screen_values.h).
inline constexpr std::array<int32_t, kSinglePlayRows> kSinglePlayReferenceValues = {1, 0, 1, 1, 4, 0};
inline constexpr std::array<int32_t, kVersusPlayRows> kVersusPlayReferenceValues = {1, 1, 1, 4, 0};
// Help text of each row but the last, whose help is kPlayStartLastRowHelp + its value.
inline constexpr std::array<int32_t, kSinglePlayRows - 1> kSinglePlayHelpTexts = {77, 78, 79, 82, 83};
inline constexpr std::array<int32_t, kVersusPlayRows - 1> kVersusPlayHelpTexts = {78, 79, 82, 83};
inline constexpr int32_t kPlayStartLastRowHelp = 85;
inline constexpr int32_t kPlayStartLine2Text = 3;
inline constexpr int32_t kVersusWaitLine1Text = 92;
inline constexpr int32_t kVersusWaitLine2Text = 6;
// The draw: title and row labels; a row's value text is its label + 1 + the value.
inline constexpr int32_t kSinglePlayTitleText = 217;
inline constexpr int32_t kVersusPlayTitleText = 337;
inline constexpr std::array<int32_t, kSinglePlayRows> kSinglePlayLabelTexts = {218, 223, 246, 251, 260, 271};
inline constexpr std::array<int32_t, kVersusPlayRows> kVersusPlayLabelTexts = {223, 246, 251, 260, 271};
inline constexpr int32_t kPlayStartDrawSlot = 16;
inline constexpr int32_t kPlayStartValuePart = 93;
inline constexpr uint8_t kPlayStartReferenceColour[3] = {0, 240, 64};

// --- the match-type screen ------------------------------------------------------------------------
inline constexpr int32_t kHubDialogLastRow = 1;
inline constexpr int32_t kHubDialogWindowKind = 11;
inline constexpr int32_t kHubDialogWindowPriority = 14;
inline constexpr std::array<int32_t, 2> kHubDialogHelpTexts = {94, 95};
inline constexpr int32_t kHubDialogLine2Text = 10;
inline constexpr int32_t kHubDialogNoUserText = 75;
inline constexpr int32_t kHubDialogNotCapableText = 73;
inline constexpr int32_t kHubDialogOfflineText = 74;
inline constexpr int32_t kHubDialogLogonText = 707;
inline constexpr int32_t kHubDialogWentOfflineText = 680;
inline constexpr int32_t kHubDialogQuestionText = 696;
inline constexpr uint32_t kHubDialogSystemViewButton = 0x80;
// Ours: the dialog's task names, one per kind of message.
inline constexpr const char* kHubDialogMessageTaskName = "online match type message";
inline constexpr const char* kHubDialogNoticeTaskName = "online match type logon notice";
inline constexpr const char* kHubDialogOfflineTaskName = "online match type offline";
inline constexpr const char* kHubDialogQuestionTaskName = "online match type question";

// --- the list draws -------------------------------------------------------------------------------
inline constexpr int32_t kHubTitleText = 178;
inline constexpr std::array<int32_t, 7> kHubRowTexts = {179, 180, 181, 183, 185, 186, 189};
inline constexpr int32_t kHubDrawSlot = 12;
inline constexpr int32_t kHubDialogTitleText = 338;
inline constexpr std::array<int32_t, 2> kHubDialogRowTexts = {340, 341};
inline constexpr int32_t kHubDialogDrawSlot = 16;

}  // namespace title::frontend
