// The standard values of the arcade board that tests and the demo title use: the button
// presets, the interface cues, the setting options, the operation table, the configuration
// record and the emulation task's name (the operand table and the code ranges keep their
// neutral forms, the timer scales count one unit per instruction).
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/board/input/pad_reader.h"
#include "title/board/machine/machine.h"

namespace test::title_values {

namespace detail {
using title::board::ButtonBinding;
using title::board::kBindingCount;
// Every preset has the same pad masks (only preset 0's are ever copied): bindings 0-7 are the
// face buttons, shoulders and triggers the player configures, 8-15 the directions (d-pad and
// left stick together), START, BACK and the thumb clicks.
inline constexpr std::array<uint32_t, kBindingCount> kPresetMasks = {
    title::board::kPadA,
    title::board::kPadB,
    title::board::kPadX,
    title::board::kPadY,
    title::board::kPadLeftShoulder,
    title::board::kPadRightShoulder,
    title::board::kPadLeftTrigger,
    title::board::kPadRightTrigger,
    title::board::kPadDpadUp | title::board::kPadLeftStickUp,
    title::board::kPadDpadDown | title::board::kPadLeftStickDown,
    title::board::kPadDpadLeft | title::board::kPadLeftStickLeft,
    title::board::kPadDpadRight | title::board::kPadLeftStickRight,
    title::board::kPadStart,
    title::board::kPadBack,
    title::board::kPadRightThumb,
    title::board::kPadLeftThumb,
};
constexpr std::array<ButtonBinding, kBindingCount> Preset(const std::array<uint16_t, kBindingCount>& codes) {
  std::array<ButtonBinding, kBindingCount> p{};
  for (size_t i = 0; i < kBindingCount; ++i) p[i] = ButtonBinding{kPresetMasks[i], codes[i]};
  return p;
}
}  // namespace detail

// Arcade inputs: 2 start, 3 up, 4 down, 5 left, 6 right, 7-10 the four buttons, 18 and 19 the
// service inputs of side 0; 111-114 press several buttons at once; 110 is no input. The play
// mode starts as no game.
inline constexpr title::board::InputTitleValues kStandardInputValues = {
    .buttonPresets = {
        detail::Preset({7, 8, 9, 10, 9, 10, 110, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
        detail::Preset({8, 7, 10, 9, 10, 9, 110, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
        detail::Preset({7, 8, 9, 10, 110, 110, 111, 112, 3, 4, 5, 6, 2, 110, 110, 110}),
        detail::Preset({9, 10, 7, 8, 113, 114, 110, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
        detail::Preset({7, 9, 8, 10, 110, 110, 114, 110, 3, 4, 5, 6, 2, 110, 110, 110}),
        detail::Preset({10, 9, 8, 7, 112, 111, 110, 110, 3, 4, 5, 6, 2, 18, 19, 110}),
    },
    .initialPlayMode = title::board::kPlayModeNone,
    .cueDecide = "se_sys_decide",
    .cueCancel = "se_sys_cancel",
    .cueCursor = "se_sys_cursor",
};

// Position i owns field i; positions 1 and 5 carry their own default, bound and count.
inline constexpr title::board::MachineTitleValues kStandardMachineValues = {
    .settingOptions = {{
        {title::board::SettingField::k30To31, 0, 0, 3, "difficulty"},
        {title::board::SettingField::k27To29, 2, 0, 8, "time limit"},
        {title::board::SettingField::k22To23, 1, 0, 4, "rounds"},
        {title::board::SettingField::k21, 1, 0, 2, "demo sound"},
        {title::board::SettingField::k19To20, 0, 0, 3, "continue"},
        {title::board::SettingField::k13To15, 4, 0, 8, "damage level"},
        {title::board::SettingField::k11To12, 0, 0, 4, "cabinet type"},
    }},
    .emulationTaskName = "board emulation",
};
inline constexpr std::array<const char*, title::board::kSettingFieldCount> kSettingFieldNames = {
    "30-31", "27-29", "22-23", "21", "19-20", "13-15", "11-12"};

// The operations in the order they are described, the frame walk last.
inline constexpr std::array<const char*, 13> kStandardBoardOperations = {
    "BoardOpNone",     "BoardOpToggleFlag", "BoardOpPokeA1",       "BoardOpPokeA150", "BoardOpPokeB1",
    "BoardOpPokeB150", "BoardOpClearMode",  "BoardOpSetMode2",     "BoardOpSaveReturnIp",
    "BoardOpRestart",  "BoardOpLookUpIp",   "BoardOpTestInput",    "BoardOpWalkFrames",
};

// The configuration record; its word at byte 16 is 0x00000100.
inline constexpr std::array<uint8_t, 32> kStandardBoardConfigRecord = {
    0x51, 0x56, 0x42, 0x44, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

}  // namespace test::title_values
