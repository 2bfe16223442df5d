// Values of the match transport that our code fixes: the tasks' names, the rings' tag, the
// delay rule's knee, and the ids the notices use. The values the title's data gives (the round
// trip's and the delay rule's numbers, the screens' layout and labels, the notice overlay's
// colour and layout) come from the title's values file (net_values.h).
#pragma once

#include <cstdint>

namespace title::net {

// Task names of the net-game task and the match task (ours).
inline constexpr const char* kNetGameTaskName = "NetGameTask";
inline constexpr const char* kMatchTaskName = "MatchTask";
// Allocation tag of the input rings (ours).
inline constexpr uint32_t kInputRingTag = 0x4D524E47;  // "MRNG"

// The matchmaking step of the results lobby after a match, where the session waits for each
// console's continue or leave.
inline constexpr uint32_t kResultsLobbyStep = 18;

// The link time (ms of round trip) from which the delay rule adds the jitter term.
inline constexpr uint32_t kDelayKneeMs = 80;

// The break-off notice: message 685 at the window's part 91, in font 1.
inline constexpr uint32_t kMatchNoticeText = 685;
inline constexpr uint32_t kMatchNoticePart = 91;

// The notice overlay: its task name (ours) and its pictures: resource item (bank 2, item 4),
// the front and back items. The kind-1 rectangle hides the board picture, which each layout
// setting places through its screen mode (title/live/storage): in layouts 0 and 1 the picture
// is centred and as high as the display, so the rectangle is the display's height high (times
// layout 0's scale) and the aspect factor times that wide, centred by the centring factor;
// layout 2 stretches the picture over the display, and the rectangle covers the display from
// the origin (net_values.h).
inline constexpr const char* kNoticeOverlayTaskName = "NoticeOverlay";
inline constexpr uint32_t kNoticePictureResource = 0x20004;
inline constexpr uint32_t kNoticeFrontItem = 719;
inline constexpr uint32_t kNoticeBackItem = 720;

// The online lobby (ours): the task names of its two dialogs.
inline constexpr const char* kEndDialogTaskName = "LobbyEndDialog";
inline constexpr const char* kLeaveDialogTaskName = "LobbyLeaveDialog";

// The online screens' formats: the formatter takes only constant texts, so they stay here. Each
// prints its arguments in the order given; the line format ends its line.
inline constexpr const char* kOnlinePlainFormat = "%s";
inline constexpr const char* kOnlineTwoTextFormat = "%s %s";
// The button settings line: the button, then what it opens, and room before what follows.
inline constexpr const char* kOnlineFooterFormat = "%s %s   ";
inline constexpr const char* kOnlineLineFormat = "%s\n";
inline constexpr const char* kOnlineSecondsFormat = "%u s";  // the seconds with their unit
inline constexpr const char* kOnlineLeadFormat = "%s ";
inline constexpr const char* kOnlineCountFormat = "%u/%u";
inline constexpr const char* kOnlineNumbersFormat = "%u / %u";

}  // namespace title::net
