// The records of the backup RAM: the game's copy of it, the two record blocks, the play-mode
// preparation of the game RAM, the backup page the save layer keeps, and the record hooks.
#include <array>
#include <cstring>

#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/devices/devices.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/hooks/hooks_log.h"
#include "title/board/machine/machine.h"
#include "title/live/live.h"

namespace title::board {
namespace {

constexpr uint32_t kBlock32InArea = 0x20;
constexpr uint32_t kBlock66InArea = 0x40;
constexpr uint32_t kRecordByte17InArea = kBlock66InArea + 17;  // +0x51
constexpr uint32_t kPreparedWordAddress = 0x50A424;
constexpr uint32_t kGameByteAddress = 0x500090;
constexpr uint32_t kScaledRecordAddress = 0x500028;

constinit bool g_area_outside_logged = false;

// The work RAM's bytes at an emulated address the caller has checked.
uint8_t* WorkRamAt(uint32_t address) { return GetWorkRamBase().data() + (address - kWorkRamStart); }

// The GameRecordArea, or 0 (logged once) when the program's pointer leaves it outside the work
// RAM.
uint32_t CheckedGameRecordArea() {
  const uint32_t area = ResolveGamePointer();
  if (IsGameRecordAreaInWorkRam(area)) return area;
  if (!g_area_outside_logged) {
    rex::log::Warning(kBoardHooksLog, "the game's record area at 0x{:X} (pointer 0x{:X}) lies outside the work RAM; records left alone",
                      area, ReadEmulatedWord(kGamePointerAddress));
    g_area_outside_logged = true;
  }
  return 0;
}

template <size_t N>
uint8_t Entry(const std::array<uint8_t, N>& table, uint8_t index) {
  return table[index < N ? index : 0];
}

template <class T, size_t N>
const T& EntryOf(const std::array<T, N>& table, uint8_t index) {
  return table[index < N ? index : 0];
}

// The preparation of both kinds; mode 0 also writes bytes 0, 2 and 3 of RecordBlock66.
// A play mode may begin before the program has run since the board's reset cleared the work
// RAM (every start of play after the first: the game's end restarts the board, and the board
// runs again only with the game): the pointer is then still 0, the program has no record area
// yet, and the block prepared is the backup RAM's own, which the program loads when it starts.
void PrepareGameRam(const PlayModeRecord& record, bool mode_zero) {
  std::array<uint8_t, kRecordBlock66Size> b;
  if (ReadEmulatedWord(kGamePointerAddress) == 0) {
    std::memcpy(b.data(), GetBackupRamBase().data() + kRecordBlock66Offset, b.size());
  } else {
    const uint32_t area = CheckedGameRecordArea();
    if (area == 0) return;
    std::memcpy(b.data(), WorkRamAt(area + kBlock66InArea), b.size());
  }
  const std::array<uint8_t, 8>& r = record.options;
  const HookDataTables& tables = CurrentHookDataTables();
  const uint8_t byte4 = Entry(tables.modeTableByte4, r[4]);
  const ModeTableFlagValue& byte5 = EntryOf(tables.modeTableByte5, r[5]);
  const uint8_t byte6 = Entry(tables.modeTableByte6, r[6]);
  const ModeTablePair& byte7 = EntryOf(tables.modeTableByte7, r[7]);
  if (mode_zero) {
    b[0] = byte4;
    b[2] = r[0];
    b[3] = byte5.value;
  }
  b[1] = byte4;
  b[4] = byte5.value;
  b[17] = Entry(tables.modeTableByte3, r[3]);
  b[19] = static_cast<uint8_t>(((byte5.flag & 1) << 7) | ((byte7.second == 0 ? 1 : 0) << 6) | (1 << 4) |
                               ((byte7.first != 0 ? 1 : 0) << 3));
  b[24] = byte6;
  WriteRecordBlock66(b.data());
  WriteEmulatedWord(kPreparedWordAddress, byte6);
}

}  // namespace

uint32_t ResolveGamePointer() { return ReadEmulatedWord(kGamePointerAddress) + kGameRecordAreaOffset; }

bool IsGameRecordAreaInWorkRam(uint32_t area) {
  return area >= kWorkRamStart && area - kWorkRamStart <= kWorkRamSize - kGameRecordAreaSize;
}

void CopyBackupRamToWorkRam() {
  std::memcpy(WorkRamAt(kBackupRamMirrorAddress), GetBackupRamBase().data(), kBackupRamSize);
}

void CopyGameRecordWords(const uint8_t* words) {
  std::memcpy(GetBackupRamBase().data() + kRecordBlock32Offset, words, kRecordBlock32Size);
  std::memcpy(WorkRamAt(kBackupRamMirrorAddress + kRecordBlock32Offset), words, kRecordBlock32Size);
}

void WriteRecordBlock66(const uint8_t* block) {
  std::memcpy(GetBackupRamBase().data() + kRecordBlock66Offset, block, kRecordBlock66Size);
  std::memcpy(WorkRamAt(kBackupRamMirrorAddress + kRecordBlock66Offset), block, kRecordBlock66Size);
}

void PrepareGameRamForModeZero(const PlayModeRecord& options) { PrepareGameRam(options, true); }
void PrepareGameRamForOtherModes(const PlayModeRecord& options) { PrepareGameRam(options, false); }

void StoreBackupRamPage() {
  live::CaptureBackupRam(GetBackupRamBase().Sub(kBackupPageOffset, kBackupPageSize));
}

void RestoreBackupRamPage() {
  live::RestoreBackupRam(GetBackupRamBase().Sub(kBackupPageOffset, kBackupPageSize));
}

// --- the record hooks ----------------------------------------------------------------------------------

int32_t HookLoadRecordsIntoGame(uint32_t) {
  if (const uint32_t area = CheckedGameRecordArea()) {
    std::array<uint8_t, kRecordBlock32Size> c32;
    std::array<uint8_t, kRecordBlock66Size> c66;
    std::memcpy(c32.data(), WorkRamAt(area + kBlock32InArea), c32.size());
    std::memcpy(c66.data(), WorkRamAt(area + kBlock66InArea), c66.size());
    c32[4] = 26;
    CopyGameRecordWords(c32.data());
    c66[18] = live::GetRegionClass() != 0 ? 2 : 0;  // the online state's mode word
    c66[25] = c66[26] = c66[27] = 22;
    c66[28] = c66[29] = c66[30] = 54;
    c66[31] = 31;
    WriteRecordBlock66(c66.data());
    CopyBackupRamToWorkRam();
  }
  return static_cast<int32_t>(ReturnFromHookedProcedure(MainCpu()));
}

int32_t HookStoreGameByte(uint32_t index) {
  WriteEmulatedByte(kGameByteAddress, static_cast<uint8_t>(ReadEmulatedByte(ResolveGamePointer() + kRecordByte17InArea)));
  return ExecuteDisplacedInstruction(index);
}

int32_t HookWriteScaledRecordByte(uint32_t index) {
  uint32_t v = ReadEmulatedByte(ResolveGamePointer() + kRecordByte17InArea);
  if (v > kScaledRecordLimit) v = kScaledRecordLimit;
  WriteEmulatedHalf(kScaledRecordAddress, static_cast<uint16_t>(v * kScaledRecordFactor));
  return DisplacedInstructionLength(index);
}

void ResetRecordHooks() { g_area_outside_logged = false; }

}  // namespace title::board
