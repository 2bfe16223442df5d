/*
 * Turns the "board" object of a parsed values document into the arcade part of a TitleValues, then
 * hands that part to the board code. Each reader takes one member and checks it as it goes; a
 * failed check leaves through Refuse as a Fault, which ReadArcadeValues catches and returns as
 * text. Installing copies the input and machine records into two globals, points their text fields
 * at strings that the TitleValues owns, and passes the rest to the board's setters. The installed
 * TitleValues must therefore stay in place until ClearArcadeValues has run or another set is
 * installed.
 */
#include "title/core/title_values/arcade_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "title/board/board_values.h"
#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

// The bits of a pad record's buttons, and the action codes the mapping knows: 0-109 the arcade
// inputs, 110 none, 111-114 several buttons at once.
constexpr uint64_t kPadButtonBits = 0xFFFFFF;
constexpr uint64_t kLastActionCode = 114;
// A task's name holds 31 characters.
constexpr size_t kMaxTaskNameLength = 31;
// Bounds of what the reader takes for the operation table and the configuration record.
constexpr size_t kMaxOperations = 256;
// Counted after decoding, so the text itself may run to 8192 hex digits.
constexpr size_t kMaxConfigRecordBytes = 4096;
constexpr size_t kMaxCodeRanges = 65536;
// A bound of what the reader takes for a region's size.
constexpr uint64_t kMaxRegionBytes = 64u << 20;
// The positions whose default, bound and count the binding keeps.
constexpr size_t kOwnOptionPositions[] = {1, 5};
// The order carries meaning: ReadSettingOptions casts a name's index here to board::SettingField,
// so "22-23" stands for value 2. Reordering the names would give options other fields without any
// fault.
constexpr const char* kFieldNames[board::kSettingFieldCount] = {"30-31", "27-29", "22-23", "21",
                                                                 "19-20", "13-15", "11-12"};

using values_json::Child;
// Builds the indexed part of a fault's path: "board.operations" and 3 give "board.operations[3]".
std::string Row(std::string_view path, size_t i) { return fmt::format("{}[{}]", path, i); }

// Hands back the same reference, so the check can be nested inside another call; nothing is
// copied.
const Json& ObjectValue(const Json& v, std::string_view path) {
  if (!v.is_object()) Refuse(path, "is not an object");
  return v;
}

// A count of 0 accepts a list of any length, and callers that pass 0 set their own upper bound.
// `what` is just the noun in the fault's text.
const Json& ListValue(const Json& v, std::string_view path, size_t count, std::string_view what) {
  if (!v.is_array()) Refuse(path, "is not a list");
  if (count != 0 && v.size() != count) Refuse(path, fmt::format("holds {} {}, not {}", v.size(), what, count));
  return v;
}

// The JSON library keeps 3.0 as a float and -1 as a signed number, so both are refused. The bound
// is inclusive, and it is what lets callers narrow the result without losing bits.
uint64_t Whole(const Json& v, std::string_view path, uint64_t max) {
  if (!v.is_number_unsigned()) Refuse(path, "is not a whole number of 0 or more");
  const uint64_t n = v.get<uint64_t>();
  if (n > max) Refuse(path, fmt::format("{} lies above {}", n, max));
  return n;
}

// An empty string is refused with the same words as a value of another type.
std::string Text(const Json& v, std::string_view path) {
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) Refuse(path, "is not a text");
  return v.get<std::string>();
}

// Both list lengths are fixed by ListValue before their loops run, so a preset with a binding too
// few or too many is refused before any of its bindings is stored.
void ReadPresets(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  const std::string at = Child(path, "button_presets");
  const Json& presets = ListValue(Member(board, path, "button_presets"), at, board::kPresetCount, "presets");
  for (size_t p = 0; p < presets.size(); ++p) {
    const std::string preset_path = Row(at, p);
    const Json& preset = ListValue(presets[p], preset_path, board::kBindingCount, "bindings");
    for (size_t b = 0; b < preset.size(); ++b) {
      const std::string row = Row(preset_path, b);
      OnlyKeys(ObjectValue(preset[b], row), row, {"buttons", "code"});
      // Neither cast loses anything: the largest buttons value, 0xFFFFFF, fits 32 bits and the
      // largest code, 114, fits 16.
      a.input.buttonPresets[p][b] = {
          static_cast<uint32_t>(Whole(Member(preset[b], row, "buttons"), Child(row, "buttons"), kPadButtonBits)),
          static_cast<uint16_t>(Whole(Member(preset[b], row, "code"), Child(row, "code"), kLastActionCode))};
    }
  }
}

void ReadCues(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  const std::string at = Child(path, "interface_cues");
  const Json& cues = ObjectValue(Member(board, path, "interface_cues"), at);
  OnlyKeys(cues, at, {"decide", "cancel", "cursor"});
  // This order decides the slot of each cue, and InstallArcadeValues relies on it: cues[0] is
  // decide, cues[1] cancel, cues[2] cursor.
  const char* keys[] = {"decide", "cancel", "cursor"};
  for (size_t i = 0; i < a.cues.size(); ++i) {
    a.cues[i] = Text(Member(cues, at, keys[i]), Child(at, keys[i]));
    // Comparing with the earlier cues is enough, since each pair meets when its later cue is read.
    // If cursor repeats decide, i = 2 and k = 0 match and the fault names the cursor path.
    for (size_t k = 0; k < i; ++k) {
      if (a.cues[k] == a.cues[i]) Refuse(Child(at, keys[i]), fmt::format("\"{}\" is the {} cue as well", a.cues[i], keys[k]));
    }
  }
}

// An option keeps its place in the list, while "field" picks the bits it stands for. The set
// refuses a repeated field, so seven options over seven names use each field once.
void ReadSettingOptions(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  const std::string at = Child(path, "setting_options");
  const Json& options = ListValue(Member(board, path, "setting_options"), at, board::kSettingOptionCount, "options");
  std::set<size_t> fields;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string row = Row(at, i);
    ObjectValue(options[i], row);
    const bool own = std::find(std::begin(kOwnOptionPositions), std::end(kOwnOptionPositions), i) !=
                     std::end(kOwnOptionPositions);
    // The accepted keys depend on the position: options 1 and 5 must give the three numbers, while
    // in any other option the same keys are refused rather than ignored.
    if (own) {
      OnlyKeys(options[i], row, {"field", "name", "default", "lower_bound", "value_count"});
    } else {
      OnlyKeys(options[i], row, {"field", "name"});  // the binding sets the numbers
    }
    const std::string field = Text(Member(options[i], row, "field"), Child(row, "field"));
    // Searching for a string_view compares characters, not pointers. "19-20" is found at index 4.
    const auto* found = std::find(std::begin(kFieldNames), std::end(kFieldNames), std::string_view(field));
    if (found == std::end(kFieldNames)) Refuse(Child(row, "field"), fmt::format("\"{}\" is not a field of the settings word", field));
    const auto index = static_cast<size_t>(found - std::begin(kFieldNames));
    if (!fields.insert(index).second) Refuse(Child(row, "field"), fmt::format("\"{}\" is the field of an earlier option", field));
    board::SettingOptionValues& o = a.machine.settingOptions[i];
    o.field = static_cast<board::SettingField>(index);
    a.optionNames[i] = Text(Member(options[i], row, "name"), Child(row, "name"));
    if (own) {
      // Only the default's low byte resets the field.
      o.defaultValue = static_cast<int32_t>(Whole(Member(options[i], row, "default"), Child(row, "default"), UINT8_MAX));
      // The INT32_MAX bound keeps the cast to a signed 32-bit number from turning negative.
      o.lowerBound = static_cast<int32_t>(Whole(Member(options[i], row, "lower_bound"), Child(row, "lower_bound"), INT32_MAX));
      o.valueCount = static_cast<int32_t>(Whole(Member(options[i], row, "value_count"), Child(row, "value_count"), INT32_MAX));
    }
  }
}

// Takes both cases, so 'b' and 'B' give 11. Callers must test for -1 before shifting the digit
// into a byte.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

void ReadConfigRecord(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  const std::string at = Child(path, "configuration_record");
  const std::string text = Text(Member(board, path, "configuration_record"), at);
  // Tested before the division, which would drop an odd digit: 41 digits would otherwise pass as
  // 20 bytes.
  if (text.size() % 2 != 0) Refuse(at, "is not a whole number of bytes in hex digits");
  const size_t bytes = text.size() / 2;
  // The status block keeps the word 16 bytes in.
  if (bytes < board::kBoardConfigWordOffset + 4 || bytes > kMaxConfigRecordBytes) {
    Refuse(at, fmt::format("holds {} bytes, not {} to {}", bytes, board::kBoardConfigWordOffset + 4, kMaxConfigRecordBytes));
  }
  a.configRecord.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) Refuse(at, fmt::format("byte {} is not two hex digits", i));
    // The first digit of a pair is the high half: "3F" gives 3 << 4 | 15, or 0x3F.
    a.configRecord[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
}

// Names are resolved to operations while reading, so an unknown name is a fault of the file and no
// null entry gets into the table.
void ReadOperations(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  if (!board.contains("operations")) return;  // no table: every entry runs nothing
  const std::string at = Child(path, "operations");
  // The contains test above has to come first: indexing a const JSON object with a missing key is
  // undefined behaviour.
  const Json& list = ListValue(board["operations"], at, 0, "operations");
  if (list.size() > kMaxOperations) Refuse(at, fmt::format("holds {} operations, more than {}", list.size(), kMaxOperations));
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string name = Text(list[i], Row(at, i));
    const board::BoardOperation operation = board::FindBoardOperation(name);
    if (operation == nullptr) Refuse(Row(at, i), fmt::format("\"{}\" is not a board operation", name));
    // Appends in list order without clearing, so the reader expects a TitleValues whose operations
    // are still empty.
    a.operations.push_back(operation);
  }
}

void ReadOperandTable(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  // The default rows are written first, for instance row 5 = (5, 0, 0, 0). A table in the file
  // then replaces every word, since the row count and the row length are both checked.
  for (uint32_t n = 0; n < board::kOperandTableEntries; ++n) a.operandTable[n] = {n, 0, 0, 0};
  if (!board.contains("operand_table")) return;
  const std::string at = Child(path, "operand_table");
  const Json& rows = ListValue(board["operand_table"], at, board::kOperandTableEntries, "rows");
  for (size_t n = 0; n < rows.size(); ++n) {
    const std::string row = Row(at, n);
    const Json& words = ListValue(rows[n], row, a.operandTable[n].size(), "words");
    for (size_t k = 0; k < words.size(); ++k) a.operandTable[n][k] = static_cast<uint32_t>(Whole(words[k], Row(row, k), UINT32_MAX));
  }
}

// Pairs in ascending order of start; a value of 0 would end the table there.
void ReadCodeRanges(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  if (!board.contains("code_ranges")) return;  // none: every address gives 0
  const std::string at = Child(path, "code_ranges");
  const Json& list = ListValue(board["code_ranges"], at, 0, "ranges");
  if (list.size() > kMaxCodeRanges) Refuse(at, fmt::format("holds {} ranges, more than {}", list.size(), kMaxCodeRanges));
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string row = Row(at, i);
    OnlyKeys(ObjectValue(list[i], row), row, {"start", "value"});
    const auto start = static_cast<uint32_t>(Whole(Member(list[i], row, "start"), Child(row, "start"), UINT32_MAX));
    const auto value = static_cast<uint32_t>(Whole(Member(list[i], row, "value"), Child(row, "value"), UINT32_MAX));
    if (value == 0) Refuse(Child(row, "value"), "is 0, which ends the table");
    // Equal starts are refused too, as the order must be strict: 0x100 after 0x100 is a fault. The
    // i > 0 test keeps back() away from the empty vector on the first row.
    if (i > 0 && start <= a.codeRanges.back().start) Refuse(Child(row, "start"), "does not lie above the start before it");
    a.codeRanges.push_back({start, value});
  }
}

// The array's own size sets how many entries the file must give. The sizes are just stored here;
// InstallArcadeValues does not pass them on.
void ReadRegionSizes(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  const std::string at = Child(path, "region_sizes");
  const Json& sizes = ListValue(Member(board, path, "region_sizes"), at, a.regionSizes.size(), "sizes");
  for (size_t i = 0; i < sizes.size(); ++i) a.regionSizes[i] = static_cast<uint32_t>(Whole(sizes[i], Row(at, i), kMaxRegionBytes));
}

void ReadTimerScales(const Json& board, std::string_view path, TitleValues::Arcade& a) {
  if (!board.contains("timer_scales")) return;
  const std::string at = Child(path, "timer_scales");
  const Json& scales = ObjectValue(board["timer_scales"], at);
  OnlyKeys(scales, at, {"read", "write"});
  // A key left out returns early and leaves *out at the value it already had, so either scale can
  // be given without the other.
  auto scale = [&](const char* key, float* out) {
    if (!scales.contains(key)) return;
    const Json& v = scales[key];
    // Reading a text as a double would throw the library's own exception, which the Fault handler
    // does not catch. The 0.0 stands in until the test below refuses the value.
    const double d = v.is_number() ? v.get<double>() : 0.0;
    const auto f = static_cast<float>(d);
    // The number is tested again as a single because the cast can change the outcome: 1e-60 is
    // above 0 as a double but becomes 0 as a single.
    if (!v.is_number() || !std::isfinite(d) || !std::isfinite(f) || !(f > 0.0f)) {
      Refuse(Child(at, key), "is not a number above 0 that a single holds");
    }
    *out = f;
  };
  scale("read", &a.timerReadScale);
  scale("write", &a.timerWriteScale);
}

// The board's records, pointing into the installed values.
board::InputTitleValues g_input;
board::MachineTitleValues g_machine;

}  // namespace

// On a fault, the members read before it stay written in `values`, so install them only after a
// nullopt.
std::optional<std::string> ReadArcadeValues(const Json& doc, TitleValues& values) {
  try {
    const std::string path = "board";
    const Json& board = ObjectValue(Member(doc, "the file", path), path);
    // Unknown keys are refused before anything is read. A misspelt optional key thus gives a fault
    // instead of quietly leaving its default in force.
    OnlyKeys(board, path,
             {"button_presets", "initial_play_mode", "interface_cues", "setting_options", "operations",
              "configuration_record", "emulation_task_name", "operand_table", "timer_scales", "code_ranges", "region_sizes"});
    TitleValues::Arcade& a = values.arcade;
    ReadPresets(board, path, a);
    // Left out, the mode keeps what a.input already holds. The bound is inclusive, so
    // kPlayModeNone may also be written out.
    if (board.contains("initial_play_mode")) {
      a.input.initialPlayMode = static_cast<int32_t>(
          Whole(board["initial_play_mode"], Child(path, "initial_play_mode"), board::kPlayModeNone));
    }
    ReadCues(board, path, a);
    ReadSettingOptions(board, path, a);
    ReadOperations(board, path, a);
    ReadConfigRecord(board, path, a);
    a.emulationTaskName = Text(Member(board, path, "emulation_task_name"), Child(path, "emulation_task_name"));
    // size() counts bytes, so a character that UTF-8 spells with several bytes counts more than
    // once. 31 pass, 32 are refused.
    if (a.emulationTaskName.size() > kMaxTaskNameLength) {
      Refuse(Child(path, "emulation_task_name"),
             fmt::format("holds {} characters, more than {}", a.emulationTaskName.size(), kMaxTaskNameLength));
    }
    ReadOperandTable(board, path, a);
    ReadTimerScales(board, path, a);
    ReadCodeRanges(board, path, a);
    ReadRegionSizes(board, path, a);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

void InstallArcadeValues(const TitleValues& values) {
  const TitleValues::Arcade& a = values.arcade;
  // The whole record is copied before the cue pointers are set; copying afterwards would overwrite
  // them.
  g_input = a.input;
  g_input.cueDecide = a.cues[0].c_str();
  g_input.cueCancel = a.cues[1].c_str();
  g_input.cueCursor = a.cues[2].c_str();
  board::SetInputTitleValues(&g_input);
  g_machine = a.machine;
  // Option names are kept apart from the machine record as strings, so each slot gets its pointer
  // here, by the same index ReadSettingOptions used.
  for (size_t i = 0; i < board::kSettingOptionCount; ++i) g_machine.settingOptions[i].name = a.optionNames[i].c_str();
  g_machine.emulationTaskName = a.emulationTaskName.c_str();
  board::SetMachineTitleValues(&g_machine);
  board::SetBoardOperationTable(a.operations);
  board::SetBoardConfigRecord(a.configRecord);
  // This is the address of the table inside `values`, so moving or copying that object elsewhere
  // does not carry the installation along.
  board::SetOperandTable(&a.operandTable);
  board::SetTimerScales(a.timerReadScale, a.timerWriteScale);
  board::SetCodeRangeTable(a.codeRanges);
}

// Call this before the installed TitleValues is destroyed. g_input and g_machine keep their old
// text pointers, but the board is no longer pointed at either record.
void ClearArcadeValues() {
  board::SetInputTitleValues(nullptr);
  board::SetMachineTitleValues(nullptr);
  board::SetBoardOperationTable({});
  board::SetBoardConfigRecord({});
  board::SetOperandTable(nullptr);
  // The scales are plain numbers with no null form, so the board's own constants are put back.
  board::SetTimerScales(board::kTimerReadScale, board::kTimerWriteScale);
  board::SetCodeRangeTable({});
}

}  // namespace title::core
