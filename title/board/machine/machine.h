// The machine's settings block: a settings word of seven option fields, a state sub-block with
// two work areas and three default record entries, the seven setting options that own the
// fields, and the run record of the machine's current run. Built once at game start
// (InitMachineSettings, title/board/board.h); its state areas start over at every machine
// restart. Nothing outside these operations reads the block: it is a native record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "title/board/board.h"
#include "title/board/board_constants.h"
#include "title/base/tasks.h"
#include "title/board/board_values.h"

namespace title::board {

inline constexpr uint32_t kSettingsBlockHeader = 0x09091412;
inline constexpr uint32_t kStateBlockHeader = 0x09081717;
inline constexpr uint32_t kStateBlockSize = 16692;

// Index, 0, 0, 0, 5999, 0, 5998, 0.
struct StateRecordEntry {
  std::array<uint32_t, 8> words;
};

struct SettingsStateBlock {
  uint32_t header;
  uint32_t size;  // of the whole sub-block
  std::array<uint8_t, 64> areaA;      // kept across machine resets
  std::array<uint8_t, 16512> areaB;   // zeroed at every machine reset
  std::array<uint8_t, 12> areaC;      // the record area: 12 zero bytes, then the entries
  std::array<StateRecordEntry, 3> records;
};
static_assert(sizeof(SettingsStateBlock) == kStateBlockSize);

struct MachineSettingsBlock {
  uint32_t header;
  uint32_t markerWord;
  uint32_t settingsWord;  // seven option fields; the other bits stay 0
  uint32_t secondWord;
  SettingsStateBlock state;
};

// When the current run of the machine began.
struct MachineRunRecord {
  uint64_t startTime;  // whole seconds since 1970-01-01 00:00 UTC
  uint64_t zero;
  uint8_t flag;  // 1
};

// One field of the settings word. The operations act on the block's settings word whatever
// object they are called on; v is taken as its low 8 bits, and comparisons are unsigned.
class SettingOption {
 public:
  constexpr SettingOption(int32_t def, int32_t lower, int32_t count, const char* name)
      : defaultValue(def), lowerBound(lower), valueCount(count), name(name) {}
  virtual ~SettingOption() = default;
  virtual int32_t Get() const = 0;
  // The field = v masked to its width; no other bit of the word changes.
  virtual void Set(uint32_t v) = 0;
  virtual uint32_t Equals(uint32_t v) const = 0;
  virtual uint32_t LessThan(uint32_t v) const = 0;
  virtual uint32_t LessOrEqual(uint32_t v) const = 0;
  virtual uint32_t GreaterThan(uint32_t v) const = 0;
  virtual uint32_t GreaterOrEqual(uint32_t v) const = 0;

  int32_t defaultValue;
  int32_t lowerBound;
  int32_t valueCount;
  const char* name;
};

// The field of bits Shift .. Shift + Width - 1.
template <unsigned Shift, unsigned Width>
class SettingOptionField final : public SettingOption {
 public:
  static constexpr uint32_t kMask = ((1u << Width) - 1u) << Shift;
  using SettingOption::SettingOption;
  int32_t Get() const override { return static_cast<int32_t>(Field()); }
  void Set(uint32_t v) override;
  uint32_t Equals(uint32_t v) const override { return Field() == (v & 0xFF) ? 1 : 0; }
  uint32_t LessThan(uint32_t v) const override { return Field() < (v & 0xFF) ? 1 : 0; }
  uint32_t LessOrEqual(uint32_t v) const override { return Field() <= (v & 0xFF) ? 1 : 0; }
  uint32_t GreaterThan(uint32_t v) const override { return Field() > (v & 0xFF) ? 1 : 0; }
  uint32_t GreaterOrEqual(uint32_t v) const override { return Field() >= (v & 0xFF) ? 1 : 0; }

 private:
  uint32_t Field() const;
};

using SettingOption30To31 = SettingOptionField<30, 2>;
using SettingOption27To29 = SettingOptionField<27, 3>;
using SettingOption22To23 = SettingOptionField<22, 2>;
using SettingOption21 = SettingOptionField<21, 1>;
using SettingOption19To20 = SettingOptionField<19, 2>;
using SettingOption13To15 = SettingOptionField<13, 3>;
using SettingOption11To12 = SettingOptionField<11, 2>;

using SettingOptionTable = std::array<SettingOption*, kSettingOptionCount>;

MachineSettingsBlock& GetMachineSettingsBlock();
MachineRunRecord& GetMachineRunRecord();
SettingOptionTable& GetSettingOptionTable();

// Builds the seven option objects, each of the class the title's values give its position,
// stores them in the table and fills the default, bound and count of positions 0, 2, 3, 4 and 6
// (positions 1 and 5 keep the title's own values).
void BindSettingOptions(SettingOptionTable& table);
// Each object's Set with its default, in table order.
void ResetOptionsToDefaults(SettingOptionTable& table);
// The block's four words, the options' defaults and the state sub-block.
void InitSettingsBlock();
void InitStateSubBlock(SettingsStateBlock& state);
// The three default entries from `first` on.
void FillDefaultRecords(StateRecordEntry* first);
// At a machine restart: the record area and area B start over, then the run record.
void ResetMachineStateBlock();
// The run record: the calendar time now, 0 and 1.
void ResetSessionRecord();

// The calendar time of the run record: the system's clock in seconds since 1970 (0 before it).
// Alone in calendar_clock.cpp, so that a test program can link its own (testing/board).
uint64_t CalendarSeconds();

template <unsigned Shift, unsigned Width>
uint32_t SettingOptionField<Shift, Width>::Field() const {
  return (GetMachineSettingsBlock().settingsWord & kMask) >> Shift;
}

template <unsigned Shift, unsigned Width>
void SettingOptionField<Shift, Width>::Set(uint32_t v) {
  uint32_t& word = GetMachineSettingsBlock().settingsWord;
  word = (word & ~kMask) | (((v & 0xFFu) << Shift) & kMask);
}

// ================================================================================================
// Machine control and the emulation task
//
// The board's control record and the one task of the task manager that runs the board: its
// update runs one board frame (the frame counter, the input ports, the CPU up to a frame-end
// hook or the frame's instruction budget), its draw hands the display state over. The boot
// brings the board up in three steps (ClearBoardFlags and InitBoardMemory, PrepareBoardRun
// until the regions are loaded, then the wait for the program's boot hook); the game flow
// suspends and resumes the task. What other areas call is in title/board/board.h.
// ================================================================================================

struct BoardState {
  int32_t romLoadState;  // 0 nothing started, 1 region loads running, 2 loaded; 3 the load failed
  uint8_t spareFlagA;
  uint8_t machineRunning;  // 1 while board frames may run
  uint8_t boardReady;      // 1 once the program has reported its boot
  uint8_t spareFlagB;
  int32_t frameCounter;  // board frames run since the last machine reset
  uint32_t spareWord;
  // The device parts are the devices' own records: BoardBankedRam(), CoproLink(),
  // BoardStatus().
};

inline constexpr int32_t kRomLoadFailed = 3;

BoardState& GetBoardState();
// One step of the ROM load: 0 starts the loads, 1 polls them (done: 2 and true; a failed load:
// the error logged once, the title asked to exit, 3), 2 answers true, any other value false.
bool LoadBoardRomsStep();
void SetMachineRunning();
// One board frame while the machine runs (see the header comment), within an instruction
// budget (the emulation task's frames use the default).
void RunBoardFrame(uint64_t instruction_budget = kBoardFrameInstructionBudget);
// The board's part of the frame's draw: viewport, tile tables, tile layers, display list.
void UpdateBoardDisplay();
// The page table with every board window: the CPU's windows, the device and display windows
// and the coprocessor link.
void InstallBoardPageTable();

class EmulationTask final : public base::Task {
 public:
  EmulationTask();
  ~EmulationTask() override;
  uint8_t OnStart() override;   // BeginEmulationTask
  uint8_t OnUpdate() override;  // UpdateEmulationTask
  uint8_t OnEnd() override;     // EndEmulationTask
  void OnDraw() override;       // DrawEmulationTask
  void OnLateCall() override;   // EmulationTaskLateCall

  uint8_t pauseRequest = 0;  // cleared by the start; nothing sets it
  // The board state's frame stopwatch (BoardFrameStopwatch), restarted before every frame.
  base::Stopwatch& frameStopwatch;
  uint32_t screenNode = 0;  // the scene object the start makes and the end releases
};

// The one emulation task (null outside its global's lifetime).
EmulationTask* GetEmulationTask();
// The stopwatch of the current board frame, started by its row of the initialiser table.
base::Stopwatch& BoardFrameStopwatch();

}  // namespace title::board
