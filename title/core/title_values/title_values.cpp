/*
 * Reads the values file of a title folder, checks it together with the region files it names, and
 * hands the result to the board, sound, render, display, memory and net layers. ReadTitleValues
 * fetches the files through the caller's reader and has ParseTitleValues turn the text into
 * TitleValues, where the first fault ends the work and nothing is installed. InstallTitleValues
 * then moves the values into one heap object, g_installed, and gives the layers pointers into it.
 * That object therefore has to stay in place while the layers use it, and ClearTitleValues frees
 * it only after its other calls.
 */
#include "title/core/title_values/title_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "rex/base/log.h"
#include "title/core/title_values/render_values.h"
#include "title/core/title_values/board_values.h"
#include "title/core/title_values/arcade_values.h"
#include "title/core/title_values/game_values.h"
#include "title/core/title_values/display_values.h"
#include "title/core/title_values/net_values.h"
#include "title/core/title_values/core_values.h"
#include "title/core/title_values/layout_values.h"
#include "title/memory/memory.h"
#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::IsFolderName;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

// Sound categories are 0 to 4 (4: music).
constexpr uint64_t kSoundCategoryLimit = sound::kCategoryCount - 1;

// Sets *child to the value's full path before looking it up, so the refusal and the caller's later
// messages share it: "" and "sound" give "sound". The result refers into the document, which must
// outlive it.
const Json& ObjectAt(const Json& object, std::string_view path, const char* key, std::string* child) {
  *child = path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
  const Json& v = Member(object, path, key);
  if (!v.is_object()) Refuse(*child, "is not an object");
  return v;
}

// Works as ObjectAt does, for a list. The length is left to the caller, since some lists have a
// fixed size and others, such as the sound commands, do not.
const Json& ArrayAt(const Json& object, std::string_view path, const char* key, std::string* child) {
  *child = path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
  const Json& v = Member(object, path, key);
  if (!v.is_array()) Refuse(*child, "is not a list");
  return v;
}

// The limit is included, and a value above it is reported in hexadecimal: 256 against a limit of
// 255 gives "0x100 lies above 0xff". Callers rely on the limit to make their narrowing casts and
// table indexes fit.
uint64_t Unsigned(const Json& object, std::string_view path, const char* key, uint64_t max) {
  const Json& v = Member(object, path, key);
  // is_number_integer holds for the signed and the unsigned kind alike, so a negative number has
  // to be ruled out separately. A number written as 3.0 is a float to the parser and is refused.
  if (!v.is_number_integer() || (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0)) {
    Refuse(fmt::format("{}.{}", path, key), "is not a whole number of 0 or more");
  }
  const uint64_t n = v.get<uint64_t>();
  if (n > max) Refuse(fmt::format("{}.{}", path, key), fmt::format("{:#x} lies above {:#x}", n, max));
  return n;
}

std::string Text(const Json& object, std::string_view path, const char* key) {
  const Json& v = Member(object, path, key);
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) {
    Refuse(fmt::format("{}.{}", path, key), "is not a text");
  }
  return v.get<std::string>();
}

// A finite number that a single holds.
float SoundFloat(const Json& object, std::string_view path, const char* key) {
  const Json& v = Member(object, path, key);
  // The 0.0 only keeps get from throwing on a value that is not a number; the next test still
  // refuses that value.
  const double d = v.is_number() ? v.get<double>() : 0.0;
  // Finite as a double is not enough: 1e39 passes the first test but lies beyond the largest
  // single, about 3.4e38, so the test after the conversion refuses it.
  if (!v.is_number() || !std::isfinite(d) || !std::isfinite(static_cast<float>(d))) {
    Refuse(fmt::format("{}.{}", path, key), "is not a finite number");
  }
  return static_cast<float>(d);
}

// Row i describes region i. ReadTitleValues and InstallTitleValues use the same index for the
// region's size and descriptor, so the order of the rows matters.
void ReadRegions(const Json& doc, TitleValues& values) {
  std::string path;
  const Json& list = ArrayAt(doc, "", "regions", &path);
  if (list.size() != board::kRegionCount) Refuse(path, fmt::format("holds {} regions, not {}", list.size(), board::kRegionCount));
  for (uint32_t i = 0; i < board::kRegionCount; ++i) {
    const std::string at = fmt::format("regions[{}]", i);
    const Json& row = list[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"file", "sha256"});
    TitleRegionFile& region = values.regions[i];
    region.file = Text(row, at, "file");
    // The name later goes to the folder's reader as it stands, so a name that would lead elsewhere
    // has to be stopped here.
    if (!IsFolderName(region.file)) Refuse(at + ".file", fmt::format("\"{}\" is not a name inside the title folder", region.file));
    const std::string digest = Text(row, at, "sha256");
    // Stored as bytes, so ReadTitleValues can compare it directly with the digest it computes.
    if (!rex::ParseSha256Hex(digest, &region.sha256)) Refuse(at + ".sha256", "is not 64 hex digits");
  }
}

void ReadHooks(const Json& doc, TitleValues& values) {
  std::string path;
  const Json& list = ArrayAt(doc, "", "hooks", &path);
  if (list.size() != board::kHookCount) Refuse(path, fmt::format("holds {} rows, not {}", list.size(), board::kHookCount));
  // Holds the sites of the rows read so far, to find a site that comes up twice.
  std::set<uint32_t> sites;
  for (uint32_t i = 0; i < board::kHookCount; ++i) {
    const std::string at = fmt::format("hooks[{}]", i);
    const Json& row = list[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"site", "handler"});
    // The trap word and the 8 bytes saved from the site lie inside the program ROM.
    const auto site = static_cast<uint32_t>(Unsigned(row, at, "site", board::kProgramRomSize - 8));
    const std::string name = Text(row, at, "handler");
    // The file names a handler by text and the lookup turns it into a function pointer. Null means
    // an unknown name and is refused, so no row read from the file ends up without a handler.
    const board::HookHandler handler = board::FindHookHandler(name);
    if (handler == nullptr) Refuse(at + ".handler", fmt::format("\"{}\" is not a hook handler", name));
    // insert reports false in second when the site is already in the set. The fault then names the
    // later of the two rows.
    if (!sites.insert(site).second) Refuse(at + ".site", fmt::format("{:#x} is the site of an earlier row", site));
    values.hooks[i] = board::HookEntry{site, handler};
  }
  // One more entry than the file holds: the slot after the last row is filled here with site 0 and
  // the empty handler, so values.hooks needs room for kHookCount + 1 entries.
  values.hooks[board::kHookCount] = board::HookEntry{0, &board::HookEmpty};
}

// Both tables are indexed by the row's number and not by its place in the list. Rows may therefore
// come in any order, and a number that no row names keeps its null handler.
void ReadCoprocessor(const Json& doc, TitleValues& values) {
  std::string path;
  const Json& copro = ObjectAt(doc, "", "coprocessor", &path);
  OnlyKeys(copro, path, {"commands", "list_operations", "constants", "sine_table"});
  std::string list_path;
  const Json& commands = ArrayAt(copro, path, "commands", &list_path);
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string at = fmt::format("{}[{}]", list_path, i);
    const Json& row = commands[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"number", "handler", "parameters"});
    // The limit is the table size less one, so the number can index coproCommands without another
    // check.
    const auto number = static_cast<uint32_t>(Unsigned(row, at, "number", board::kCoproCommandCount - 1));
    const std::string name = Text(row, at, "handler");
    const board::CoproHandler handler = board::FindCoproCommandHandler(name);
    if (handler == nullptr) Refuse(at + ".handler", fmt::format("\"{}\" is not a coprocessor command", name));
    const auto count = static_cast<int32_t>(Unsigned(row, at, "parameters", kMaxCoproParameterCount));
    // A null handler marks a free slot. This works because an unknown handler was refused above,
    // so a filled slot is never null. The test has to come before the write.
    if (values.coproCommands[number].handler != nullptr) Refuse(at + ".number", fmt::format("{:#x} is numbered twice", number));
    values.coproCommands[number] = {handler, count};
  }
  const Json& operations = ArrayAt(copro, path, "list_operations", &list_path);
  for (size_t i = 0; i < operations.size(); ++i) {
    const std::string at = fmt::format("{}[{}]", list_path, i);
    const Json& row = operations[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"number", "operation"});
    const auto number = static_cast<uint32_t>(Unsigned(row, at, "number", board::kCoproListOperationCount - 1));
    const std::string name = Text(row, at, "operation");
    const board::CoproHandler operation = board::FindCoproListOperation(name);
    if (operation == nullptr) Refuse(at + ".operation", fmt::format("\"{}\" is not a list operation", name));
    // The same rule as for the commands: a slot that is no longer null has been taken by an
    // earlier row.
    if (values.coproListOperations[number] != nullptr) Refuse(at + ".number", fmt::format("{} is numbered twice", number));
    values.coproListOperations[number] = operation;
  }
}

// The single settings are all required, while the three lists "stop_code_cues", "commands" and
// "menu_tracks" may be left out and then keep what TitleValues starts with.
void ReadSound(const Json& doc, TitleValues& values) {
  std::string path;
  const Json& sound = ObjectAt(doc, "", "sound", &path);
  OnlyKeys(sound, path,
           {"commands", "menu_tracks", "kit_float_a", "kit_float_b", "mixer_setting", "cue_sheet_extension",
            "stream_data_suffix", "file_marker", "path_separator", "audibility_threshold", "stop_code_cues",
            "music_task_name"});
  TitleValues::SoundOwn& own = values.soundOwn;
  own.kitFloatA = SoundFloat(sound, path, "kit_float_a");
  own.kitFloatB = SoundFloat(sound, path, "kit_float_b");
  own.audibilityThreshold = SoundFloat(sound, path, "audibility_threshold");
  // SoundFloat lets negative numbers through, so the sign is checked here. A threshold of 0 is
  // accepted.
  if (own.audibilityThreshold < 0.0f) Refuse(path + ".audibility_threshold", "lies below 0");
  own.mixerSetting = Text(sound, path, "mixer_setting");
  own.cueSheetExtension = Text(sound, path, "cue_sheet_extension");
  own.streamDataSuffix = Text(sound, path, "stream_data_suffix");
  own.fileMarker = Text(sound, path, "file_marker");
  own.pathSeparator = Text(sound, path, "path_separator");
  own.musicTaskName = Text(sound, path, "music_task_name");
  std::string list_path;
  if (sound.contains("stop_code_cues")) {
    const Json& cues = ArrayAt(sound, path, "stop_code_cues", &list_path);
    // The list may be missing, but when present it must have an entry for each slot, because the
    // position chooses the slot.
    if (cues.size() != sound::kStopCodeCues) {
      Refuse(list_path, fmt::format("holds {} cues, not {}", cues.size(), sound::kStopCodeCues));
    }
    for (size_t i = 0; i < cues.size(); ++i) {
      const std::string at = fmt::format("{}[{}]", list_path, i);
      // Null leaves the slot without a cue, and InstallTitleValues passes it on as a null pointer.
      if (cues[i].is_null()) continue;
      if (!cues[i].is_string() || cues[i].get<std::string>().empty()) Refuse(at, "is not a cue name or null");
      own.stopCodeCues[i] = cues[i].get<std::string>();
    }
  }
  if (sound.contains("commands")) {
    const Json& commands = ArrayAt(sound, path, "commands", &list_path);
    for (size_t i = 0; i < commands.size(); ++i) {
      const std::string at = fmt::format("{}[{}]", list_path, i);
      const Json& row = commands[i];
      if (!row.is_object()) Refuse(at, "is not an object");
      OnlyKeys(row, at, {"code", "category", "cue"});
      TitleValues::SoundCommand command;
      command.code = static_cast<uint32_t>(Unsigned(row, at, "code", UINT32_MAX));
      command.category = static_cast<int32_t>(Unsigned(row, at, "category", kSoundCategoryLimit));
      // The key must be present even when the command has no cue. Text refuses null, so it is
      // called only for another value.
      if (!Member(row, at, "cue").is_null()) command.cue = Text(row, at, "cue");
      values.soundCommands.push_back(std::move(command));
    }
    // Sorting brings equal codes next to each other, which the loop below depends on, and gives
    // the installed table its ascending order by code.
    std::stable_sort(values.soundCommands.begin(), values.soundCommands.end(),
                     [](const auto& a, const auto& b) { return a.code < b.code; });
    // Starts at 1 to compare each code with the one before it. With no command or just one the
    // loop does not run.
    for (size_t i = 1; i < values.soundCommands.size(); ++i) {
      if (values.soundCommands[i].code == values.soundCommands[i - 1].code) {
        Refuse(list_path, fmt::format("the code {:#x} stands twice", values.soundCommands[i].code));
      }
    }
  }
  if (sound.contains("menu_tracks")) {
    const Json& tracks = ArrayAt(sound, path, "menu_tracks", &list_path);
    if (tracks.size() != sound::kMenuTrackSlots) {
      Refuse(list_path, fmt::format("holds {} tracks, not {}", tracks.size(), sound::kMenuTrackSlots));
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
      const Json& v = tracks[i];
      // The parser keeps negative numbers as the signed kind, so the silent track is looked for
      // there and everything else must be unsigned.
      const bool silent = v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() == sound::kSilentTrack;
      // The upper limit keeps the cast below in range: 2147483647 is accepted and 2147483648
      // refused.
      if (!silent && (!v.is_number_unsigned() || v.get<uint64_t>() > INT32_MAX)) {
        Refuse(fmt::format("{}[{}]", list_path, i), "is not a command word or -1");
      }
      // The inner cast to int64_t brings both branches to a signed type before the value is
      // narrowed.
      values.menuTracks[i] = static_cast<int32_t>(silent ? sound::kSilentTrack : static_cast<int64_t>(v.get<uint64_t>()));
    }
  }
}

// The installed values, the region descriptors that name their files and the sound manager's
// values that point into them.
struct Installed {
  // The members below hold pointers to texts in here, so this is filled first and its strings must
  // not change or move afterwards.
  TitleValues values;
  std::array<board::RegionDescriptor, board::kRegionCount> descriptors;
  // Each cue points into values.soundCommands, with null for a command without one.
  std::vector<sound::SoundCommandEntry> soundTable;
  sound::SoundTitleValues sound = sound::kNeutralSoundValues;
};
// Owns what the layers point at. Null before the first install and again after ClearTitleValues.
std::unique_ptr<Installed> g_installed;

}  // namespace

// Returns either a complete set or the text of one fault; a partly filled set never leaves this
// function. The size is checked before parsing, so an oversized text costs no parsing work.
rex::expected<TitleValues, std::string> ParseTitleValues(std::string_view text) {
  if (text.size() > kTitleValuesMaxBytes) {
    return rex::unexpected(fmt::format("{} bytes, more than a values file holds ({})", text.size(), kTitleValuesMaxBytes));
  }
  // With exceptions off, a syntax error gives a discarded value, which the next line tests.
  const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return rex::unexpected(std::string("not a JSON text"));
  if (!doc.is_object()) return rex::unexpected(std::string("not a JSON object"));
  TitleValues values;
  try {
    // Names the keys of all the sections, those of the other readers included, so a new section
    // must be added here as well as in its reader.
    OnlyKeys(doc, "the file",
             {"format", "regions", "hooks", "coprocessor", "sound", "video_modes", "shaders", "lighting", "hook_tables",
              "shared_objects", "input", "files", "board", "save_data", "storage", "live", "menus", "widgets",
              "overlay", "scene", "flow", "display", "core", "layout", "net"});
    // Checked before the sections are read, so a file of another format is reported as that and
    // not by some key that differs.
    if (Unsigned(doc, "the file", "format", UINT32_MAX) != kTitleValuesFormat) {
      Refuse("format", fmt::format("is not {}, the format this program reads", kTitleValuesFormat));
    }
    ReadRegions(doc, values);
    ReadHooks(doc, values);
    ReadCoprocessor(doc, values);
    ReadSound(doc, values);
    // The section readers return their fault as text. Returning it here and throwing it as a Fault
    // below give the caller the same result.
    if (std::optional<std::string> fault = ReadRenderValues(doc, values)) return rex::unexpected(std::move(*fault));
    if (std::optional<std::string> fault = ReadBoardValues(doc, values)) throw Fault{std::move(*fault)};
    if (std::optional<std::string> fault = ReadArcadeValues(doc, values)) throw Fault{std::move(*fault)};
    if (std::optional<std::string> fault = ReadGameValues(doc, values)) throw Fault{std::move(*fault)};
    if (std::optional<std::string> fault = ReadDisplayValues(doc, values)) throw Fault{std::move(*fault)};
    if (std::optional<std::string> fault = ReadCoreValues(doc, values)) throw Fault{std::move(*fault)};
    if (std::optional<std::string> fault = ReadLayoutValues(doc, values)) throw Fault{std::move(*fault)};
    if (std::optional<std::string> fault = ReadNetValues(doc, values)) throw Fault{std::move(*fault)};
  } catch (const Fault& fault) {
    return rex::unexpected(fault.text);
  } catch (const Json::exception& e) {
    // Catches what the JSON library itself throws, such as a type error from get, so that it too
    // comes back as a text.
    return rex::unexpected(std::string(e.what()));
  }
  return values;
}

// Asks the reader for the values file first and then for the region files in index order, stopping
// at the first that fails. The reader's kNotFound and kInvalidArgument are worded as missing and
// too large; other errors keep their own message. The region bytes are only checked here and not
// kept in the result.
rex::expected<TitleValues, std::string> ReadTitleValues(const TitleFolderReader& read) {
  const rex::Result<std::vector<uint8_t>> file = read(kTitleValuesFileName, kTitleValuesMaxBytes);
  if (!file && file.error().kind == rex::ErrorKind::kNotFound) {
    return rex::unexpected(fmt::format(
        "this title folder has no {}: it names the hook sites, the coprocessor's commands and the region "
        "files of the title's arcade program, and it comes with the folder (see docs/title_values.md)",
        kTitleValuesFileName));
  }
  if (!file && file.error().kind == rex::ErrorKind::kInvalidArgument) {
    return rex::unexpected(fmt::format("{}: more than a values file holds ({} bytes)", kTitleValuesFileName,
                                       kTitleValuesMaxBytes));
  }
  if (!file) return rex::unexpected(fmt::format("{} cannot be read: {}", kTitleValuesFileName, file.error().message));
  auto values = ParseTitleValues(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (!values) return rex::unexpected(fmt::format("{}: {}", kTitleValuesFileName, values.error()));
  for (uint32_t i = 0; i < board::kRegionCount; ++i) {
    const TitleRegionFile& region = values->regions[i];
    // A region file fills its region: it is read up to the region's size and no further.
    const uint32_t size = i >= kFirstSizedRegion ? values->arcade.regionSizes[i - kFirstSizedRegion]
                                                 : board::kRegionDescriptors[i].size;
    // The size is only an upper limit. A file shorter than its region passes this call and is
    // judged by its digest.
    const rex::Result<std::vector<uint8_t>> bytes = read(region.file, size);
    if (!bytes && bytes.error().kind == rex::ErrorKind::kNotFound) {
      return rex::unexpected(fmt::format("{}: the region file \"{}\" is missing from the title folder",
                                         kTitleValuesFileName, region.file));
    }
    if (!bytes && bytes.error().kind == rex::ErrorKind::kInvalidArgument) {
      return rex::unexpected(fmt::format("{}: the region file \"{}\" is larger than its region ({} bytes)",
                                         kTitleValuesFileName, region.file, size));
    }
    if (!bytes) {
      return rex::unexpected(fmt::format("{}: the region file \"{}\" cannot be read: {}", kTitleValuesFileName,
                                         region.file, bytes.error().message));
    }
    // The digest covers the whole file, so a file cut short or changed in a single byte is
    // refused.
    if (rex::Sha256Of(*bytes) != region.sha256) {
      return rex::unexpected(fmt::format("{}: the region file \"{}\" does not match its digest: the values were made "
                                         "for another arcade program",
                                         kTitleValuesFileName, region.file));
    }
  }
  return values;
}

// Builds the new set aside, points the layers at it and replaces g_installed last, so an earlier
// set stays alive until the calls here have handed over the new pointers.
void InstallTitleValues(TitleValues values) {
  // On the heap so that the address stays the same when ownership passes to g_installed; pointers
  // taken below would not survive a move of the object itself.
  auto installed = std::make_unique<Installed>();
  // Must come before the first c_str(), because moving a short string can move its characters to
  // another address.
  installed->values = std::move(values);
  for (uint32_t i = 0; i < board::kRegionCount; ++i) {
    // Starts from the built-in descriptor and replaces the name. From kFirstSizedRegion on the
    // size is replaced too, that first one taking regionSizes[0].
    installed->descriptors[i] = board::kRegionDescriptors[i];
    installed->descriptors[i].name = installed->values.regions[i].file.c_str();
    if (i >= kFirstSizedRegion) installed->descriptors[i].size = installed->values.arcade.regionSizes[i - kFirstSizedRegion];
  }
  board::SetHookTable(&installed->values.hooks);
  board::SetTitleCoproTables(&installed->values.coproCommands, &installed->values.coproListOperations);
  board::SetRegionDescriptors(installed->descriptors);
  for (const TitleValues::SoundCommand& c : installed->values.soundCommands) {
    installed->soundTable.push_back({c.code, c.category, c.cue ? c.cue->c_str() : nullptr});
  }
  // Set after the loop, since push_back may move the table while it grows.
  installed->sound.command_table = installed->soundTable;
  installed->sound.menu_track_codes = installed->values.menuTracks;
  installed->sound.config_file = installed->values.dataFiles.soundConfiguration.c_str();
  installed->sound.sound_data = installed->values.dataFiles.soundData.c_str();
  const TitleValues::SoundOwn& own = installed->values.soundOwn;
  installed->sound.kit_float_a = own.kitFloatA;
  installed->sound.kit_float_b = own.kitFloatB;
  installed->sound.mixer_setting = own.mixerSetting.c_str();
  installed->sound.cue_sheet_extension = own.cueSheetExtension.c_str();
  installed->sound.stream_data_suffix = own.streamDataSuffix.c_str();
  installed->sound.file_marker = own.fileMarker.c_str();
  installed->sound.path_separator = own.pathSeparator.c_str();
  installed->sound.audibility_threshold = own.audibilityThreshold;
  for (size_t i = 0; i < sound::kStopCodeCues; ++i) {
    // A slot without a cue becomes a null pointer, not an empty text.
    installed->sound.stop_code_cues[i] = own.stopCodeCues[i] ? own.stopCodeCues[i]->c_str() : nullptr;
  }
  installed->sound.music_task_name = own.musicTaskName.c_str();
  // The layer gets the address of the struct, so its fields are filled in before this call.
  sound::SetSoundValues(&installed->sound);
  render::SetRenderTitleValues(&installed->values.render);
  InstallBoardValues(installed->values);
  InstallArcadeValues(installed->values);
  InstallGameValues(installed->values);
  display::SetDisplayTitleValues(&installed->values.display);
  // The display options' copies hold their start-up words before the title's first row runs.
  display::ResetDisplayOptions();
  memory::SetCoreTitleValues(&installed->values.core);
  net::SetNetTitleValues(&installed->values.net);
  // The heaps are built at the title's first allocation, from these.
  std::array<memory::HeapDescriptor, 4> heaps = installed->values.core.heaps;
  // The descriptors are a local copy, but the names put into them point at strings owned by the
  // installed set.
  for (size_t i = 0; i < heaps.size(); ++i) heaps[i].name = installed->values.core.heapNames[i].c_str();
  memory::SetHeapDescriptors(heaps);
  // Frees the set installed before, if there was one. Pointers taken from it earlier, such as the
  // result of InstalledTitleValues, end here.
  g_installed = std::move(installed);
}

// The pointer is good until the next install or ClearTitleValues; null when nothing is installed.
const TitleValues* InstalledTitleValues() { return g_installed ? &g_installed->values : nullptr; }

void ClearTitleValues() {
  board::SetHookTable(nullptr);
  board::SetTitleCoproTables(nullptr, nullptr);
  // The regions go back to the built-in descriptors, where the neighbouring setters take null.
  board::SetRegionDescriptors(board::kRegionDescriptors);
  sound::SetSoundValues(nullptr);
  render::SetRenderTitleValues(nullptr);
  ClearBoardValues();
  ClearArcadeValues();
  ClearGameValues();
  display::SetDisplayTitleValues(nullptr);
  display::ResetDisplayOptions();
  memory::SetCoreTitleValues(nullptr);
  net::SetNetTitleValues(nullptr);
  // Comes last, because the calls above replace pointers that lead into this object.
  g_installed.reset();
}

}  // namespace title::core
