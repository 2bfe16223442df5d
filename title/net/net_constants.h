// Values of the match transport that the title image would supply; every value here is ours.
#pragma once

#include <cstdint>

namespace title::net {

// Task names of the net-game task and the match task (ours).
inline constexpr const char* kNetGameTaskName = "NetGameTask";
inline constexpr const char* kMatchTaskName = "MatchTask";
// Allocation tag of the input rings (ours).
inline constexpr uint32_t kInputRingTag = 0x4D524E47;  // "MRNG"

// The round-trip measurement (ours): at least this many answered samples; the mean of the
// samples (microseconds of the elapsed-time counter) times the scale, less the offset, is the
// link time in milliseconds, the unit of the session's link measure.
inline constexpr float kRoundTripMinSamples = 3.0f;
inline constexpr float kRoundTripScale = 0.001f;
inline constexpr float kRoundTripOffset = 0.0f;

// Link time (ms of round trip) to frames of input delay (ours): t * A + B below 80 ms, and
// t * A + (t - 80) * C + D from 80 ms up. Half the round trip has to be covered in 60 Hz frames
// (A), with two frames for the frame the input waits in on each side (B = D); beyond 80 ms
// jitter grows with the link time (C). The callers clamp the result to 2..10; link times of
// 0..33 ms give 2 frames, 100 ms gives 5, and 175 ms and more give 10.
inline constexpr float kDelayFramesPerMs = 0.03f;   // A
inline constexpr float kDelayBaseFrames = 2.0f;     // B
inline constexpr float kDelayJitterPerMs = 0.03f;   // C
inline constexpr float kDelayFarBaseFrames = 2.0f;  // D
inline constexpr uint32_t kDelayKneeMs = 80;

// The break-off notice: message 685 at the window's part 91, in font 1 at this height (ours).
inline constexpr uint32_t kMatchNoticeText = 685;
inline constexpr uint32_t kMatchNoticePart = 91;
inline constexpr float kMatchNoticeTextHeight = 24.0f;

// The notice overlay (ours): its task name, the kind-1 rectangle's colour (red, green, blue,
// alpha) and layout. The rectangle hides the board picture, which each layout setting places
// through its screen mode (title/live/storage): in layouts 0 and 1 the picture is centred and
// as high as the display (modes 0 and 1), so the rectangle is the display's height high (layout
// 0's scale is that of screen mode 0, whose height factor is 1) and kNoticeAspect times that
// wide, no narrower than the board picture, centred (kNoticeCentring). Layout 2 stretches the
// picture over the display, and the rectangle covers the display from kNoticeOrigin.
inline constexpr const char* kNoticeOverlayTaskName = "NoticeOverlay";
inline constexpr uint8_t kNoticeColour[4] = {0, 0, 0, 255};
inline constexpr float kNoticeOrigin = 0.0f;
inline constexpr float kNoticeAspect = 4.0f / 3.0f;
inline constexpr float kNoticeLayout0Scale = 1.0f;
inline constexpr float kNoticeCentring = 0.5f;
// The pictures: resource item (bank 2, item 4), the front and back items, their slots.
inline constexpr uint32_t kNoticePictureResource = 0x20004;
inline constexpr uint32_t kNoticeFrontItem = 719;
inline constexpr uint32_t kNoticeBackItem = 720;

// The online lobby (ours): the task names of its two dialogs, the fixed point of the list's
// countdown box (video mode 13), the invite notice's margins (d: grown at the top left, e: added
// to the size), text height, character and line spacing, and the width of its second text.
inline constexpr const char* kEndDialogTaskName = "LobbyEndDialog";
inline constexpr const char* kLeaveDialogTaskName = "LobbyLeaveDialog";
inline constexpr float kCountdownBoxX = 960.0f;
inline constexpr float kCountdownBoxY = 140.0f;
inline constexpr float kInviteNoticeMarginD = 8.0f;
inline constexpr float kInviteNoticeMarginE = 16.0f;
inline constexpr float kOnlineTextHeight = 22.0f;
inline constexpr float kOnlineTextSpacingX = 0.0f;
inline constexpr float kOnlineTextSpacingY = 4.0f;
inline constexpr float kInviteNoticeTextWidth = 18.0f;

// The online screens' drawing (ours): text heights, line spacings, the row layout relative to
// part 611 and the row's y (one constant is the row icon offset, the status label's y offset and
// its text width), the dark bar of an unavailable slot, the match panels' offsets, the vertical
// centring factor, the formats and the status labels' fixed texts.
inline constexpr float kOnlineSmallTextHeight = 18.0f;
inline constexpr float kOnlineValuesTextHeight = 18.0f;
inline constexpr float kOnlineFooterTextHeight = 16.0f;
inline constexpr float kOnlineLabelLineSpacing = 8.0f;
inline constexpr float kOnlineValueLineSpacing = 8.0f;
inline constexpr float kOnlineSearchLineSpacing = 4.0f;
inline constexpr float kOnlineCentring = 0.5f;
inline constexpr float kOnlineRowNameX = 40.0f;
inline constexpr float kOnlineRowTextY = 4.0f;
inline constexpr float kOnlineRowIconOffset = 20.0f;
inline constexpr float kOnlineRowCountX = 420.0f;
inline constexpr float kOnlineStatusLabelX = 470.0f;
inline constexpr float kOnlineRowMarkX = 8.0f;
inline constexpr float kOnlineRowMarkY = 16.0f;
inline constexpr float kOnlineBarInsetLeft = 4.0f;
inline constexpr float kOnlineBarInsetTop = 2.0f;
inline constexpr float kOnlineBarWidth = 520.0f;
inline constexpr float kOnlineBarHeight = 30.0f;
inline constexpr float kMatchNameX = 12.0f;
inline constexpr float kMatchLabelX = 12.0f;
inline constexpr float kMatchLabelY = 40.0f;
inline constexpr float kMatchNumberX = 300.0f;
inline constexpr float kMatchQualityIconX = 340.0f;
inline constexpr float kMatchLatencyIconY = kOnlineRowIconOffset;
inline constexpr float kMatchMarkX = 24.0f;  // the row mark's x and the ready mark's y
inline constexpr float kMatchReadyMarkX = 360.0f;
inline constexpr const char* kOnlinePlainFormat = "%s";
inline constexpr const char* kOnlineTwoTextFormat = "%s %s";
inline constexpr const char* kOnlineThreeTextFormat = "%s %s %s";
inline constexpr const char* kOnlineLineFormat = "%s\n";
inline constexpr const char* kOnlineSecondsFormat = "%u";
inline constexpr const char* kOnlineLeadFormat = "%s ";
inline constexpr const char* kOnlineCountFormat = "%u/%u";
inline constexpr const char* kOnlineNumbersFormat = "%u / %u";
inline constexpr const char* kOnlineFirstLinkedLabel = "P1";
inline constexpr const char* kOnlineSecondLinkedLabel = "P2";
inline constexpr const char* kOnlineFirstStatusLabel = "RDY";
inline constexpr const char* kOnlineSecondStatusLabel = "OK";

}  // namespace title::net
