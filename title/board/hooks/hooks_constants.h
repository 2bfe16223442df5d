// Values of the program hooks that the title image would supply with the arcade program: the
// hook rows and the hooks' tables. Ours, chosen here; tests and synthetic images install their
// own hook table (SetHookTable), since the sites belong to the program in use.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/hooks/hooks.h"

namespace title::board {

// --- the hook rows --------------------------------------------------------------------------------

// Our sites: row i at kHookSiteBase + 8 i, 76 slots of 8 bytes at the end of the program ROM.
inline constexpr uint32_t kHookSiteBase = 0xFFD00;
inline constexpr uint32_t HookSite(uint32_t row) { return kHookSiteBase + 8 * row; }
// Rows a program built for our table needs: its frame end and its boot report.
inline constexpr uint32_t kFrameEndARow = 0;
inline constexpr uint32_t kBoardBootedRow = 2;

namespace detail {
constexpr HookTable MakeHookTable(std::initializer_list<HookHandler> handlers) {
  if (handlers.size() != kHookCount) throw "the hook table has one row per hook";
  HookTable table{};
  uint32_t i = 0;
  for (HookHandler h : handlers) {
    table[i] = HookEntry{kHookSiteBase + 8 * i, h};
    ++i;
  }
  table[kHookCount] = HookEntry{0, &HookEmpty};  // never installed or dispatched
  return table;
}
}  // namespace detail

// Every handler once, and some of them at a second site, as a program has several frame ends,
// interrupt points and register fixes.
inline constexpr HookTable kHookTable = detail::MakeHookTable({
    // 0-26: board life, frame end, registers, code substitution, side values
    &HookFrameEndA,          &HookFrameEndB,        &HookBoardBooted,
    &HookRaiseInterrupt,     &HookLoadWorkRamByteAndInterrupt,
    &HookReturnZero,         &HookSetR3One,         &HookSetR3OneAndRun,
    &HookSetG0To28800,       &HookLoadWorkRamByte,  &HookClampSettingByte,
    &HookReturnRandom,       &HookTaskTimeReached,  &HookSkipBlock,
    &HookWaitWhileEqual,     &HookSetG0On15Or41A,   &HookSetG0On15Or41B,
    &HookSetG0On15Or41C,     &HookSetG0On15Or41D,   &HookRemapR3Code,
    &HookMapR3ToG0,          &HookMapR3InPlace,     &HookSubstituteTableWord,
    &HookSetR11Float,        &HookLoadSideTableByte0, &HookLoadSideTableByte1,
    &HookClearSideToggleFlags,
    // 27-29: records
    &HookLoadRecordsIntoGame, &HookStoreGameByte,   &HookWriteScaledRecordByte,
    // 30-41: play modes and the online match
    &HookPlaySoundCodeFromG0, &HookJoinWaitingPads, &HookSetVersusWord,
    &HookOnlineMatchStep,    &HookSkipInModeTwo,    &HookRandomOfNine,
    &HookRaiseMatchEventInModeTwo, &HookSyncSessionInModeTwo, &HookVersusSyncPoint,
    &HookGateOnTopMenuChoice, &HookRedirectInLocalVersus, &HookApplyTopMenuItemSix,
    // 42-48: play events
    &HookReportIndexedEvent, &HookReportEvent7,     &HookReportEvent8A,
    &HookReportEvent8B,      &HookReportEvent9,     &HookReportEvent10,
    &HookReportEvent11,
    // 49-57: player objects and game state
    &HookClearG1G2OnType15,  &HookSetR14BelowEight, &HookWriteTypeUnlessP2Has,
    &HookWriteTypeUnlessP1Has, &HookSelectR15FromRomTable, &HookSideZeroToggle,
    &HookSideOneToggle,      &HookClearR3Bit4ForP1Type, &HookClearR3Bit4ForP2Type,
    // 58-75: second sites
    &HookFrameEndA,          &HookFrameEndB,        &HookRaiseInterrupt,
    &HookReturnZero,         &HookSetR3One,         &HookSetR3OneAndRun,
    &HookSkipBlock,          &HookWaitWhileEqual,   &HookPlaySoundCodeFromG0,
    &HookSkipInModeTwo,      &HookRandomOfNine,     &HookVersusSyncPoint,
    &HookReportEvent8A,      &HookReportEvent11,    &HookClearG1G2OnType15,
    &HookSetR14BelowEight,   &HookClearR3Bit4ForP1Type, &HookClearR3Bit4ForP2Type,
});
static_assert(kHookTable[kFrameEndARow].handler == &HookFrameEndA && kHookTable[kBoardBootedRow].handler == &HookBoardBooted);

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
