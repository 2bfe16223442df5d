/*
 * Reads the coprocessor, hook table, shared object, input and file name parts of a parsed values
 * document into a TitleValues, and installs them for the board, render and files code. The readers
 * run in a fixed order under ReadBoardValues, and the first failed check ends the reading as a
 * Fault whose text is returned. Installing mostly hands out addresses inside the TitleValues, and
 * the file names go through one global record of character pointers. The TitleValues must
 * therefore outlive the installation, which ClearBoardValues ends by resetting each setter.
 */
#include "title/core/title_values/board_values.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "title/board/board_values.h"
#include "title/files/files_constants.h"
#include "title/render/render_values.h"
#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::IsFolderName;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

using values_json::Child;

const Json& ObjectValue(const Json& v, std::string_view path) {
  if (!v.is_object()) Refuse(path, "is not an object");
  return v;
}

// The length must match exactly, so a count of 0 would ask for an empty list. `what` is just the
// noun in the fault's text.
const Json& ListOf(const Json& v, std::string_view path, size_t count, std::string_view what) {
  if (!v.is_array()) Refuse(path, "is not a list");
  if (v.size() != count) Refuse(path, fmt::format("holds {} {}, not {}", v.size(), what, count));
  return v;
}

// A finite number that a single holds, rounded to the nearest single.
double FiniteNumber(const Json& v, std::string_view path) {
  if (!v.is_number()) Refuse(path, "is not a number");
  const double d = v.get<double>();
  // Both widths are tested because a double can be finite and still lie beyond the singles, as
  // 1e39 does.
  if (!std::isfinite(d) || !std::isfinite(static_cast<float>(d))) Refuse(path, "lies outside the singles");
  // The double is returned unrounded. Single does the rounding, while "double_two" keeps its full
  // precision.
  return d;
}

float Single(const Json& v, std::string_view path) { return static_cast<float>(FiniteNumber(v, path)); }

// The result is cut to 32 bits, so `max` must not exceed UINT32_MAX. The callers here keep to
// that, and it makes their own casts to bytes lossless.
uint32_t Whole(const Json& v, std::string_view path, uint64_t max) {
  if (!v.is_number_unsigned()) Refuse(path, "is not a whole number of 0 or more");
  const uint64_t n = v.get<uint64_t>();
  if (n > max) Refuse(path, fmt::format("{:#x} lies above {:#x}", n, max));
  return static_cast<uint32_t>(n);
}

// N comes from the target array, so the field's declaration decides how long the file's list must
// be. `max` has to fit T, or the cast would drop high bits: an array of uint8_t goes with
// UINT8_MAX.
template <class T, size_t N>
void WholeList(const Json& object, std::string_view path, std::string_view key, uint64_t max, std::array<T, N>* out) {
  const std::string at = Child(path, key);
  const Json& list = ListOf(Member(object, path, key), at, N, "entries");
  for (size_t i = 0; i < N; ++i) (*out)[i] = static_cast<T>(Whole(list[i], fmt::format("{}[{}]", at, i), max));
}

// The constants: the title's own are required; the rule values stay where the file leaves
// one out.
void ReadCoproConstants(const Json& copro, board::CoproConstants& c) {
  const std::string path = "coprocessor.constants";
  const Json& k = ObjectValue(Member(copro, "coprocessor", "constants"), path);
  // Ties a key to the field it fills, by a pointer into the caller's `c`. The rows serve twice, to
  // recognise keys and to read them, so a new single needs just one more row.
  struct Named {
    const char* key;
    float* value;
    bool required;
  };
  const Named singles[] = {
      {"hermite_time_scale", &c.hermiteTimeScale, true},
      {"hermite_slope_factor", &c.hermiteSlopeFactor, true},
      {"max_sample_travel_squared", &c.maxSampleTravelSquared, true},
      {"min_sample_step", &c.minSampleStep, true},
      {"grid_scale", &c.gridScale, true},
      {"grid_offset", &c.gridOffset, true},
      {"grid_cell_bias", &c.gridCellBias, true},
      {"grid_limit", &c.gridLimit, true},
      {"round_distance_factor", &c.roundDistanceFactor, true},
      {"sphere_far_distance", &c.sphereFarDistance, true},
      {"box_floor_level", &c.boxFloorLevel, true},
      {"box_top_level", &c.boxTopLevel, true},
      {"box_touch_value", &c.boxTouchValue, true},
      {"pi", &c.pi, false},
      {"half_pi", &c.halfPi, false},
      {"minus_half_pi", &c.minusHalfPi, false},
      {"minus_pi", &c.minusPi, false},
      {"minus_one", &c.minusOne, false},
      {"angle_units_per_radian", &c.angleUnitsPerRadian, false},
      {"tangent_scale_a", &c.tangentScaleA, false},
      {"tangent_scale_b", &c.tangentScaleB, false},
  };
  // Keys are all checked before any constant is written. A misspelt optional key is thus a fault
  // and not a silently kept default.
  for (auto it = k.begin(); it != k.end(); ++it) {
    // These two are not plain singles, so they have no row in the table and must be named here to
    // be accepted.
    bool known = it.key() == "double_two" || it.key() == "arc_tangent_coefficients";
    for (const Named& n : singles) known = known || it.key() == n.key;
    if (!known) Refuse(path, fmt::format("\"{}\" is not a value of this file", it.key()));
  }
  for (const Named& n : singles) {
    // An optional constant that is left out keeps the value `c` came with. A required one goes on
    // to Member even when absent, so that its lack is reported.
    if (!n.required && !k.contains(n.key)) continue;
    *n.value = Single(Member(k, path, n.key), Child(path, n.key));
  }
  // The sampling loop of an item ends only when its step takes t to one.
  if (!(c.minSampleStep > 0.0f && c.minSampleStep <= 1.0f)) Refuse(Child(path, "min_sample_step"), "lies outside (0, 1]");
  if (k.contains("double_two")) c.doubleTwo = FiniteNumber(k["double_two"], Child(path, "double_two"));
  if (k.contains("arc_tangent_coefficients")) {
    const std::string at = Child(path, "arc_tangent_coefficients");
    // The coefficients are replaced as a whole or not at all: a list of another length is refused,
    // never merged with the ones already in `c`.
    const Json& list = ListOf(k["arc_tangent_coefficients"], at, c.arcTangentCoefficients.size(), "coefficients");
    for (size_t i = 0; i < list.size(); ++i) c.arcTangentCoefficients[i] = Single(list[i], fmt::format("{}[{}]", at, i));
  }
}

// Gives -1 for anything but a hex digit. ReadSineTable must test for it before the cast to
// uint32_t, where -1 would set all 32 bits.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// 65536 entries of 8 hex digits each, entry i the bits of sin(2 pi i / 65536) as the title has it.
std::shared_ptr<const std::array<float, 65536>> ReadSineTable(const Json& v) {
  const std::string path = "coprocessor.sine_table";
  // The table takes 262144 bytes and lives on the heap. It is writable while being filled and
  // leaves as a pointer to const, which copies of the TitleValues can share.
  auto table = std::make_shared<std::array<float, 65536>>();
  if (!v.is_string()) Refuse(path, "is not a text");
  const std::string& text = v.get_ref<const std::string&>();
  // The exact length, 524288 digits, keeps the indexing below in range: the last digit read is
  // 65535 * 8 + 7 = 524287.
  if (text.size() != table->size() * 8) Refuse(path, fmt::format("holds {} hex digits, not {}", text.size(), table->size() * 8));
  for (size_t i = 0; i < table->size(); ++i) {
    uint32_t bits = 0;
    for (size_t d = 0; d < 8; ++d) {
      const int digit = HexDigit(text[i * 8 + d]);
      if (digit < 0) Refuse(path, fmt::format("entry {} is not 8 hex digits", i));
      // The highest digit comes first, whatever the machine's byte order. "3F800000" builds
      // 0x3F800000, which the bit_cast below turns into 1.0 without any rounding.
      bits = (bits << 4) | static_cast<uint32_t>(digit);
    }
    const float f = std::bit_cast<float>(bits);
    // The finite test is needed beside the range test: a NaN compares false with 1.0, so the
    // second condition alone would let it in.
    if (!std::isfinite(f) || std::fabs(f) > 1.0f) Refuse(path, fmt::format("entry {} is not a sine", i));
    (*table)[i] = f;
  }
  return table;
}

// Every table but the remap must be in the file. Each bound follows the width of the field's
// entries: bytes for side values and mode tables, 16 bits for the remap, 32 for the ROM words.
void ReadHookTables(const Json& doc, board::HookDataTables& t) {
  const std::string path = "hook_tables";
  const Json& h = ObjectValue(Member(doc, "the file", path), path);
  OnlyKeys(h, path,
            {"side_values_default", "side_values_mode_zero", "side_values_other_modes", "code_remap",
             "rom_word_replacements", "float_constant", "mode_table_byte3", "mode_table_byte4", "mode_table_byte5",
             "mode_table_byte6", "mode_table_byte7"});
  WholeList(h, path, "side_values_default", UINT8_MAX, &t.sideValuesDefault);
  WholeList(h, path, "side_values_mode_zero", UINT8_MAX, &t.sideValuesModeZero);
  WholeList(h, path, "side_values_other_modes", UINT8_MAX, &t.sideValuesOtherModes);
  if (h.contains("code_remap")) WholeList(h, path, "code_remap", UINT16_MAX, &t.codeRemap);  // left out: all 0
  WholeList(h, path, "rom_word_replacements", UINT32_MAX, &t.romWordReplacements);
  t.floatConstant = Single(Member(h, path, "float_constant"), Child(path, "float_constant"));
  WholeList(h, path, "mode_table_byte3", UINT8_MAX, &t.modeTableByte3);
  WholeList(h, path, "mode_table_byte4", UINT8_MAX, &t.modeTableByte4);
  WholeList(h, path, "mode_table_byte6", UINT8_MAX, &t.modeTableByte6);
  {
    // Entries of this table are pairs in objects, which WholeList cannot read, so the length check
    // and the loop are written out.
    const std::string at = Child(path, "mode_table_byte5");
    const Json& list = ListOf(Member(h, path, "mode_table_byte5"), at, t.modeTableByte5.size(), "entries");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string row = fmt::format("{}[{}]", at, i);
      // The object check wraps each entry before its keys are looked at, so a bare number in the
      // list is reported under its own row, such as "hook_tables.mode_table_byte5[2]".
      OnlyKeys(ObjectValue(list[i], row), row, {"flag", "value"});
      t.modeTableByte5[i] = {static_cast<uint8_t>(Whole(Member(list[i], row, "flag"), Child(row, "flag"), UINT8_MAX)),
                             static_cast<uint8_t>(Whole(Member(list[i], row, "value"), Child(row, "value"), UINT8_MAX))};
    }
  }
  {
    // Read like the table above but with other key names, so the two pair forms cannot be swapped
    // in the file unnoticed.
    const std::string at = Child(path, "mode_table_byte7");
    const Json& list = ListOf(Member(h, path, "mode_table_byte7"), at, t.modeTableByte7.size(), "entries");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string row = fmt::format("{}[{}]", at, i);
      OnlyKeys(ObjectValue(list[i], row), row, {"first", "second"});
      t.modeTableByte7[i] = {
          static_cast<uint8_t>(Whole(Member(list[i], row, "first"), Child(row, "first"), UINT8_MAX)),
          static_cast<uint8_t>(Whole(Member(list[i], row, "second"), Child(row, "second"), UINT8_MAX))};
    }
  }
}

void ReadSharedObjects(const Json& doc, TitleValues& values) {
  if (!doc.contains("shared_objects")) return;  // the neutral form: no record
  const std::string path = "shared_objects";
  const Json& s = ObjectValue(doc["shared_objects"], path);
  // An empty object is accepted and leaves the count as it was; a count of 2 is refused.
  OnlyKeys(s, path, {"kind_0_records"});
  // The block the start-up takes holds one record.
  if (s.contains("kind_0_records")) values.sharedObjectKind0Records = Whole(s["kind_0_records"], Child(path, "kind_0_records"), 1);
}

// The pad vibration values; the object and each key may be left out (then 0: no motor turns).
void ReadInput(const Json& doc, TitleValues& values) {
  if (!doc.contains("input")) return;
  const std::string path = "input";
  const Json& in = ObjectValue(doc["input"], path);
  OnlyKeys(in, path, {"idle_vibration_strength", "vibration_speed_factor"});
  if (in.contains("idle_vibration_strength")) {
    values.padVibration.idleStrength = Single(in["idle_vibration_strength"], Child(path, "idle_vibration_strength"));
  }
  if (in.contains("vibration_speed_factor")) {
    const std::string at = Child(path, "vibration_speed_factor");
    values.padVibration.speedFactor = Single(in["vibration_speed_factor"], at);
    // Exactly 0 is accepted. The field already holds the refused number when this fault leaves,
    // one reason not to install values after a failed read.
    if (values.padVibration.speedFactor < 0.0f) Refuse(at, "lies below 0");
  }
}

// Three helpers build on one another: text wants a string that is not empty, file also wants a
// name inside the title folder, and folder wants such a name followed by a separator.
void ReadDataFiles(const Json& doc, TitleValues::DataFiles& f) {
  const std::string path = "files";
  const Json& files = ObjectValue(Member(doc, "the file", path), path);
  OnlyKeys(files, path,
            {"resource_definitions", "bank_definitions", "group_folder", "group_record_member", "group_image_member",
             "bank_folder", "bank_member", "sound_configuration", "sound_data", "font_archive_prefix",
             "font_archive_name", "font_member", "message_archive", "message_member_base", "message_suffixes",
             "message_extension"});
  // Returns a copy, so the stored names do not depend on the JSON document once reading is over.
  auto text = [&](const char* key) {
    const Json& v = Member(files, path, key);
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) Refuse(Child(path, key), "is not a text");
    return v.get<std::string>();
  };
  auto file = [&](const char* key) {
    std::string name = text(key);
    if (!IsFolderName(name)) Refuse(Child(path, key), fmt::format("\"{}\" is not a name inside the title folder", name));
    return name;
  };
  // A folder prefix: a folder name and its separator.
  auto folder = [&](const char* key) {
    std::string name = text(key);
    // back() needs at least one character, which text() has already made sure of.
    const char last = name.back();
    // Either slash may end the prefix. The separator is cut off before the name check, so "snd/"
    // is tested as "snd" but stored with its slash.
    if ((last != '/' && last != '\\') || !IsFolderName(std::string_view(name).substr(0, name.size() - 1))) {
      Refuse(Child(path, key), fmt::format("\"{}\" is not a folder inside the title folder, ending in /", name));
    }
    return name;
  };
  f.definitions = file("resource_definitions");
  f.bankDefinitions = file("bank_definitions");
  f.groupFolderPrefix = folder("group_folder");
  f.groupRecordMember = file("group_record_member");
  f.groupImageMember = file("group_image_member");
  f.bankFolderPrefix = folder("bank_folder");
  f.bankMember = file("bank_member");
  f.soundConfiguration = file("sound_configuration");
  f.soundData = file("sound_data");
  // The font archive's name is its prefix and its name joined: together a name in the folder.
  f.fontArchivePrefix = text("font_archive_prefix");
  f.fontArchiveName = text("font_archive_name");
  // The halves were read with text() because neither has to be a name by itself. A prefix "font"
  // and a name "01.dat" are tested as "font01.dat".
  if (const std::string joined = f.fontArchivePrefix + f.fontArchiveName; !IsFolderName(joined)) {
    Refuse(Child(path, "font_archive_name"),
           fmt::format("\"{}\" after the prefix is not a name inside the title folder", joined));
  }
  f.fontMember = file("font_member");
  f.messageArchive = file("message_archive");
  // A message file's member: base, suffix, the extension's first four characters.
  f.messageMemberBase = text("message_member_base");
  const std::string suffixes_at = Child(path, "message_suffixes");
  // Read without text() because a suffix may be an empty string; both entries must still be there.
  const Json& suffixes = Member(files, path, "message_suffixes");
  if (!suffixes.is_array() || suffixes.size() != 2) Refuse(suffixes_at, "is not a list of 2 texts");
  for (size_t i = 0; i < 2; ++i) {
    if (!suffixes[i].is_string()) Refuse(fmt::format("{}[{}]", suffixes_at, i), "is not a text");
  }
  // The position in the list decides the use: the first suffix is the Japanese one, the second the
  // other.
  f.messageSuffixJapanese = suffixes[0].get<std::string>();
  f.messageSuffixOther = suffixes[1].get<std::string>();
  f.messageExtension = text("message_extension");
  // substr on a shorter text would not fail but give fewer characters, so the length is checked
  // first. The extension is stored whole, though four characters of it go into the name tested
  // below.
  if (f.messageExtension.size() < 4) Refuse(Child(path, "message_extension"), "is shorter than 4 characters");
  for (const std::string* suffix : {&f.messageSuffixJapanese, &f.messageSuffixOther}) {
    // Tests the full name for both suffixes: "msg", "_j" and ".binx" give "msg_j.bin". The parts
    // can each look fine and still join to a name that is refused.
    const std::string member = f.messageMemberBase + *suffix + f.messageExtension.substr(0, 4);
    if (!IsFolderName(member)) {
      Refuse(suffixes_at, fmt::format("\"{}\" is not a member name", member));
    }
  }
}

// A global because the files code is given its address. It owns no text: its pointers lead into
// the strings of the installed TitleValues.
files::DataFileNames g_data_file_names;

}  // namespace

// Returns the text of the first fault, or nullopt when everything was taken. After a fault,
// `values` holds what was read up to that point.
std::optional<std::string> ReadBoardValues(const Json& doc, TitleValues& values) {
  try {
    // The order matters because at() throws the library's own exception on a missing key, and the
    // handler below takes just Fault.
    const Json& copro = doc.at("coprocessor");  // present: the command table is read first
    ReadCoproConstants(copro, values.coproConstants);
    // Without this key the sine table in `values` is left untouched.
    if (copro.contains("sine_table")) values.sineTable = ReadSineTable(copro["sine_table"]);
    ReadHookTables(doc, values.hookTables);
    ReadSharedObjects(doc, values);
    ReadInput(doc, values);
    ReadDataFiles(doc, values.dataFiles);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

// Takes `values` by reference and stores addresses inside it, so a temporary must not be passed.
void InstallBoardValues(const TitleValues& values) {
  board::SetTitleCoproConstants(&values.coproConstants);
  // Passes a bare pointer, null if no table was read. Ownership stays with the shared pointer in
  // `values`.
  board::SetTitleSineTable(values.sineTable.get());
  board::SetHookDataTables(&values.hookTables);
  render::SetSharedObjectRecordCount(values.sharedObjectKind0Records);
  board::SetPadVibrationValues(&values.padVibration);
  const TitleValues::DataFiles& f = values.dataFiles;
  // Filled by position, so the order must follow the fields of files::DataFileNames; two swapped
  // names would still compile. The sound configuration and sound data names are not handed over
  // here.
  g_data_file_names = {f.definitions.c_str(),       f.bankDefinitions.c_str(),  f.groupFolderPrefix.c_str(),
                       f.groupRecordMember.c_str(), f.groupImageMember.c_str(), f.bankFolderPrefix.c_str(),
                       f.bankMember.c_str(),        f.fontArchivePrefix.c_str(), f.fontArchiveName.c_str(),
                       f.fontMember.c_str(),        f.messageArchive.c_str(),    f.messageMemberBase.c_str(),
                       f.messageSuffixJapanese.c_str(), f.messageSuffixOther.c_str(), f.messageExtension.c_str()};
  files::SetDataFileNames(&g_data_file_names);
}

// Run this before the installed TitleValues is destroyed, as the setters hold addresses inside it.
// The record count is a plain number and goes back to 0.
void ClearBoardValues() {
  board::SetTitleCoproConstants(nullptr);
  board::SetTitleSineTable(nullptr);
  board::SetHookDataTables(nullptr);
  render::SetSharedObjectRecordCount(0);
  board::SetPadVibrationValues(nullptr);
  files::SetDataFileNames(nullptr);
}

}  // namespace title::core
