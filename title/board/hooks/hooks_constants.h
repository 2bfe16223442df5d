// Fixed values of the program hooks. The hook rows (which site carries which handler) and the
// hooks' data tables belong to the program in use and come with the title's values
// (zqr_title.json; SetHookTable, SetHookDataTables).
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

// The program words the ROM-word hook answers start here (16 words).
inline constexpr uint32_t kRomWordTableStart = 0xC49C4;

// The largest record byte 17 the scaled-record hook passes on, and its factor.
inline constexpr uint32_t kScaledRecordLimit = 30;
inline constexpr uint32_t kScaledRecordFactor = 64;

}  // namespace title::board
