// Values of the hub that the title's data would supply; all of them are ours.
#pragma once

#include <array>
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

}  // namespace title::frontend
