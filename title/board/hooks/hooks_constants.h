// Values of the program hooks' tables that the title image would supply with the arcade
// program. Ours, chosen here. The hook rows (which site carries which handler) belong to the
// program in use and come with the title's values (zqr_title.json, SetHookTable).
#pragma once

#include <array>
#include <cstdint>

#include "title/board/hooks/hooks.h"

namespace title::board {

// --- the board-life and register hooks' tables -----------------------------------------------------

// The frame's time budget of the time-polling hook, in microseconds.
inline constexpr int32_t kBoardTimeBudgetMicros = 9000;
// The limit of the setting byte at 0x500064.
inline constexpr uint32_t kSettingByteLimit = 11;

// Side values by r4 (0-7).
inline constexpr std::array<uint8_t, 8> kSideValueTableDefault = {1, 1, 2, 2, 3, 3, 4, 4};
inline constexpr std::array<uint8_t, 8> kSideValueTableModeZero = {0, 5, 6, 7, 8, 9, 10, 11};
inline constexpr std::array<uint8_t, 8> kSideValueTableOtherModes = {0, 12, 13, 14, 15, 16, 17, 0};

// Codes by r3 (0-15); 0 is no substitution.
inline constexpr std::array<uint16_t, 16> kCodeRemapTable = {
    0, 0x0101, 0x0102, 0, 0x0104, 0x0105, 0x0106, 0x0107,
    0x0108, 0, 0x010A, 0x010B, 0x010C, 0x010D, 0, 0x010F,
};

// The program words at emulated 0xC49C4 + 4k, as the hook answers them.
inline constexpr uint32_t kRomWordTableStart = 0xC49C4;
inline constexpr std::array<uint32_t, 16> kRomWordReplacementTable = {
    0x00010000, 0x00010001, 0x00010002, 0x00010003, 0x00010004, 0x00010005, 0x00010006, 0x00010007,
    0x00010008, 0x00010009, 0x0001000A, 0x0001000B, 0x0001000C, 0x0001000D, 0x0001000E, 0x0001000F,
};

// The single r11 takes for r12 = 7-9.
inline constexpr float kHookFloatConstant = 0.5f;

// --- the game RAM's preparation tables, by the play-mode record's bytes 3-7 ----------------------

struct ModeTableFlagValue {
  uint8_t flag;
  uint8_t value;
};
struct ModeTablePair {
  uint8_t first;
  uint8_t second;
};
inline constexpr std::array<uint8_t, 4> kModeTableByte3 = {1, 2, 3, 4};
inline constexpr std::array<uint8_t, 4> kModeTableByte4 = {3, 5, 7, 9};
inline constexpr std::array<ModeTableFlagValue, 5> kModeTableByte5 = {{{0, 10}, {1, 20}, {0, 30}, {1, 40}, {0, 50}}};
inline constexpr std::array<uint8_t, 10> kModeTableByte6 = {60, 70, 80, 90, 100, 120, 150, 180, 200, 255};
inline constexpr std::array<ModeTablePair, 4> kModeTableByte7 = {{{0, 0}, {1, 5}, {0, 3}, {2, 0}}};

// The largest record byte 17 the scaled-record hook passes on, and its factor.
inline constexpr uint32_t kScaledRecordLimit = 30;
inline constexpr uint32_t kScaledRecordFactor = 64;

}  // namespace title::board
