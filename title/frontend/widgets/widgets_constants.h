// Values of the front-end widgets (windows, panels, dialogs, text lines, list arrows) and of the
// message-text table that the title image would supply. Every value marked "ours" is chosen for
// this program; tests read them rather than repeating them.
#pragma once

#include <array>
#include <cstdint>

namespace title::frontend {

// --- message texts ----------------------------------------------------------------------------

// Ours: the message file is the member kMessageBaseName + suffix + kMessageExtension of the
// archive the title's values name (files::DataFileNames::messageArchive). Suffix entry 0 holds
// the Japanese texts, entries 1 to 5 every other language's.
inline constexpr const char* kMessageBaseName = "message_";
inline constexpr std::array<const char*, 6> kMessageSuffixes = {"jp", "en", "en", "en", "en", "en"};
inline constexpr const char* kMessageExtension = ".bin";  // exactly four characters are appended
// The file is read into a buffer of heap kind 7 (the top of the main heap) and copied into the
// table's block of heap kind 6.
inline constexpr int32_t kMessageFileHeapKind = 7;
inline constexpr uint32_t kMessageTableHeapKind = 6;
inline constexpr uint32_t kMessageTextTag = 0x4D534754;  // ours: "MSGT"
// The ids in use run from 0 to 5272; 5273 is the id of no text. A file may hold fewer texts:
// the ids past its own list answer the empty text.
inline constexpr int32_t kMessageTextCount = 5273;
inline constexpr int32_t kNoTextId = 5273;
// While the confirm/cancel swap is off, ids 0..30 answer the texts stored 31 ids further on.
inline constexpr int32_t kSwapTextLast = 30;
inline constexpr int32_t kSwapTextOffset = 31;

// --- windows ----------------------------------------------------------------------------------

// A row of the window kind table: the scene item and track a window of that kind plays, and its
// cursor style (negative: no cursor; above 3 counts as 3).
struct WindowKindRow {
  uint32_t itemId = 0;
  uint32_t trackId = 0;
  int32_t cursorStyle = -1;
};
inline constexpr int32_t kWindowKindCount = 44;
inline constexpr int32_t kNoWindowKind = 44;

// The window kind table and the cursor scene objects by style (scene item and track) come with
// the title (widget_values.h).
struct CursorStyleRow {
  uint32_t itemId = 0;
  uint32_t trackId = 0;
};
inline constexpr int32_t kWindowCursorStyleCount = 4;

// The markers bounding a window's three phases: opening, open (looping), closing.
inline constexpr uint32_t kWindowPhaseMarkers[3][2] = {{113, 112}, {83, 82}, {29, 28}};
inline constexpr int32_t kWindowDrawSlot = 10;
inline constexpr int32_t kWindowLayoutVideoMode = 13;
inline constexpr uint32_t kWindowCursorPart = 98;

// Status icons: scene item 0, the small icon (track 168) and the save-progress icon (track 109).
inline constexpr uint32_t kStatusIconTrackA = 168;
inline constexpr uint32_t kStatusIconTrackB = 109;
inline constexpr int32_t kStatusIconDrawSlot = 27;

// --- list arrows --------------------------------------------------------------------------------

inline constexpr uint32_t kArrowTrack = 84;
inline constexpr uint32_t kArrowEnabledMarker = 111;
inline constexpr uint32_t kArrowPushedMarker = 27;
inline constexpr uint32_t kArrowDisabledMarker = 114;
// Ours: the gap between a span's edge and an arrow's anchor.
inline constexpr float kArrowGap = 12.0f;

// --- text lines and panels ------------------------------------------------------------------------

// Ours: the names the panels' two line tasks run under and the line format (the text as its one
// argument); the lines' text height and spacings come with the title (widget_values.h).
inline constexpr const char* kPanelLine1TaskName = "PanelLine1";
inline constexpr const char* kPanelLine2TaskName = "PanelLine2";
inline constexpr const char* kLineFormat = "%s";
inline constexpr int32_t kLineDrawSlot = 19;
inline constexpr uint8_t kLineShown = 0x80;
inline constexpr uint8_t kLineFramed = 0x40;
inline constexpr uint8_t kLineCloseRequested = 0x20;
inline constexpr int32_t kLineShowDelay = 10;
// The layouts the lines take their places from (scene item 0, marker 83) and their frames.
inline constexpr uint32_t kPointLineLayoutTrack = 110;
inline constexpr uint32_t kBoxLineLayoutTrack = 15;
inline constexpr uint32_t kLayoutStartMarker = 83;
inline constexpr int32_t kPointLineWindowKind = 10;
inline constexpr int32_t kBoxLineWindowKind = 9;
// The pad bits of the backward buttons: up (d-pad, left stick) and left.
inline constexpr uint32_t kBackwardVerticalButtons = 0x11000;
inline constexpr uint32_t kBackwardHorizontalButtons = 0x88000;

// --- dialogs ------------------------------------------------------------------------------------------

// The dialog text's height and spacings, its size limits and the save notice's margin and icon
// offset come with the title (widget_values.h).
inline constexpr int32_t kDialogDrawSlotBase = 24;
inline constexpr std::array<int32_t, 6> kDialogWindowKinds = {1, 2, 4, 5, 7, 8};
inline constexpr int32_t kDialogGuideWindowKind = 10;
inline constexpr uint32_t kDialogLayoutTrack = 22;
// The dialog's own texts: the two choice rows, the single button row, the guide text.
inline constexpr int32_t kDialogChoiceText0 = 138;
inline constexpr int32_t kDialogChoiceText1 = 139;
inline constexpr int32_t kDialogButtonText = 142;
inline constexpr int32_t kDialogGuideText = 0;
// The save notice: its text and how many updates an accepted invite may wait on it.
inline constexpr int32_t kSaveNoticeText = 747;
inline constexpr int32_t kSaveNoticeCountdown = 180;

}  // namespace title::frontend
