// The play-event hooks: moments of the game recorded for the signed-in player as events 0-11,
// in play modes 0 and 1 only; a new event raises the hub screen's pending flag.
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/hooks/hooks.h"
#include "title/board/upper/upper_services.h"
#include "title/live/live.h"

namespace title::board {
namespace {

constexpr uint32_t kScreenByteAddress = 0x50002B;  // 9 while events 0-9 can happen
constexpr uint32_t kScreenEvents = 9;
constexpr uint32_t kResultByteAddress = 0x50004C;
constexpr uint32_t kWinnerByteAddress = 0x50004D;
constexpr uint32_t kIndexedEventAddress = 0x500054;
constexpr uint32_t kTypeByteOffset = 432;
constexpr int32_t kActiveUser = -1;

uint32_t Reg(uint32_t n) { return GetCpuRegisterBlock(MainCpu()).slots[n]; }
bool OnEventScreen() { return ReadEmulatedByte(kScreenByteAddress) == kScreenEvents; }
uint32_t SideZeroPad() { return GetSideZeroPad(); }  // 255 when side 0 has no controller

// The word that holds the local player object's address (the first while side 0 is on
// controller 0) and the opposing one's.
uint32_t LocalObjectWord() { return SideZeroPad() == 0 ? kFirstPlayerObjectWord : kSecondPlayerObjectWord; }
uint32_t OpposingObjectWord() { return IsSideZeroOnPadZero() != 0 ? kSecondPlayerObjectWord : kFirstPlayerObjectWord; }

// Reports the event in play mode 0 and then in play mode 1 (at most one of them records).
void ReportInModesZeroAndOne(uint32_t event) {
  ReportPlayEvent(event, kPlayModeSideZero);
  ReportPlayEvent(event, kPlayModeJoin);
}

}  // namespace

void ReportPlayEvent(uint32_t event, int32_t mode) {
  if (GetPlayMode() != mode) return;
  if (live::RecordAward(static_cast<int32_t>(event), kActiveUser)) CallUpper(FrontendServices().setHubPendingSave, 1);
}

void ReportIndexedEvent(uint32_t value) {
  if (value - 1 <= 6) ReportPlayEvent(value - 1, kPlayModeSideZero);
}

uint32_t IsIndexedEventCondition() {
  const uint32_t s0 = SideZeroPad();
  return ReadEmulatedByte(kWinnerByteAddress) == s0 && ReadEmulatedByte(kResultByteAddress) == s0 ? 1 : 0;
}

uint32_t IsEvent7Condition() {
  const uint32_t s0 = SideZeroPad();
  const uint32_t result = ReadEmulatedByte(kResultByteAddress);
  return ReadEmulatedByte(kWinnerByteAddress) == s0 && (result == 2 || result == s0) ? 1 : 0;
}

uint32_t IsEvent8Condition(uint32_t a, uint32_t b) {
  return a == 0 && b == ReadEmulatedWord(OpposingObjectWord()) ? 1 : 0;
}

uint32_t IsEvent9Condition() { return Reg(kR8) == 2 && Reg(kG7) == ReadEmulatedWord(LocalObjectWord()) ? 1 : 0; }

uint32_t IsEvent11Condition() {
  const uint32_t result = ReadEmulatedByte(kResultByteAddress);
  return result == 2 || result == SideZeroPad() ? 1 : 0;
}

int32_t HookReportIndexedEvent(uint32_t index) {
  if (OnEventScreen() && IsIndexedEventCondition() != 0) ReportIndexedEvent(ReadEmulatedByte(kIndexedEventAddress));
  return ExecuteDisplacedInstruction(index);
}

int32_t HookReportEvent7(uint32_t index) {
  if (OnEventScreen() && IsEvent7Condition() != 0 && Reg(kG0) == 68) ReportPlayEvent(7, kPlayModeSideZero);
  return ExecuteDisplacedInstruction(index);
}

int32_t HookReportEvent8A(uint32_t index) {
  if (OnEventScreen() && IsEvent8Condition(Reg(kR3), Reg(kG8)) != 0) ReportInModesZeroAndOne(8);
  return ExecuteDisplacedInstruction(index);
}

int32_t HookReportEvent8B(uint32_t index) {
  if (OnEventScreen() && IsEvent8Condition(Reg(kR4), Reg(kG7)) != 0) ReportInModesZeroAndOne(8);
  return ExecuteDisplacedInstruction(index);
}

int32_t HookReportEvent9(uint32_t index) {
  if (OnEventScreen() && IsEvent9Condition() != 0) ReportInModesZeroAndOne(9);
  return ExecuteDisplacedInstruction(index);
}

int32_t HookReportEvent10(uint32_t index) {
  const uint32_t type = ReadEmulatedByte(ReadEmulatedWord(LocalObjectWord()) + kTypeByteOffset);
  if (type == 15 || type == 41) ReportInModesZeroAndOne(10);
  return ExecuteDisplacedInstruction(index);
}

int32_t HookReportEvent11(uint32_t index) {
  if (IsEvent11Condition() != 0) ReportInModesZeroAndOne(11);
  return ExecuteDisplacedInstruction(index);
}

}  // namespace title::board
