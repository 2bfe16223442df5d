// Values of the Live layer that the title's image would supply; the values are ours unless a
// comment says otherwise.
#pragma once

#include <cstdint>

namespace title::live {

// Ours: the task names.
inline constexpr const char* kSignInCheckTaskName = "SignInCheckTask";
inline constexpr const char* kMessageBoxTaskName = "MessageBoxTask";
inline constexpr const char* kProfileSyncTaskName = "ProfileSyncTask";
// Ours: the launch name that takes the loader back to the system shell.
inline constexpr const char* kDashboardLaunchName = "dashboard";

// Ours: the names of the system UI request, the leaderboard task and the profile block's read
// and write (the profile block's item name comes with the title: live_values.h).
inline constexpr const char* kSystemUiRequestName = "SystemUiRequest";
inline constexpr const char* kLeaderboardTaskName = "LeaderboardTask";
inline constexpr const char* kProfileBlockReadName = "ProfileBlockRead";
inline constexpr const char* kProfileBlockWriteName = "ProfileBlockWrite";

// The statistics the leaderboards read: view 1 with columns 2, 3 and 4; the friends asked for.
inline constexpr uint32_t kLeaderboardView = 1;
inline constexpr uint16_t kLeaderboardColumns[3] = {2, 3, 4};
inline constexpr uint32_t kLeaderboardFriendCount = 100;
// The message a user who may not view a player's profile gets (with the single OK button).
inline constexpr uint32_t kTextProfileNotViewable = 713;

// The profile settings the sign-in check reads, in this order (the platform's setting ids).
inline constexpr uint32_t kSignInSettingIds[5] = {0x10040015, 0x10040027, 0x10040026, 0x10040003, 0x10040005};

// The user contexts the presence update sets: the presence (0-5) and, on the hub, the game type.
inline constexpr uint32_t kPresenceContext = 0x8001;
inline constexpr uint32_t kGameTypeContext = 0x800A;

// Message-text ids.
inline constexpr uint32_t kTextUserTitleBase = 168;   // 168-171: the default title of users 0-3
inline constexpr uint32_t kTextOkButton = 669;        // the single button label
inline constexpr uint32_t kTextSignedOutMany = 646;   // a participant signed out (several or none play)
inline constexpr uint32_t kTextSignedOutSingle = 647; // the same while exactly one plays

// The sign-out grace before participants count as lost, in milliseconds.
inline constexpr uint32_t kSignOutGraceMs = 1000;

// The status word of the online state: the default video-mode index.
inline constexpr uint32_t kOnlineStatusWord = 13;

// Ours: the accepted invitations kept at once; a further one is dropped (they come from peers).
inline constexpr uint32_t kInviteQueueLimit = 16;

}  // namespace title::live
