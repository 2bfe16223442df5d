// Values of the board and its inputs that the title image would supply. Ours, chosen here.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board.h"
#include "title/board/input/pad_reader.h"
#include "title/board/link/link.h"

namespace title::board {

// --- inputs ------------------------------------------------------------------------------------

// The play mode before the first game begins or ends: no game.
inline constexpr int32_t kInitialPlayMode = kPlayModeNone;

// The code the pad-code table is filled with at start-up: no action.
inline constexpr uint16_t kPadCodeTableFill = kNoActionCode;

// The front-end cues of the decide, cancel and cursor sounds.
inline constexpr const char* kUiCueDecide = "se_sys_decide";
inline constexpr const char* kUiCueCancel = "se_sys_cancel";
inline constexpr const char* kUiCueCursor = "se_sys_cursor";

// The button presets. Every preset has the same pad masks (only preset 0's are ever copied):
// bindings 0-7 are the face buttons, shoulders and triggers the player configures, 8-15 the
// directions (d-pad and left stick together), START, BACK and the thumb clicks. Arcade inputs:
// 2 start, 3 up, 4 down, 5 left, 6 right, 7-10 the four buttons, 18 and 19 the service inputs
// of side 0; 111-114 press several buttons at once; 110 is no input.
namespace detail {
inline constexpr std::array<uint32_t, kBindingCount> kPresetMasks = {
    kPadA, kPadB, kPadX, kPadY, kPadLeftShoulder, kPadRightShoulder, kPadLeftTrigger, kPadRightTrigger,
    kPadDpadUp | kPadLeftStickUp, kPadDpadDown | kPadLeftStickDown,
    kPadDpadLeft | kPadLeftStickLeft, kPadDpadRight | kPadLeftStickRight,
    kPadStart, kPadBack, kPadRightThumb, kPadLeftThumb,
};
constexpr std::array<ButtonBinding, kBindingCount> Preset(const std::array<uint16_t, kBindingCount>& codes) {
  std::array<ButtonBinding, kBindingCount> p{};
  for (size_t i = 0; i < kBindingCount; ++i) p[i] = ButtonBinding{kPresetMasks[i], codes[i]};
  return p;
}
}  // namespace detail

inline constexpr std::array<std::array<ButtonBinding, kBindingCount>, kPresetCount> kButtonPresets = {
    detail::Preset({7, 8, 9, 10, 9, 10, 110, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
    detail::Preset({8, 7, 10, 9, 10, 9, 110, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
    detail::Preset({7, 8, 9, 10, 110, 110, 111, 112, 3, 4, 5, 6, 2, 110, 110, 110}),
    detail::Preset({9, 10, 7, 8, 113, 114, 110, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
    detail::Preset({7, 9, 8, 10, 110, 110, 114, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
    detail::Preset({10, 9, 8, 7, 112, 111, 110, 110, 3, 4, 5, 6, 2, 18, 19, 110}),
};

// --- display -------------------------------------------------------------------------------------

// The allocation tag of the tile renderer's buffer ("BTIL").
inline constexpr uint32_t kTileBufferTag = 0x4254494C;

// --- machine settings --------------------------------------------------------------------------

// The static values of the seven setting options, by table position (the title's data image
// would hold them). The set-up overwrites positions 0, 2, 3, 4 and 6 with its own values, the
// same as these; positions 1 and 5 keep theirs.
struct SettingOptionDefaults {
  int32_t defaultValue;
  int32_t lowerBound;
  int32_t valueCount;
  const char* name;
};
inline constexpr std::array<SettingOptionDefaults, 7> kSettingOptionDefaults = {{
    {0, 0, 3, "difficulty"},
    {2, 0, 8, "time limit"},
    {1, 0, 4, "rounds"},
    {1, 0, 2, "demo sound"},
    {0, 0, 3, "continue"},
    {4, 0, 8, "damage level"},
    {0, 0, 4, "cabinet type"},
}};

// --- devices -------------------------------------------------------------------------------------

// The board's configuration record; the status block keeps its location and its word at byte 16
// (big-endian, as the title's data).
inline constexpr std::array<uint8_t, 32> kBoardConfigRecord = {
    0x51, 0x56, 0x42, 0x44, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// --- machine control ---------------------------------------------------------------------------

// The emulation task's name (at most 31 characters).
inline constexpr const char* kEmulationTaskName = "board emulation";
// The board picture's source size, handed to the board display's viewport every frame.
inline constexpr float kBoardPictureWidth = 496.0f;
inline constexpr float kBoardPictureHeight = 384.0f;
// A board frame that reaches no frame-end hook ends after this many instructions (some thirty
// real frames, a tenth of a second of the interpreter); the next frame goes on from there.
inline constexpr uint64_t kBoardFrameInstructionBudget = 16'000'000;

// --- board operations ------------------------------------------------------------------------------

// The board's operation table (ours: the operations in the order they are described, the
// frame walk last).
inline constexpr std::array<BoardOperation, 13> kBoardOperationTable = {
    &BoardOpNone,     &BoardOpToggleFlag, &BoardOpPokeA1,       &BoardOpPokeA150, &BoardOpPokeB1,
    &BoardOpPokeB150, &BoardOpClearMode,  &BoardOpSetMode2,     &BoardOpSaveReturnIp,
    &BoardOpRestart,  &BoardOpLookUpIp,   &BoardOpTestInput,    &BoardOpWalkFrames,
};

}  // namespace title::board
