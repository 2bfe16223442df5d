// Public header of the arcade board's values that come with the title (zqr_title.json, read by
// title/core/title_values): the region files and sizes, the timer scales, the operand table,
// the hook table and the hooks' data tables, the coprocessor's numbering and constants, the
// inputs' presets and vibration values, the machine's setting options, the board operations
// and the configuration record, each with the function that installs it. The board module that
// reads a record includes this header; what else the board offers is in title/board/board.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "title/board/board.h"
#include "title/board/copro/atan_coefficients.h"

namespace title::board {

// --- the memory regions ---

inline constexpr uint32_t kRegionCount = 7;

// The seven memory regions of the arcade program: data file, size and allocation tag. The
// program image is region 0 and lives in the board's memory, regions 1-3 fill their windows of
// the translation table; the file names and the sizes of regions 4-6 are the program's and come
// with the title's values (InstallTitleValues replaces these, which hold until then). The tags
// are ours: any distinct ones serve.
struct RegionDescriptor {
  const char* name;  // nullptr: the region has no file
  uint32_t size;     // 0: the region has no memory
  uint32_t tag;      // allocation tag of the region's block
};

inline constexpr RegionDescriptor kRegionDescriptors[7] = {
    {"board/program.bin", 0x200000, 0x52474E30},  // 0: program image
    {"board/data1.bin", 0x100000, 0x52474E31},    // 1: 0x6400000-0x64FFFFF
    {"board/data2.bin", 0x100000, 0x52474E32},    // 2: 0x6C00000-0x6CFFFFF
    {"board/data3.bin", 0x1000000, 0x52474E33},   // 3: 0x2000000-0x2FFFFFF
    {"board/data4.bin", 0x200000, 0x52474E34},    // 4: word addresses of the 0x800000 space
    {"board/data5.bin", 0x800000, 0x52474E35},    // 5: halfword addresses
    {"board/data6.bin", 0x100000, 0x52474E36},    // 6: loaded and converted only
};
// Replaces the descriptor table (the title's values); nullptr-free default: kRegionDescriptors.
void SetRegionDescriptors(std::span<const RegionDescriptor, kRegionCount> descriptors);

// Code-range lookup for diagnostics: pairs {start, value} in ascending order of start, ended
// by the first pair whose value is 0 (or by the end of the table).
struct CodeRange {
  uint32_t start;
  uint32_t value;
};
// The diagnostic frame walk's table (the title's values).
void SetCodeRangeTable(std::span<const CodeRange> table);

// --- the timers ---

// The timer window's conversion between the board's timer units and instructions until the
// title's values give theirs (SetTimerScales): one unit per instruction each way.
inline constexpr float kTimerWriteScale = 1.0f;
inline constexpr float kTimerReadScale = 1.0f;
// The board's conversion between timer units and instructions (single precision): a read gives
// the remaining count times the read scale, a write starts the count at the value times the
// write scale. They come with the title's values; until those are installed both are 1
// (kTimerReadScale, kTimerWriteScale: one unit per instruction each way).
void SetTimerScales(float read_scale, float write_scale);

// --- the operand table ---

// The operand table: 32 groups of four words (word 0 the least significant), one per literal.
// The group moves, ediv, atadd and cvtilr read a literal source from it, indexed by the full
// literal. It comes with the title's values; the caller keeps it alive. Until one is installed
// (null goes back) entry n is the literal n as a wide value, (n, 0, 0, 0).
using OperandTableEntry = std::array<uint32_t, 4>;
inline constexpr size_t kOperandTableEntries = 32;
using OperandTable = std::array<OperandTableEntry, kOperandTableEntries>;
void SetOperandTable(const OperandTable* table);
const OperandTable& CurrentOperandTable();

// --- the hooks ---

inline constexpr uint32_t kHookCount = 76;
inline constexpr uint32_t kHookTableRows = 77;  // row 76 is never installed or dispatched
// The program ROM the sites lie in (emulated 0x000000-0x0FFFFF).
inline constexpr uint32_t kProgramRomSize = 0x100000;

using HookHandler = int32_t (*)(uint32_t index);

struct HookEntry {
  uint32_t site;  // emulated address in the program ROM
  HookHandler handler;
};
using HookTable = std::array<HookEntry, kHookTableRows>;

// The table the hooks use: the title's (its values file names every site and its handler, so
// the caller keeps the table alive), or none (null): then GetHookCount is 0, nothing is
// installed and every trap acts as a 4-byte instruction without effect.
void SetHookTable(const HookTable* table);
const HookTable& CurrentHookTable();
// The hooks' data tables that go with the arcade program in use (the title's values file).
// Until the title's are set every entry is 0: no side value, no code substitution.
struct ModeTableFlagValue {
  uint8_t flag;
  uint8_t value;
};
struct ModeTablePair {
  uint8_t first;
  uint8_t second;
};
struct HookDataTables {
  std::array<uint8_t, 8> sideValuesDefault{};     // by r4 (0-7), the side's toggle flag clear
  std::array<uint8_t, 8> sideValuesModeZero{};    // by index (0-7), play mode 0
  std::array<uint8_t, 8> sideValuesOtherModes{};  // the same in every other play mode
  std::array<uint16_t, 16> codeRemap{};           // by r3 (0-15); 0 is no substitution
  // The program words at emulated 0xC49C4 + 4k, as the hook answers them.
  std::array<uint32_t, 16> romWordReplacements{};
  float floatConstant = 0.0f;  // the single r11 takes for r12 = 7-9
  // The game RAM's preparation tables, by the play-mode record's bytes 3-7.
  std::array<uint8_t, 4> modeTableByte3{};
  std::array<uint8_t, 4> modeTableByte4{};
  std::array<ModeTableFlagValue, 5> modeTableByte5{};
  std::array<uint8_t, 10> modeTableByte6{};
  std::array<ModeTablePair, 4> modeTableByte7{};
};
// The title's tables (the caller keeps them alive), or null for the zero tables.
void SetHookDataTables(const HookDataTables* tables);
const HookDataTables& CurrentHookDataTables();
// The handlers by the names the title's values use (the names of title/board/hooks/hooks.h); null or empty
// for a name or handler that is not one of them.
HookHandler FindHookHandler(std::string_view name);
std::string_view HookHandlerName(HookHandler handler);
// The handler of the table's last row: changes nothing and returns its index as the increment.
int32_t HookEmpty(uint32_t index);

// --- the coprocessor ---

inline constexpr uint32_t kCoproCommandCount = 256;
// List operation numbers are 16 bits; the table holds the first 64, the rest are unassigned.
inline constexpr uint32_t kCoproListOperationCount = 64;

struct CoproState;

// A command handler or a list operation.
using CoproHandler = void (*)(CoproState& copro);

struct CoproCommandDescriptor {
  CoproHandler handler;    // null: unassigned (runs the default handler, count 0)
  int32_t parameterCount;  // words the handler pops
};
using CoproCommandTable = std::array<CoproCommandDescriptor, kCoproCommandCount>;
// Null entries are unassigned: the default operation logs and ends the list.
using CoproListOperationTable = std::array<CoproHandler, kCoproListOperationCount>;

// The title's command and list-operation numbering (its values file); null for none, when
// every number is unassigned. The caller keeps the tables alive; the board's coprocessor
// takes them at once.
void SetTitleCoproTables(const CoproCommandTable* commands, const CoproListOperationTable* list_operations);
// The coprocessor's constants that come with the title image (its values file). The first
// group the routines fix by rule, and these values are the rule's (the reader supplies them
// when the title leaves them out); the second group is the title's own and has no neutral
// form: 0 until the title's values are set.
struct CoproConstants {
  float pi = 3.14159265358979323846f;              // 0x40490FDB
  float halfPi = 1.57079632679489661923f;          // 0x3FC90FDB
  float minusHalfPi = -1.57079632679489661923f;
  float minusPi = -3.14159265358979323846f;
  float minusOne = -1.0f;
  float angleUnitsPerRadian = 10430.378350470453f;  // 65536 / (2 pi)
  double doubleTwo = 2.0;
  // Their product turns angle units into radians (2 pi / 65536).
  float tangentScaleA = 1.0f / 65536.0f;
  float tangentScaleB = 6.28318530717958647692f;
  // C0-C5 of the rational arc tangent (atan_coefficients.h).
  std::array<float, 6> arcTangentCoefficients = kArcTangentCoefficients;

  float hermiteTimeScale = 0.0f;        // KA: scales the Hermite tangents
  float hermiteSlopeFactor = 0.0f;      // KB: 2.0 gives the standard cubic Hermite basis
  float maxSampleTravelSquared = 0.0f;  // motion samples: none from this squared movement on
  float minSampleStep = 0.0f;           // the smallest interpolation step, above 0
  float gridScale = 0.0f;               // the sphere grid: coordinate * scale + offset
  float gridOffset = 0.0f;
  float gridCellBias = 0.0f;
  float gridLimit = 0.0f;               // grid coordinates lie below it
  float roundDistanceFactor = 0.0f;     // the round shape's distance factor
  float sphereFarDistance = 0.0f;       // a probe farther from a set's reference tests none
  float boxFloorLevel = 0.0f;           // the box query's floor and top levels
  float boxTopLevel = 0.0f;
  float boxTouchValue = 0.0f;           // written where a length comes out exactly 0
};
// The title's constants; null: the rule values and 0s. The caller keeps the record alive;
// the board's coprocessor takes its motion-sample values at once.
void SetTitleCoproConstants(const CoproConstants* constants);
const CoproConstants& TitleCoproConstants();
// The title's sine table; null: the table built by the rule (BuildSineTable). Copied.
void SetTitleSineTable(const std::array<float, 65536>* table);
// The handlers and list operations by the names the title's values use (the names of
// title/board/copro/copro.h); null or empty for one that is not among them.
CoproHandler FindCoproCommandHandler(std::string_view name);
std::string_view CoproCommandHandlerName(CoproHandler handler);
CoproHandler FindCoproListOperation(std::string_view name);
std::string_view CoproListOperationName(CoproHandler operation);

// --- the inputs ---

// The title's values of the inputs: the six button presets (pad masks and action codes), the
// play mode before the first game, and the cues of the decide, cancel and cursor sounds. They
// come with the title's values; the caller keeps them alive. Installing them sets the play mode
// to their initial one. Until a set is installed (null goes back) every binding has no pad
// button and no action, the play mode starts as no game and the interface sounds play nothing.
struct InputTitleValues {
  std::array<std::array<ButtonBinding, kBindingCount>, kPresetCount> buttonPresets{};
  int32_t initialPlayMode = kPlayModeNone;
  const char* cueDecide = nullptr;
  const char* cueCancel = nullptr;
  const char* cueCursor = nullptr;
};
void SetInputTitleValues(const InputTitleValues* values);
const InputTitleValues& CurrentInputTitleValues();

// The title's vibration values: a reset slot's strength (the stopped level) and the motor
// speed per unit of strength. They come with the title's values; until a set is installed
// (SetPadVibrationValues; null goes back) both are 0, so every motor is sent zero speeds.
struct PadVibrationValues {
  float idleStrength = 0.0f;
  float speedFactor = 0.0f;
};
void SetPadVibrationValues(const PadVibrationValues* values);
const PadVibrationValues& CurrentPadVibrationValues();

// --- the machine ---

inline constexpr size_t kSettingOptionCount = 7;

// The fields of the settings word, one per option class, in the order of the classes above.
enum class SettingField : uint8_t { k30To31, k27To29, k22To23, k21, k19To20, k13To15, k11To12 };
inline constexpr size_t kSettingFieldCount = 7;

// The title's values of the machine: the seven setting options in table order (the field, and
// so the class, of each object, its name, and its default, lower bound and value count, of
// which the binding keeps only those of positions 1 and 5) and the emulation task's name (at
// most 31 characters). They come with the title's values; the caller keeps them alive. Until a
// set is installed (null goes back) position i owns field i, every number is 0, and the names
// are empty.
struct SettingOptionValues {
  SettingField field;
  int32_t defaultValue;
  int32_t lowerBound;
  int32_t valueCount;
  const char* name;
};
struct MachineTitleValues {
  std::array<SettingOptionValues, kSettingOptionCount> settingOptions;
  const char* emulationTaskName;
};
void SetMachineTitleValues(const MachineTitleValues* values);
const MachineTitleValues& CurrentMachineTitleValues();

// --- the board link's operations ---

// A board operation: no arguments, a small code (0, 1 or 2) for the table's caller.
using BoardOperation = uint32_t (*)();

// The board's operation table (which entry holds which operation) comes with the title's
// values; the caller keeps it alive. Until one is installed (an empty span goes back) the table
// is empty.
void SetBoardOperationTable(std::span<const BoardOperation> table);
// The operation of that name (BoardOpNone ... BoardOpWalkFrames, title/board/link/link.h), or null.
BoardOperation FindBoardOperation(std::string_view name);

// --- the devices ---

// The board's configuration record comes with the title's values; the caller keeps it alive.
// Until one is installed (an empty span goes back) there is none: the status block's location
// is null and its word 0.
inline constexpr size_t kBoardConfigWordOffset = 16;
void SetBoardConfigRecord(std::span<const uint8_t> record);

}  // namespace title::board
