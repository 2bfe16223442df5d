/*
 * Checks how a title's values file is read, refused, installed and cleared. A Folder keeps the
 * region files and a JSON document in memory; a test edits the document, and ReadTitleValues
 * fetches both through the callback that Reader returns. The reading tests look at the returned
 * record or at the error text. The installing tests move that record into process-wide state, look
 * at it through the accessors of the board, sound, display and other layers, and then call
 * ClearTitleValues so that the next test does not inherit it. The order in such a test is edit,
 * read, install, check, clear, check again.
 */
#include "testing/board/board_records.h"
#include "title/core/title_values/title_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive/boot_title_folder.h"
#include "testing/archive/resource_builders.h"
#include "testing/copro/copro_numbers.h"
#include "testing/title_values/core_values.h"
#include "testing/title_values/arcade_values.h"
#include "testing/title_values/pad_values.h"
#include "testing/title_values/render_values.h"
#include "testing/title_values/title_values_builder.h"
#include "testing/title_values/display_values.h"
#include "testing/title_values/game_values.h"
#include "testing/title_values/net_values.h"
#include "testing/title_values/toolkit_values.h"
#include "title/board/copro/copro.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/reg_format.h"
#include "title/board/cpu/regions.h"
#include "title/board/hooks/hooks.h"
#include "title/board/input/board_input.h"
#include "title/board/input/pad_reader.h"
#include "title/board/link/link.h"
#include "title/board/machine/machine.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/devices/devices.h"
#include "title/files/resources/resources_constants.h"
#include "title/sound/manager/sound_manager.h"

namespace title::core {
namespace {

using test::title_values::TitleValuesBuilder;

// Copies the characters into the byte vector that a folder reader has to return. It serves both
// the made-up region contents and the text of the values document. No end mark is added, so an
// empty text gives an empty vector.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A folder of the seven region files (each a few bytes of its own) and the values made for it.
struct Folder {
  // The region contents by file name. A test may change them after the constructor has described
  // them in the values, and that is how a digest mismatch, a missing file or an oversized file is
  // staged.
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, std::string> refusals;  // files that cannot be read, with the reason
  // The document as the builder holds it. Tests edit it through document() or the builder's own
  // setters, and it is turned into text when a reader asks for it, not before.
  TitleValuesBuilder values;

  // Fills files and values in step, so an untouched Folder reads without error. The tie is made
  // here once: whoever changes a region's bytes later and still wants a valid folder has to call
  // values.Region again with the new bytes, as the arcade test does for region 5.
  Folder() {
    for (uint32_t i = 0; i < board::kRegionCount; ++i) {
      const std::string name = board::kRegionDescriptors[i].name;
      // Region 3, for example, becomes the 8 bytes of "region 3". The number at the end makes the
      // seven contents differ, so their digests differ as well and one file cannot pass for
      // another. The contents are far shorter than the regions, which the reader accepts.
      files[name] = Bytes("region " + std::to_string(i));
      // Must follow the line above, because the values describe the bytes as they are at this
      // moment. With the two swapped, files[name] would create an empty entry and the values would
      // be made for an empty file.
      values.Region(i, name, files[name]);
    }
  }
  // Gives the callback that stands for the title folder. A name is looked up in a fixed order: the
  // values file first, then the refusals, then the files, and anything else is not found. With
  // with_values false the folder seems to have no values file, while its region files are still
  // there.
  TitleFolderReader Reader(bool with_values = true) const {
    // The callback keeps a pointer to this Folder and copies nothing, so the Folder has to outlive
    // it. In return it sees edits made after it was created, because the document and the maps are
    // looked at when it is called.
    return [this, with_values](std::string_view name, size_t limit) -> rex::Result<std::vector<uint8_t>> {
      std::vector<uint8_t> bytes;
      if (name == kTitleValuesFileName) {
        // The kind matters here: kNotFound says that the file is absent, which the caller reports
        // in words of its own, while an unreadable file further down gets kIo and carries its
        // reason along.
        if (!with_values) return rex::MakeError(rex::ErrorKind::kNotFound, "none");
        // The text is made anew on each call. That lets a test read, edit the same Folder and read
        // again, as the lighting test does three times.
        bytes = Bytes(values.Text());
      } else if (auto unreadable = refusals.find(std::string(name)); unreadable != refusals.end()) {
        // This branch has to come before the look into files. The constructor puts all region
        // names there, so a refused region would otherwise be served as usual and the refusal
        // would have no effect.
        return rex::MakeError(rex::ErrorKind::kIo, unreadable->second);
      } else if (auto it = files.find(std::string(name)); it != files.end()) {
        bytes = it->second;
      } else {
        // Reached for a region that a test has erased from files, such as "board/data4.bin", and
        // for a name that was never there. Both look the same to the caller, as an absent file.
        return rex::MakeError(rex::ErrorKind::kNotFound, "none");
      }
      // The callback itself has to keep the limit it is given. A file of just the limit passes,
      // one byte more is refused: "board/data6.bin" is resized to 0x100001 = 1048577 bytes in a
      // case below, one above the 1048576 that the error text names for its region. The size is
      // refused before the digest can be compared, although that would not match either.
      if (bytes.size() > limit) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "too large");
      return bytes;
    };
  }
};

// Returns a reference into the document, so an assignment through it changes what the next read
// sees. On a json that is not const, operator[] creates a missing key as null; a call after
// "tile_layers" has been erased would therefore put an empty value back in its place.
nlohmann::json& TileLayers(Folder& f) { return f.values.document()["display"]["tile_layers"]; }

// Compares the record read from an untouched Folder with the Standard tables of the test library,
// which are written in code and not in JSON. A difference means that the builder's text, the
// reader or the standard table no longer agree, so a new value needs a change in all three.
TEST(TitleValuesTest, TheStandardFileGivesItsTables) {
  Folder folder;
  auto values = ReadTitleValues(folder.Reader());
  // The assertion ends the test when the read fails, since the lines after it look into *values
  // and there would be no record to look at. The same pattern stands after the other successful
  // reads.
  ASSERT_TRUE(values) << values.error();
  const board::HookTable expected = test::title_values::StandardHookTable();
  for (uint32_t i = 0; i < board::kHookTableRows; ++i) {
    EXPECT_EQ(values->hooks[i].site, expected[i].site) << i;
    EXPECT_EQ(values->hooks[i].handler, expected[i].handler) << i;
  }
  // Row n of the table that was read is command number n, while a row in the file carries its
  // number as a value. Comparing by n therefore shows that each handler and its parameter count
  // ended up at the right number, not just that they were read.
  const board::CoproCommandTable& commands = test::copro::StandardCoproCommandTable();
  for (uint32_t n = 0; n < board::kCoproCommandCount; ++n) {
    EXPECT_EQ(values->coproCommands[n].handler, commands[n].handler) << n;
    EXPECT_EQ(values->coproCommands[n].parameterCount, commands[n].parameterCount) << n;
  }
  EXPECT_EQ(values->coproListOperations, test::copro::StandardCoproListOperationTable());
  // Ties the region index to its file name: the constructor took the name at index 3 of the region
  // descriptors, and it has to come back at index 3.
  EXPECT_EQ(values->regions[3].file, "board/data3.bin");
  const render::RenderTitleValues& render_values = test::title_values::StandardRenderValues();
  EXPECT_EQ(values->render.videoModes, render_values.videoModes);
  EXPECT_EQ(values->render.fixedProgramSources, render_values.fixedProgramSources);
  EXPECT_EQ(values->render.builtinShaderSources, render_values.builtinShaderSources);
  EXPECT_EQ(values->render.shaderEntryPoint, render_values.shaderEntryPoint);
  // The file's decimals give the single-precision defaults exactly.
  EXPECT_EQ(values->render.lighting.ambientLevel, render_values.lighting.ambientLevel);
  EXPECT_EQ(values->render.lighting.diffuseLevel, render_values.lighting.diffuseLevel);
  EXPECT_EQ(values->render.lighting.defaultCutoff, render_values.lighting.defaultCutoff);
  EXPECT_EQ(values->render.lighting.angleFactor, render_values.lighting.angleFactor);
  // The front end's archives and the core's values.
  const files::DataFileNames& names = test::archive::StandardDataFileNames();
  // Compares the joined path, since prefix and name make sense only together. The prefix has no
  // separator at its end; the name brings it. That is visible in the fault case where the name
  // "/../font.farc" becomes "data/../font.farc". The std::string on the expected side gives the
  // plus sign a string to work on.
  EXPECT_EQ(values->dataFiles.fontArchivePrefix + values->dataFiles.fontArchiveName,
            std::string(names.fontArchivePrefix) + names.fontArchiveName);
  EXPECT_EQ(values->dataFiles.fontMember, names.fontMember);
  EXPECT_EQ(values->dataFiles.messageArchive, names.messageArchive);
  const memory::CoreTitleValues& core = test::title_values::StandardCoreTitleValues();
  EXPECT_EQ(values->core.stopwatchFallbackScale, core.stopwatchFallbackScale);
  EXPECT_EQ(values->core.frameClockSnap, core.frameClockSnap);
  EXPECT_EQ(values->core.optionPrefix, core.optionPrefix);
  EXPECT_EQ(values->core.optionTexts, core.optionTexts);
  EXPECT_EQ(values->core.usageLines, core.usageLines);
  EXPECT_EQ(values->core.bootTaskName, core.bootTaskName);
  EXPECT_EQ(values->core.bootCueName, core.bootCueName);
  EXPECT_EQ(values->core.bootCueTimeB, core.bootCueTimeB);
  EXPECT_EQ(values->core.bootTextFormat, core.bootTextFormat);
}

// Each faulty file is refused, and the error names the value and what is wrong with it.
TEST(TitleValuesTest, FaultyFilesAreRefusedNamingTheFirstFault) {
  // One row of the table: a damage done to an otherwise whole folder and the error it must lead
  // to. A new check in the reader is covered by a new row here, with nothing to change in the loop
  // at the end.
  struct Case {
    // Names the case in the test's output, since the row itself cannot be seen there. It plays no
    // part in the check.
    const char* what;
    // Gets a fresh Folder and may change its document, its files or its refusals. An empty
    // function has a meaning of its own: it marks the case in which no values file is served at
    // all, so a row cannot use nullptr to say that nothing is damaged.
    std::function<void(Folder&)> damage;
    const char* error;  // a part of the error text
  };
  using Json = nlohmann::json;
  // A row makes one fault, so that fault is the first the reader can meet and the expected text is
  // certain. Where a list has to be one entry short, the row erases the last index, such as 75 of
  // the 76 hook rows, which leaves the other indexes in place. The erase of nlohmann's json throws
  // when the index lies beyond the array, so a list that has shrunk in the builder shows up here
  // too.
  const Case cases[] = {
      {"the file missing", nullptr, "this title folder has no zqr_title.json"},
      {"not JSON", [](Folder& f) { f.values.document() = Json::array(); }, "zqr_title.json: not a JSON object"},
      {"an unknown key", [](Folder& f) { f.values.document()["hook"] = 1; }, "\"hook\" is not a value of this file"},
      {"another format", [](Folder& f) { f.values.document()["format"] = 2; }, "format: is not 1"},
      {"the hooks missing", [](Folder& f) { f.values.document().erase("hooks"); }, "\"hooks\" is missing"},
      {"75 hook rows", [](Folder& f) { f.values.document()["hooks"].erase(75); }, "hooks: holds 75 rows, not 76"},
      {"a site outside the program image", [](Folder& f) { f.values.document()["hooks"][5]["site"] = 0xFFFF9; },
       "hooks[5].site: 0xffff9 lies above 0xffff8"},
      {"a negative site", [](Folder& f) { f.values.document()["hooks"][5]["site"] = -8; },
       "hooks[5].site: is not a whole number"},
      {"two rows at one site",
       [](Folder& f) { f.values.document()["hooks"][9]["site"] = f.values.document()["hooks"][4]["site"]; },
       "hooks[9].site: 0xffd20 is the site of an earlier row"},
      {"an unknown handler", [](Folder& f) { f.values.document()["hooks"][0]["handler"] = "HookFly"; },
       "hooks[0].handler: \"HookFly\" is not a hook handler"},
      {"a command numbered twice",
       [](Folder& f) {
         // A reference is needed: with a plain Json the next line would change a copy, the
         // document would stay whole and the read would succeed.
         Json& c = f.values.document()["coprocessor"]["commands"];
         // Row 0 of the standard file has the number 1, so row 1 now claims 1 as well. The error
         // has to name row 1, the one that comes second, because row 0 was fine when it was read.
         c[1]["number"] = c[0]["number"];
       },
       "coprocessor.commands[1].number: 0x1 is numbered twice"},
      {"a command number above 255", [](Folder& f) { f.values.document()["coprocessor"]["commands"][0]["number"] = 256; },
       "coprocessor.commands[0].number: 0x100 lies above 0xff"},
      {"a list operation that is none",
       [](Folder& f) { f.values.document()["coprocessor"]["list_operations"][0]["operation"] = "CoproAdd"; },
       "\"CoproAdd\" is not a list operation"},
      {"six regions", [](Folder& f) { f.values.document()["regions"].erase(6); }, "regions: holds 6 regions, not 7"},
      {"a digest of the wrong length", [](Folder& f) { f.values.document()["regions"][2]["sha256"] = "abcd"; },
       "regions[2].sha256: is not 64 hex digits"},
      {"a region file outside the folder", [](Folder& f) { f.values.document()["regions"][1]["file"] = "../data1.bin"; },
       "regions[1].file: \"../data1.bin\" is not a name inside the title folder"},
      {"a sound code twice",
       [](Folder& f) {
         // Again a reference, so that the added row lands in the document that will be read.
         Json& c = f.values.document()["sound"]["commands"];
         // Appends a copy of the first command. The two rows are equal in everything, yet the code
         // alone decides: a code may stand once. The error names the table and the code 0xae130b,
         // not the index of a row.
         c.push_back(c[0]);
       },
       "sound.commands: the code 0xae130b stands twice"},
      {"a sound category above music", [](Folder& f) { f.values.document()["sound"]["commands"][0]["category"] = 5; },
       "sound.commands[0].category: 0x5 lies above 0x4"},
      {"no sound values", [](Folder& f) { f.values.document().erase("sound"); }, "\"sound\" is missing"},
      {"the kit's first float missing", [](Folder& f) { f.values.document()["sound"].erase("kit_float_a"); },
       "sound: \"kit_float_a\" is missing"},
      {"the kit's second float a text", [](Folder& f) { f.values.document()["sound"]["kit_float_b"] = "half"; },
       "sound.kit_float_b: is not a finite number"},
      {"the mixer setting missing", [](Folder& f) { f.values.document()["sound"].erase("mixer_setting"); },
       "sound: \"mixer_setting\" is missing"},
      {"an empty cue sheet extension", [](Folder& f) { f.values.document()["sound"]["cue_sheet_extension"] = ""; },
       "sound.cue_sheet_extension: is not a text"},
      {"the stream data suffix missing", [](Folder& f) { f.values.document()["sound"].erase("stream_data_suffix"); },
       "sound: \"stream_data_suffix\" is missing"},
      {"the file marker missing", [](Folder& f) { f.values.document()["sound"].erase("file_marker"); },
       "sound: \"file_marker\" is missing"},
      {"the path separator missing", [](Folder& f) { f.values.document()["sound"].erase("path_separator"); },
       "sound: \"path_separator\" is missing"},
      {"the audibility threshold missing", [](Folder& f) { f.values.document()["sound"].erase("audibility_threshold"); },
       "sound: \"audibility_threshold\" is missing"},
      {"a negative audibility threshold", [](Folder& f) { f.values.document()["sound"]["audibility_threshold"] = -0.5; },
       "sound.audibility_threshold: lies below 0"},
      {"seven stop-code cues",
       [](Folder& f) { f.values.document()["sound"]["stop_code_cues"] = Json(std::vector<std::string>(7, "x")); },
       "sound.stop_code_cues: holds 7 cues, not 8"},
      {"a stop-code cue that is a number", [](Folder& f) { f.values.document()["sound"]["stop_code_cues"][2] = 3; },
       "sound.stop_code_cues[2]: is not a cue name or null"},
      {"the music task's name missing", [](Folder& f) { f.values.document()["sound"].erase("music_task_name"); },
       "sound: \"music_task_name\" is missing"},
      {"18 menu tracks", [](Folder& f) { f.values.document()["sound"]["menu_tracks"] = Json(std::vector<int>(18, -1)); },
       "sound.menu_tracks: holds 18 tracks, not 19"},
      {"a menu track below -1", [](Folder& f) { f.values.document()["sound"]["menu_tracks"] = Json(std::vector<int>(19, -2)); },
       "sound.menu_tracks[0]: is not a command word or -1"},
      {"the video modes missing", [](Folder& f) { f.values.document().erase("video_modes"); },
       "the file: \"video_modes\" is missing"},
      {"15 video modes", [](Folder& f) { f.values.document()["video_modes"].erase(15); },
       "video_modes: holds 15 entries, not 16"},
      {"a mode of width 0", [](Folder& f) { f.values.VideoMode(4, 0, 576, 1); },
       "video_modes[4].width: 0 lies outside 1 to 16384"},
      {"a mode too tall", [](Folder& f) { f.values.VideoMode(9, 1920, 16385, 1); },
       "video_modes[9].height: 16385 lies outside 1 to 16384"},
      {"a flag above a byte", [](Folder& f) { f.values.document()["video_modes"][0]["flag"] = 256; },
       "video_modes[0].flag: 256 lies outside 0 to 255"},
      {"a width as text", [](Folder& f) { f.values.document()["video_modes"][2]["width"] = "848"; },
       "video_modes[2].width: is not a whole number"},
      {"a mode without a height", [](Folder& f) { f.values.document()["video_modes"][7].erase("height"); },
       "video_modes[7]: \"height\" is missing"},
      {"the shaders missing", [](Folder& f) { f.values.document().erase("shaders"); },
       "the file: \"shaders\" is missing"},
      {"five fixed-function sources", [](Folder& f) { f.values.document()["shaders"]["fixed_function"].erase(5); },
       "shaders.fixed_function: holds 5 entries, not 6"},
      {"a source that is no text", [](Folder& f) { f.values.document()["shaders"]["fixed_function"][1] = 7; },
       "shaders.fixed_function[1]: is not a text"},
      {"an empty source of the further pair", [](Folder& f) { f.values.document()["shaders"]["builtin_pair"][0] = ""; },
       "shaders.builtin_pair[0]: is not a text"},
      {"the entry point missing", [](Folder& f) { f.values.document()["shaders"].erase("entry_point"); },
       "shaders: \"entry_point\" is missing"},
      {"lighting that is no object", [](Folder& f) { f.values.document()["lighting"] = 0.2; },
       "lighting: is not an object"},
      {"an ambient level above 1", [](Folder& f) { f.values.document()["lighting"]["ambient_level"] = 1.5; },
       "lighting.ambient_level: 1.5 is not a number from 0 to 1"},
      {"a cutoff as text", [](Folder& f) { f.values.document()["lighting"]["default_cutoff"] = "180"; },
       "lighting.default_cutoff: is not a number"},
      {"an angle factor of 0", [](Folder& f) { f.values.document()["lighting"]["angle_factor"] = 0; },
       "lighting.angle_factor: 0 is not a number above 0 and up to 1"},
      {"an unknown lighting key", [](Folder& f) { f.values.document()["lighting"]["specular_level"] = 0.5; },
       "\"specular_level\" is not a value of this file"},
      {"the coprocessor's constants missing", [](Folder& f) { f.values.document()["coprocessor"].erase("constants"); },
       "coprocessor: \"constants\" is missing"},
      {"a constant missing", [](Folder& f) { f.values.document()["coprocessor"]["constants"].erase("box_touch_value"); },
       "coprocessor.constants: \"box_touch_value\" is missing"},
      {"a constant that is no number", [](Folder& f) { f.values.document()["coprocessor"]["constants"]["grid_scale"] = "1/32"; },
       "coprocessor.constants.grid_scale: is not a number"},
      {"a constant no single holds",
       [](Folder& f) { f.values.document()["coprocessor"]["constants"]["sphere_far_distance"] = 1e39; },
       "coprocessor.constants.sphere_far_distance: lies outside the singles"},
      {"a sample step of 0", [](Folder& f) { f.values.document()["coprocessor"]["constants"]["min_sample_step"] = 0; },
       "coprocessor.constants.min_sample_step: lies outside (0, 1]"},
      {"an unknown constant", [](Folder& f) { f.values.document()["coprocessor"]["constants"]["tau"] = 6.28; },
       "coprocessor.constants: \"tau\" is not a value of this file"},
      {"five arc-tangent coefficients",
       [](Folder& f) { f.values.document()["coprocessor"]["constants"]["arc_tangent_coefficients"] = {1, 2, 3, 4, 5}; },
       "coprocessor.constants.arc_tangent_coefficients: holds 5 coefficients, not 6"},
      {"a short sine table", [](Folder& f) { f.values.document()["coprocessor"]["sine_table"] = "3f800000"; },
       "coprocessor.sine_table: holds 8 hex digits, not 524288"},
      {"a sine table entry that is no sine",
       [](Folder& f) {
         // Works on a full table of 65536 entries so that the length check passes and the values
         // are looked at. In the file an entry takes 8 hex digits, which makes 65536 x 8 = 524288,
         // the count that the case above this one names. The array is a local of 262144 bytes.
         std::array<float, 65536> table = board::SineTable();
         // No sine lies outside -1 to 1, so 2 cannot be one. The entries 0 to 6 are left as they
         // are, and the error must therefore give 7 as the first bad index.
         table[7] = 2.0f;
         // Writes the changed table into the document. It has to come after the change, since the
         // builder is handed the table's contents at this point.
         f.values.SineTable(table);
       },
       "coprocessor.sine_table: entry 7 is not a sine"},
      {"the hooks' tables missing", [](Folder& f) { f.values.document().erase("hook_tables"); },
       "the file: \"hook_tables\" is missing"},
      {"a side value above a byte", [](Folder& f) { f.values.document()["hook_tables"]["side_values_default"][2] = 256; },
       "hook_tables.side_values_default[2]: 0x100 lies above 0xff"},
      {"seven side values", [](Folder& f) { f.values.document()["hook_tables"]["side_values_mode_zero"].erase(7); },
       "hook_tables.side_values_mode_zero: holds 7 entries, not 8"},
      {"the ROM words missing", [](Folder& f) { f.values.document()["hook_tables"].erase("rom_word_replacements"); },
       "hook_tables: \"rom_word_replacements\" is missing"},
      {"the hooks' float a text", [](Folder& f) { f.values.document()["hook_tables"]["float_constant"] = "0.5"; },
       "hook_tables.float_constant: is not a number"},
      {"a negative code", [](Folder& f) { f.values.document()["hook_tables"]["code_remap"][0] = -1; },
       "hook_tables.code_remap[0]: is not a whole number"},
      {"a mode table row without its value",
       [](Folder& f) { f.values.document()["hook_tables"]["mode_table_byte5"][1].erase("value"); },
       "hook_tables.mode_table_byte5[1]: \"value\" is missing"},
      {"two records of kind 0", [](Folder& f) { f.values.document()["shared_objects"]["kind_0_records"] = 2; },
       "shared_objects.kind_0_records: 0x2 lies above 0x1"},
      {"the data files' names missing", [](Folder& f) { f.values.document().erase("files"); },
       "the file: \"files\" is missing"},
      {"a data file's name missing", [](Folder& f) { f.values.document()["files"].erase("bank_member"); },
       "files: \"bank_member\" is missing"},
      {"a data file's name no text", [](Folder& f) { f.values.document()["files"]["group_record_member"] = 7; },
       "files.group_record_member: is not a text"},
      {"a definitions file outside the folder",
       [](Folder& f) { f.values.document()["files"]["resource_definitions"] = "../resource.def"; },
       "files.resource_definitions: \"../resource.def\" is not a name inside the title folder"},
      {"a negative vibration speed factor", [](Folder& f) { f.values.document()["input"]["vibration_speed_factor"] = -1; },
       "input.vibration_speed_factor: lies below 0"},
      {"an idle vibration strength that is a text",
       [](Folder& f) { f.values.document()["input"]["idle_vibration_strength"] = "none"; },
       "input.idle_vibration_strength: is not a number"},
      {"an unknown input value", [](Folder& f) { f.values.document()["input"]["rumble"] = 1; },
       "input: \"rumble\" is not a value of this file"},
      {"the sound data's name missing", [](Folder& f) { f.values.document()["files"].erase("sound_data"); },
       "files: \"sound_data\" is missing"},
      {"a folder prefix without its separator", [](Folder& f) { f.values.document()["files"]["bank_folder"] = "data/bank"; },
       "files.bank_folder: \"data/bank\" is not a folder inside the title folder"},
      {"the font member missing", [](Folder& f) { f.values.document()["files"].erase("font_member"); },
       "files: \"font_member\" is missing"},
      {"a font archive outside the folder", [](Folder& f) { f.values.document()["files"]["font_archive_name"] = "/../font.farc"; },
       "files.font_archive_name: \"data/../font.farc\" after the prefix is not a name inside the title folder"},
      {"the message archive missing", [](Folder& f) { f.values.document()["files"].erase("message_archive"); },
       "files: \"message_archive\" is missing"},
      {"one message suffix", [](Folder& f) { f.values.document()["files"]["message_suffixes"] = nlohmann::json::array({"jp"}); },
       "files.message_suffixes: is not a list of 2 texts"},
      {"a message suffix leaving the archive", [](Folder& f) { f.values.document()["files"]["message_suffixes"][1] = "/../x"; },
       "files.message_suffixes: \"message_/../x.bin\" is not a member name"},
      {"a message extension of three characters",
       [](Folder& f) { f.values.document()["files"]["message_extension"] = ".bn"; },
       "files.message_extension: is shorter than 4 characters"},
      {"the core values missing", [](Folder& f) { f.values.document().erase("core"); }, "the file: \"core\" is missing"},
      {"an unknown core value", [](Folder& f) { f.values.document()["core"]["tick_rate"] = 60; },
       "core: \"tick_rate\" is not a value of this file"},
      {"a stopwatch fallback scale of 0", [](Folder& f) { f.values.document()["core"]["stopwatch_fallback_scale"] = 0; },
       "core.stopwatch_fallback_scale: is not above 0"},
      {"a frame clock snap of a half", [](Folder& f) { f.values.document()["core"]["frame_clock_snap"] = 0.5; },
       "core.frame_clock_snap: lies outside 0 to 0.5"},
      {"an option prefix of two characters", [](Folder& f) { f.values.document()["core"]["options"]["prefix"] = "--"; },
       "core.options.prefix: \"--\" is not one character"},
      {"20 option texts", [](Folder& f) { f.values.document()["core"]["options"]["texts"].erase(20); },
       "core.options.texts: holds 20 entries, not 21"},
      {"an option text without the prefix", [](Folder& f) { f.values.document()["core"]["options"]["texts"][4] = "-vs"; },
       "core.options.texts[4]: \"-vs\" is not the prefix followed by a name"},
      {"an option text twice", [](Folder& f) { f.values.document()["core"]["options"]["texts"][3] = "/x"; },
       "core.options.texts[3]: \"/x\" stands twice"},
      {"a usage line without the program name",
       [](Folder& f) { f.values.document()["core"]["options"]["usage"][0] = "usage: game\n"; },
       "core.options.usage[0]: does not hold \"%s\" once"},
      {"a usage line with a second directive",
       [](Folder& f) { f.values.document()["core"]["options"]["usage"][0] = "usage: %s %n\n"; },
       "core.options.usage[0]: does not hold \"%s\" once"},
      {"the boot's cue missing", [](Folder& f) { f.values.document()["core"]["boot"].erase("cue_name"); },
       "core.boot: \"cue_name\" is missing"},
      {"a boot task name of 32 characters",
       [](Folder& f) { f.values.document()["core"]["boot"]["task_name"] = std::string(32, 'b'); },
       "core.boot.task_name: has 32 characters, more than 31"},
      {"a boot cue time that is a text", [](Folder& f) { f.values.document()["core"]["boot"]["cue_time_a"] = "2.5"; },
       "core.boot.cue_time_a: is not a number"},
      {"a boot text height of 0", [](Folder& f) { f.values.document()["core"]["boot"]["text_height"] = 0; },
       "core.boot.text_height: is not above 0"},
      {"a boot text format with two arguments",
       [](Folder& f) { f.values.document()["core"]["boot"]["text_format"] = "%s %s"; },
       "core.boot.text_format: does not hold \"%s\" once"},
      {"three heaps", [](Folder& f) { f.values.document()["core"]["heaps"].erase(3); },
       "core.heaps: holds 3 entries, not 4"},
      {"a heap of kind 3", [](Folder& f) { f.values.document()["core"]["heaps"][1]["kind"] = 3; },
       "core.heaps[1].kind: 3 is not 0, 2, 4 or 6"},
      {"two heaps of one kind", [](Folder& f) { f.values.document()["core"]["heaps"][3]["kind"] = 0; },
       "core.heaps[3].kind: 0 stands twice"},
      {"a heap size of no whole granules", [](Folder& f) { f.values.document()["core"]["heaps"][0]["size"] = 0x18000; },
       "core.heaps[0].size: 0x18000 is not a multiple of 0x10000"},
      {"a heap above 512 MB", [](Folder& f) { f.values.document()["core"]["heaps"][3]["size"] = 0x20010000; },
       "core.heaps[3].size: 0x20010000 is not a multiple"},
      {"a heap alignment of 48", [](Folder& f) { f.values.document()["core"]["heaps"][2]["alignment"] = 48; },
       "core.heaps[2].alignment: 48 is not a power of two from 4 to 4096"},
      {"a heap name of 32 characters", [](Folder& f) { f.values.document()["core"]["heaps"][2]["name"] = std::string(32, 'h'); },
       "core.heaps[2].name: has 32 characters, more than 31"},
      {"the board's values missing", [](Folder& f) { f.values.document().erase("board"); },
       "the file: \"board\" is missing"},
      {"five button presets", [](Folder& f) { f.values.document()["board"]["button_presets"].erase(5); },
       "board.button_presets: holds 5 presets, not 6"},
      {"a preset of 15 bindings", [](Folder& f) { f.values.document()["board"]["button_presets"][4].erase(15); },
       "board.button_presets[4]: holds 15 bindings, not 16"},
      {"a preset button outside the pad record",
       [](Folder& f) { f.values.document()["board"]["button_presets"][2][3]["buttons"] = 0x1000000; },
       "board.button_presets[2][3].buttons: 16777216 lies above 16777215"},
      {"an action code the mapping does not know",
       [](Folder& f) { f.values.document()["board"]["button_presets"][1][0]["code"] = 115; },
       "board.button_presets[1][0].code: 115 lies above 114"},
      {"a play mode past no game", [](Folder& f) { f.values.document()["board"]["initial_play_mode"] = 4; },
       "board.initial_play_mode: 4 lies above 3"},
      {"an interface cue missing", [](Folder& f) { f.values.document()["board"]["interface_cues"].erase("cancel"); },
       "board.interface_cues: \"cancel\" is missing"},
      {"two interface cues alike",
       [](Folder& f) {
         // Held by reference so that the assignment below reaches the document; both names are
         // keys of this one object.
         Json& cues = f.values.document()["board"]["interface_cues"];
         // Cursor now has the same text as decide, "se_sys_decide". The read compares the cue
         // names with one another, so a name that is good in itself is refused, and the error is
         // placed at cursor although decide holds the same text.
         cues["cursor"] = cues["decide"];
       },
       "board.interface_cues.cursor: \"se_sys_decide\" is the decide cue as well"},
      {"six setting options", [](Folder& f) { f.values.document()["board"]["setting_options"].erase(6); },
       "board.setting_options: holds 6 options, not 7"},
      {"two options on one field", [](Folder& f) { f.values.document()["board"]["setting_options"][3]["field"] = "30-31"; },
       "board.setting_options[3].field: \"30-31\" is the field of an earlier option"},
      {"a field the settings word lacks", [](Folder& f) { f.values.document()["board"]["setting_options"][0]["field"] = "0-1"; },
       "board.setting_options[0].field: \"0-1\" is not a field of the settings word"},
      {"a default where the set-up gives one",
       [](Folder& f) { f.values.document()["board"]["setting_options"][2]["default"] = 1; },
       "board.setting_options[2]: \"default\" is not a value of this file"},
      {"position 5 without its value count",
       [](Folder& f) { f.values.document()["board"]["setting_options"][5].erase("value_count"); },
       "board.setting_options[5]: \"value_count\" is missing"},
      {"a default above a byte", [](Folder& f) { f.values.document()["board"]["setting_options"][1]["default"] = 256; },
       "board.setting_options[1].default: 256 lies above 255"},
      {"an option without a name", [](Folder& f) { f.values.document()["board"]["setting_options"][4].erase("name"); },
       "board.setting_options[4]: \"name\" is missing"},
      {"an unknown board operation", [](Folder& f) { f.values.document()["board"]["operations"][0] = "BoardOpFly"; },
       "board.operations[0]: \"BoardOpFly\" is not a board operation"},
      {"the configuration record missing", [](Folder& f) { f.values.document()["board"].erase("configuration_record"); },
       "board: \"configuration_record\" is missing"},
      {"a configuration record that ends before its word",
       [](Folder& f) { f.values.document()["board"]["configuration_record"] = std::string(38, '0'); },
       "board.configuration_record: holds 19 bytes, not 20 to 4096"},
      {"a configuration record that is no hex",
       [](Folder& f) { f.values.document()["board"]["configuration_record"] = std::string(40, 'z'); },
       "board.configuration_record: byte 0 is not two hex digits"},
      {"the emulation task's name missing", [](Folder& f) { f.values.document()["board"].erase("emulation_task_name"); },
       "board: \"emulation_task_name\" is missing"},
      {"a task name of 32 characters",
       [](Folder& f) { f.values.document()["board"]["emulation_task_name"] = std::string(32, 'x'); },
       "board.emulation_task_name: holds 32 characters, more than 31"},
      {"31 operand table rows",
       [](Folder& f) { f.values.document()["board"]["operand_table"] = Json(std::vector<std::vector<int>>(31, {0, 0, 0, 0})); },
       "board.operand_table: holds 31 rows, not 32"},
      {"an operand word past 32 bits",
       [](Folder& f) {
         // The table has the right shape, 32 rows of 4 words, so neither the row count nor the
         // width is at fault and the read gets as far as the single words.
         Json rows = Json(std::vector<std::vector<int64_t>>(32, {0, 0, 0, 0}));
         // 2 to the power of 32 is 4294967296, one above the largest 32-bit word, 4294967295. The
         // int64_t is needed for the shift: a plain int is 32 bits wide on the usual platforms,
         // and shifting it by 32 is undefined in C++.
         rows[4][2] = int64_t{1} << 32;
         // Replaces the whole table in one step, so the case does not depend on what the standard
         // file holds there.
         f.values.document()["board"]["operand_table"] = rows;
       },
       "board.operand_table[4][2]: 4294967296 lies above 4294967295"},
      {"a timer scale of 0", [](Folder& f) { f.values.document()["board"]["timer_scales"]["read"] = 0; },
       "board.timer_scales.read: is not a number above 0"},
      {"two region sizes", [](Folder& f) { f.values.document()["board"]["region_sizes"].erase(2); },
       "board.region_sizes: holds 2 sizes, not 3"},
      {"a region of more than 64 MiB",
       [](Folder& f) { f.values.document()["board"]["region_sizes"][1] = (64u << 20) + 1; },
       "board.region_sizes[1]: 67108865 lies above 67108864"},
      {"a code range of value 0",
       [](Folder& f) { f.values.document()["board"]["code_ranges"] = {{{"start", 16}, {"value", 0}}}; },
       "board.code_ranges[0].value: is 0, which ends the table"},
      {"code ranges out of order",
       [](Folder& f) {
         // Both ranges start at 16, which shows that the starts must rise strictly and that an
         // equal start is already out of order. The values 1 and 2 are not 0, because a value of 0
         // is refused for another reason. The error names row 1, since a row is compared with the
         // one before it.
         f.values.document()["board"]["code_ranges"] = {{{"start", 16}, {"value", 1}}, {{"start", 16}, {"value", 2}}};
       },
       "board.code_ranges[1].start: does not lie above the start before it"},
      {"the save data's names missing", [](Folder& f) { f.values.document().erase("save_data"); },
       "\"save_data\" is missing"},
      {"the save root missing", [](Folder& f) { f.values.document()["save_data"].erase("root"); },
       "save_data: \"root\" is missing"},
      {"a save root with a device", [](Folder& f) { f.values.document()["save_data"]["root"] = "hdd:"; },
       "save_data.root: \"hdd:\" is not a plain file name"},
      {"a save file outside the root", [](Folder& f) { f.values.document()["save_data"]["file_path"] = "game:\\data.bin"; },
       "save_data.file_path: does not lie under the root \"save:\""},
      {"a save file that climbs out of the package",
       [](Folder& f) { f.values.document()["save_data"]["file_path"] = "save:\\..\\data.bin"; },
       "save_data.file_path: is not a file's path in the package"},
      {"a save file path of 32 characters",
       [](Folder& f) { f.values.document()["save_data"]["file_path"] = "save:\\" + std::string(26, 'd'); },
       "save_data.file_path: is longer than 31 characters"},
      {"a content name of 42 characters", [](Folder& f) { f.values.document()["save_data"]["content_name"] = std::string(42, 'Z'); },
       "save_data.content_name: is longer than 41 characters"},
      {"a content name with a folder", [](Folder& f) { f.values.document()["save_data"]["content_name"] = "a/b"; },
       "save_data.content_name: \"a/b\" is not a plain file name"},
      {"an empty display name", [](Folder& f) { f.values.document()["save_data"]["display_name"] = ""; },
       "save_data.display_name: is not a text"},
      {"the kilobytes marker missing", [](Folder& f) { f.values.document()["save_data"].erase("kilobytes_marker"); },
       "save_data: \"kilobytes_marker\" is missing"},
      {"the progress text's layout missing", [](Folder& f) { f.values.document()["save_data"].erase("status_text"); },
       "save_data: \"status_text\" is missing"},
      {"a vertical placement above 1",
       [](Folder& f) { f.values.document()["save_data"]["status_text"]["vertical_placement"] = 1.5; },
       "save_data.status_text.vertical_placement: is not a number from 0 to 1"},
      {"a volume step of 0", [](Folder& f) { f.values.document()["storage"]["volume_step"] = 0; },
       "storage.volume_step: is not a number above 0 and up to 1"},
      {"a display factor step above 1", [](Folder& f) { f.values.document()["storage"]["display_factor_step"] = 1.5; },
       "storage.display_factor_step: is not a number above 0 and up to 1"},
      {"the message box's title missing", [](Folder& f) { f.values.document()["live"].erase("default_message_box_title"); },
       "live: \"default_message_box_title\" is missing"},
      {"a profile block item that climbs", [](Folder& f) { f.values.document()["live"]["profile_block_item"] = ".."; },
       "live.profile_block_item: \"..\" is not a plain file name"},
      {"the network exit as a number", [](Folder& f) { f.values.document()["live"]["exit_on_network_failure"] = 1; },
       "live.exit_on_network_failure: is not true or false"},
      {"the menus' tables missing", [](Folder& f) { f.values.document().erase("menus"); }, "\"menus\" is missing"},
      {"seven action codes", [](Folder& f) { f.values.document()["menus"]["action_codes"].erase(7); },
       "menus.action_codes: holds 7 entries, not 8"},
      {"an action code above 16 bits", [](Folder& f) { f.values.document()["menus"]["action_codes"][3] = 0x10000; },
       "menus.action_codes[3]: is not a whole number from 0 to 65535"},
      {"a negative option limit", [](Folder& f) { f.values.document()["menus"]["option_limits"][1] = -1; },
       "menus.option_limits[1]: is not a whole number from 0 to 255"},
      {"a page kind beyond the window kinds", [](Folder& f) { f.values.document()["menus"]["extra_page_kinds"][2] = 44; },
       "menus.extra_page_kinds[2]: is not a whole number from 0 to 43"},
      {"a last value above a byte", [](Folder& f) { f.values.document()["menus"]["versus_play_last_values"][4] = 256; },
       "menus.versus_play_last_values[4]: is not a whole number from 0 to 255"},
      {"the winner's label missing", [](Folder& f) { f.values.document()["menus"].erase("winner_label"); },
       "menus: \"winner_label\" is missing"},
      {"an empty loser's label", [](Folder& f) { f.values.document()["menus"]["loser_label"] = ""; },
       "menus.loser_label: is not a text"},
      {"a label as a number", [](Folder& f) { f.values.document()["menus"]["winner_label"] = 1; },
       "menus.winner_label: is not a text"},
      {"the overlay's thresholds missing", [](Folder& f) { f.values.document().erase("overlay"); },
       "\"overlay\" is missing"},
      {"the angle threshold missing", [](Folder& f) { f.values.document()["overlay"].erase("angle_threshold"); },
       "overlay: \"angle_threshold\" is missing"},
      {"an unknown overlay value", [](Folder& f) { f.values.document()["overlay"]["near_zero"] = 0; },
       "overlay: \"near_zero\" is not a value of this file"},
      {"an alpha threshold above a byte", [](Folder& f) { f.values.document()["overlay"]["alpha_threshold"] = 256; },
       "overlay.alpha_threshold: is not a number from 0 to 255"},
      {"a negative alpha threshold", [](Folder& f) { f.values.document()["overlay"]["alpha_threshold"] = -1; },
       "overlay.alpha_threshold: is not a number from 0 to 255"},
      {"an angle threshold of a degree", [](Folder& f) { f.values.document()["overlay"]["angle_threshold"] = 0.0175; },
       "overlay.angle_threshold: is not a number 0 or more and below 0.015625 (radians)"},
      {"an angle threshold at the bound", [](Folder& f) { f.values.document()["overlay"]["angle_threshold"] = 0.015625; },
       "overlay.angle_threshold: is not a number 0 or more and below 0.015625"},
      {"a negative angle threshold", [](Folder& f) { f.values.document()["overlay"]["angle_threshold"] = -0.001; },
       "overlay.angle_threshold: is not a number 0 or more"},
      {"an angle threshold as text", [](Folder& f) { f.values.document()["overlay"]["angle_threshold"] = "0.001"; },
       "overlay.angle_threshold: is not a number 0 or more"},
      {"the scene's values missing", [](Folder& f) { f.values.document().erase("scene"); }, "\"scene\" is missing"},
      {"the frame offset missing", [](Folder& f) { f.values.document()["scene"].erase("frame_offset"); },
       "scene: \"frame_offset\" is missing"},
      {"a rate factor of 0", [](Folder& f) { f.values.document()["scene"]["rate_factor"] = 0; },
       "scene.rate_factor: is not a number above 0 that a single holds"},
      {"a rate factor no single holds", [](Folder& f) { f.values.document()["scene"]["rate_factor"] = 1e300; },
       "scene.rate_factor: is not a number above 0 that a single holds"},
      {"a frame offset of a whole frame", [](Folder& f) { f.values.document()["scene"]["frame_offset"] = 1; },
       "scene.frame_offset: is not a number 0 or more and below 1"},
      {"a negative frame offset", [](Folder& f) { f.values.document()["scene"]["frame_offset"] = -0.5; },
       "scene.frame_offset: is not a number 0 or more and below 1"},
      {"the widgets' layout missing", [](Folder& f) { f.values.document().erase("widgets"); }, "\"widgets\" is missing"},
      {"a negative dialog text height", [](Folder& f) { f.values.document()["widgets"]["dialog_text_height"] = -28; },
       "widgets.dialog_text_height: is not a number from 0 to"},
      {"a save notice margin as text", [](Folder& f) { f.values.document()["widgets"]["save_notice_margin"] = "96"; },
       "widgets.save_notice_margin: is not a number from 0 to"},
      {"43 window kinds", [](Folder& f) { f.values.document()["widgets"]["window_kinds"].erase(43); },
       "widgets.window_kinds: holds 43 rows, not 44"},
      {"a cursor style beyond the styles",
       [](Folder& f) { f.values.document()["widgets"]["window_kinds"][11]["cursor_style"] = 4; },
       "widgets.window_kinds[11].cursor_style: is not -1 (no cursor) or a style 0 to 3"},
      {"a cursor style's track missing", [](Folder& f) { f.values.document()["widgets"]["cursor_styles"][2].erase("track"); },
       "widgets.cursor_styles[2]: \"track\" is missing"},
      {"a background colour above a word", [](Folder& f) { f.values.document()["flow"]["boot_background_colour"] = 0x100000000; },
       "flow.boot_background_colour: is not a colour word"},
      {"the display's numbers missing", [](Folder& f) { f.values.document().erase("display"); }, "\"display\" is missing"},
      {"15 object matrix entries", [](Folder& f) { f.values.document()["display"]["default_object_matrix"].erase(15); },
       "display.default_object_matrix: holds 15 entries, not 16"},
      {"a light limit above a byte", [](Folder& f) { f.values.document()["display"]["light_limit"] = 256; },
       "display.light_limit: 256 lies outside 0 to 255"},
      {"a negative viewport margin", [](Folder& f) { f.values.document()["display"]["viewport_margin"] = -0.5; },
       "display.viewport_margin: -0.5 lies outside 0 to"},
      {"a depth value no single holds", [](Folder& f) { f.values.document()["display"]["far_depth"] = 1e300; },
       "display.far_depth: is not a finite number"},
      {"a light colour as text", [](Folder& f) { f.values.document()["display"]["light_zero_colour"][1] = "1"; },
       "display.light_zero_colour[1]: is not a finite number"},
      {"the camera's reference angle missing", [](Folder& f) { f.values.document()["display"]["camera"].erase("reference_angle"); },
       "display.camera: \"reference_angle\" is missing"},
      {"an unknown camera value", [](Folder& f) { f.values.document()["display"]["camera"]["zoom"] = 2; },
       "display.camera: \"zoom\" is not a value of this file"},
      // The display options and the tile layers: units and grids that would draw other pages
      // than the tile hardware's are refused, naming the value.
      {"17 display option words", [](Folder& f) { f.values.document()["display"]["display_options"].erase(17); },
       "display.display_options: holds 17 entries, not 18"},
      {"a negative display option word", [](Folder& f) { f.values.document()["display"]["display_options"][10] = -1; },
       "display.display_options[10]: is not a whole number from 0 to 0xFFFFFFFF"},
      {"the tile layers missing", [](Folder& f) { f.values.document()["display"].erase("tile_layers"); },
       "display: \"tile_layers\" is missing"},
      {"the page's high edge missing", [](Folder& f) { TileLayers(f).erase("page_high"); },
       "display.tile_layers: \"page_high\" is missing"},
      {"an unknown tile layer value", [](Folder& f) { TileLayers(f)["page_count"] = 4; },
       "display.tile_layers: \"page_count\" is not a value of this file"},
      {"a texel scale as text", [](Folder& f) { TileLayers(f)["texel_scale"] = "1/1024"; },
       "display.tile_layers.texel_scale: is not a finite number"},
      {"a texel scale of 0", [](Folder& f) { TileLayers(f)["texel_scale"] = 0; },
       "display.tile_layers.texel_scale: 0 is not above 0"},
      {"the high edge below the low one", [](Folder& f) { TileLayers(f)["page_high"] = -512; },
       "display.tile_layers.page_high: -512 is not above page_low (0)"},
      {"the window moved off the texture's corner",
       [](Folder& f) {
         // Both edges move by the same 16 units: 528 - 16 = 512, so the page keeps its size and
         // the check on the page's width has nothing to object to. What is left is the origin,
         // which no longer lies at 0, and that is the fault the error names. Moving one edge alone
         // would make a page of another size and lead to another message.
         TileLayers(f)["page_low"] = 16;
         // Has to be changed together with page_low. With the high edge still at 512 the page
         // would measure 512 - 16 = 496 units, and the case would no longer be about the corner
         // alone.
         TileLayers(f)["page_high"] = 528;
       },
       "display.tile_layers.page_low: 16 puts page 0 off the page target's corner"},
      {"a page of 256 units", [](Folder& f) { TileLayers(f)["page_high"] = 256; },
       "display.tile_layers.page_high: 256 makes a page of 256 units, not the 512 pixels"},
      {"pages addressing the texture's eighths", [](Folder& f) { TileLayers(f)["texel_scale"] = 1.0 / 2048; },
       "display.tile_layers.texel_scale: 0.00048828125 does not address the page target's quarters "
       "((page_high - page_low) x texel_scale is 0.25, not 0.5)"},
      {"a texel scale a single cannot give exactly", [](Folder& f) { TileLayers(f)["texel_scale"] = 0.000976562; },
       "does not address the page target's quarters"},
      {"a wrap period of two pages", [](Folder& f) { TileLayers(f)["wrap_period"] = 1024; },
       "display.tile_layers.wrap_period: 1024 is not the page, 512"},
      {"mode 1's first copy one page down", [](Folder& f) { TileLayers(f)["page_target_extent"] = 512; },
       "display.tile_layers.page_target_extent: 512 is not two pages, 1024"},
      {"a grid step of 0", [](Folder& f) { TileLayers(f)["grid_step"] = 0; },
       "display.tile_layers.grid_step: 0 is not above 0"},
      {"a grid step that misses the page", [](Folder& f) { TileLayers(f)["grid_step"] = 7.9; },
       "display.tile_layers.grid_step: 64 steps of 7.9 from grid 0's origin do not span its page of 512"},
      {"three page grids", [](Folder& f) { TileLayers(f)["page_grids"].erase(3); },
       "display.tile_layers.page_grids: holds 3 entries, not 4"},
      {"grids 1 and 2 swapped",
       [](Folder& f) { std::swap(TileLayers(f)["page_grids"][1]["x"], TileLayers(f)["page_grids"][1]["y"]); },
       "display.tile_layers.page_grids[1]: grid 1 at (512, 0) does not lie over page 1 at (0, 512)"},
      {"a grid reading another tile map", [](Folder& f) { TileLayers(f)["page_grids"][3]["row_base"] = 0; },
       "display.tile_layers.page_grids[3]: grid 3 reads the tile map at column 64, row 0, not map 3 at column 64, row 64"},
      {"a column base past a byte", [](Folder& f) { TileLayers(f)["page_grids"][0]["column_base"] = 256; },
       "display.tile_layers.page_grids[0].column_base: is not a whole number from 0 to 255"},
      {"a grid without its y", [](Folder& f) { TileLayers(f)["page_grids"][2].erase("y"); },
       "display.tile_layers.page_grids[2]: \"y\" is missing"},
      {"a layer projection of half the target", [](Folder& f) { TileLayers(f)["layer_extent"] = {248, 192}; },
       "display.tile_layers.layer_extent: 248 x 192 is not the layer targets' 496 x 384"},
      {"a colour word past 32 bits", [](Folder& f) { TileLayers(f)["colour_word"] = 0x100000000; },
       "display.tile_layers.colour_word: is not a whole number from 0 to 0xFFFFFFFF"},
      {"the screens' layout missing", [](Folder& f) { f.values.document().erase("layout"); }, "\"layout\" is missing"},
      {"a screen's layout missing", [](Folder& f) { f.values.document()["layout"].erase("rankings"); },
       "layout: \"rankings\" is missing"},
      {"a layout number missing", [](Folder& f) { f.values.document()["layout"]["text_roll"].erase("fast_step"); },
       "layout.text_roll: \"fast_step\" is missing"},
      {"an unknown screen", [](Folder& f) { f.values.document()["layout"]["credits"] = nlohmann::json::object(); },
       "layout: \"credits\" is not a value of this file"},
      {"an unknown layout number", [](Folder& f) { f.values.document()["layout"]["top_menu"]["text_size"] = 24; },
       "layout.top_menu: \"text_size\" is not a value of this file"},
      {"a text height of 0", [](Folder& f) { f.values.document()["layout"]["top_menu"]["text_height"] = 0; },
       "layout.top_menu.text_height: is not a number above 0"},
      {"a negative measuring width", [](Folder& f) { f.values.document()["layout"]["rankings"]["measure_limit"] = -1; },
       "layout.rankings.measure_limit: is not a number 0 or more"},
      {"a centring factor above 1", [](Folder& f) { f.values.document()["layout"]["rankings"]["centring"] = 1.5; },
       "layout.rankings.centring: is not a number from 0 to 1"},
      {"an opacity scale above a byte", [](Folder& f) { f.values.document()["layout"]["shared"]["part_alpha_scale"] = 256; },
       "layout.shared.part_alpha_scale: is not a number from 0 to 255"},
      {"an offset no single holds", [](Folder& f) { f.values.document()["layout"]["online"]["points_offset"] = 1e300; },
       "layout.online.points_offset: is not a number a single holds"},
      {"the windows' default position missing", [](Folder& f) { f.values.document()["layout"].erase("window"); },
       "layout: \"window\" is missing"},
      {"an unknown window value", [](Folder& f) { f.values.document()["layout"]["window"]["scale"] = 1; },
       "layout.window: \"scale\" is not a value of this file"},
      {"a gap as text", [](Folder& f) { f.values.document()["layout"]["menu_list"]["line_gap"] = "6"; },
       "layout.menu_list.line_gap: is not a number a single holds"},
      {"the online values missing", [](Folder& f) { f.values.document().erase("net"); }, "\"net\" is missing"},
      {"an online group missing", [](Folder& f) { f.values.document()["net"].erase("delay"); },
       "net: \"delay\" is missing"},
      {"an online number missing", [](Folder& f) { f.values.document()["net"]["round_trip"].erase("scale"); },
       "net.round_trip: \"scale\" is missing"},
      {"an unknown online group", [](Folder& f) { f.values.document()["net"]["voice"] = nlohmann::json::object(); },
       "net: \"voice\" is not a value of this file"},
      {"an unknown online number", [](Folder& f) { f.values.document()["net"]["delay"]["knee"] = 80; },
       "net.delay: \"knee\" is not a value of this file"},
      {"more round-trip samples than there are",
       [](Folder& f) { f.values.document()["net"]["round_trip"]["min_samples"] = 17; },
       "net.round_trip.min_samples: is not a number from 0 to 16"},
      {"a round-trip scale of 0", [](Folder& f) { f.values.document()["net"]["round_trip"]["scale"] = 0; },
       "net.round_trip.scale: is not a number above 0"},
      {"a delay factor as text", [](Folder& f) { f.values.document()["net"]["delay"]["frames_per_ms"] = "0.03"; },
       "net.delay.frames_per_ms: is not a number a single holds"},
      {"an online text height of 0", [](Folder& f) { f.values.document()["net"]["screens"]["text_height"] = 0; },
       "net.screens.text_height: is not a number above 0"},
      {"a notice centring above 1", [](Folder& f) { f.values.document()["net"]["notice_overlay"]["centring"] = 2; },
       "net.notice_overlay.centring: is not a number from 0 to 1"},
      {"a notice colour of three bytes", [](Folder& f) { f.values.document()["net"]["notice_overlay"]["colour"].erase(3); },
       "net.notice_overlay.colour: is not a list of 4 bytes"},
      {"a notice colour byte above 255",
       [](Folder& f) { f.values.document()["net"]["notice_overlay"]["colour"][3] = 256; },
       "net.notice_overlay.colour[3]: is not a whole number from 0 to 255"},
      {"a status label missing", [](Folder& f) { f.values.document()["net"]["labels"].erase("first_status"); },
       "net.labels: \"first_status\" is missing"},
      {"an empty status label", [](Folder& f) { f.values.document()["net"]["labels"]["second_status"] = ""; },
       "net.labels.second_status: is not a text"},
      {"a label as a number", [](Folder& f) { f.values.document()["net"]["labels"]["first_linked"] = 1; },
       "net.labels.first_linked: is not a text"},
      {"a label too long", [](Folder& f) { f.values.document()["net"]["labels"]["second_linked"] = std::string(32, 'P'); },
       "net.labels.second_linked: is longer than 31 bytes"},
      {"a region file missing", [](Folder& f) { f.files.erase("board/data4.bin"); },
       "the region file \"board/data4.bin\" is missing"},
      {"a region file of another program", [](Folder& f) { f.files["board/program.bin"][0] ^= 1; },
       "the region file \"board/program.bin\" does not match its digest"},
      {"a region file that cannot be read", [](Folder& f) { f.refusals["board/data2.bin"] = "Permission denied"; },
       "zqr_title.json: the region file \"board/data2.bin\" cannot be read: Permission denied"},
      {"a region file larger than its region", [](Folder& f) { f.files["board/data6.bin"].resize(0x100001); },
       "zqr_title.json: the region file \"board/data6.bin\" is larger than its region (1048576 bytes)"},
  };
  // Runs the rows one after another in a single test. What a row changes stays within its own turn
  // of the loop, and nothing is installed, so the order of the rows has no influence on the
  // results.
  for (const Case& c : cases) {
    // A new Folder for each row; a shared one would carry the damage of earlier rows along, and
    // the first of them would be reported again and again.
    Folder folder;
    // Calling an empty std::function throws std::bad_function_call, so the row without a damage
    // has to be passed over here.
    if (c.damage) c.damage(folder);
    // The same empty function now decides what the reader serves: for that row the values file is
    // withheld, and for the rows with a damage it is there. That is how "the file missing" is
    // tested without touching the document.
    auto values = ReadTitleValues(folder.Reader(c.damage != nullptr));
    // Ends the whole test when a faulty file is accepted, because there is then no error text for
    // the next line to look at. The rows after it do not run in that case.
    ASSERT_FALSE(values) << c.what;
    // Looks for the expected text anywhere in the error, so a row may give just the part it cares
    // about, with or without the file name in front. As an expectation and not an assertion it
    // lets the later rows run, and it prints the full error, which makes a changed message easy to
    // carry over into the row.
    EXPECT_NE(values.error().find(c.error), std::string::npos) << c.what << ": " << values.error();
  }
}

// The sound command table, the menu tracks and the stop-code cues have a neutral form: left
// out, no command plays, every track is silent and no stop code stops a cue.
TEST(TitleValuesTest, SoundValuesLeftOutAreSilent) {
  {
    // The inner block keeps this Folder and its result apart from those of the second half, which
    // starts again from an untouched document.
    Folder folder;
    nlohmann::json& doc = folder.values.document();
    // Takes out the whole key. An empty list would be another case; here the reader has to do
    // without the key altogether, where other sound keys lead to a refusal when they are missing.
    doc["sound"].erase("commands");
    doc["sound"].erase("stop_code_cues");
    auto values = ReadTitleValues(folder.Reader());
    ASSERT_TRUE(values) << values.error();
    EXPECT_TRUE(values->soundCommands.empty());
    // The test does not erase "menu_tracks" itself, so this line relies on the builder's standard
    // document having no audible track. If tracks are ever added to that document, the key has to
    // be erased above as well.
    EXPECT_EQ(values->menuTracks, sound::kSilentMenuTracks);
    // An entry that holds no cue converts to false. The table keeps its full length even when the
    // file says nothing, so the loop visits the same number of entries as with a given list.
    for (const auto& cue : values->soundOwn.stopCodeCues) EXPECT_FALSE(cue);
  }
  // Given, the commands come sorted by code and a null cue plays nothing.
  Folder folder;
  nlohmann::json& doc = folder.values.document();
  // Code 0x10 is lower than the code already in the file but is added behind it, so the two must
  // change places if the reader sorts. The nullptr becomes a JSON null, which the reader takes as
  // a command without a cue. A braced list of pairs that all begin with a text becomes a JSON
  // object in nlohmann's json.
  doc["sound"]["commands"].push_back({{"code", 0x10}, {"category", 2}, {"cue", nullptr}});
  // The list has to hold 19 entries, as the case with 18 shows, and -1 marks a silent track. A
  // test that wants one track therefore has to fill in the others.
  std::vector<int> tracks(19, -1);
  // A command word that has no row among the commands of this document, which hold 0x10 and the
  // start cue. The read still succeeds, so a menu track is not checked against the sound command
  // table.
  tracks[3] = 0x00AE1402;
  doc["sound"]["menu_tracks"] = tracks;
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  // One command from the standard file and the one added above. An assertion, because the lines
  // below index both entries and would read past the end of a shorter list.
  ASSERT_EQ(values->soundCommands.size(), 2u);
  EXPECT_EQ(values->soundCommands[0].code, 0x10u);
  EXPECT_FALSE(values->soundCommands[0].cue);
  // The command that stood first in the file now comes second, which shows the sorting by code. It
  // has also kept its own cue, so whole rows are moved and not the codes alone.
  EXPECT_EQ(values->soundCommands[1].code, test::title_values::kStartCueCode);
  EXPECT_EQ(values->soundCommands[1].cue, std::string(test::title_values::kStartCueName));
  EXPECT_EQ(values->menuTracks[3], 0x00AE1402);
  // The neighbour of the track that was set: the -1 in the file comes back as kSilentTrack, and
  // setting index 3 has not touched index 4.
  EXPECT_EQ(values->menuTracks[4], sound::kSilentTrack);
}

// The lighting defaults have a neutral form too: left out, or a key of them, the usual
// fixed-function defaults. A fixed-function source may be empty.
TEST(TitleValuesTest, LightingLeftOutIsTheUsualDefaults) {
  Folder folder;
  // First the whole group is taken out, which the reader must accept. That differs from a
  // "lighting" that is there but is no object, which is refused in the table of faults.
  folder.values.document().erase("lighting");
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  EXPECT_EQ(values->render.lighting.ambientLevel, render::kFixedFunctionLightingDefaults.ambientLevel);
  EXPECT_EQ(values->render.lighting.angleFactor, render::kFixedFunctionLightingDefaults.angleFactor);
  // Puts the group back with two of its keys. The defaults must then be filled in key by key and
  // not for the group as a whole. The cutoff is given as a whole number on purpose, to show that
  // the reader takes 90 as well as 90.0.
  folder.values.document()["lighting"] = {{"diffuse_level", 0.5}, {"default_cutoff", 90}};
  // The same Folder is read again. This works because the callback makes the text from the
  // document at the time of the read; the earlier result is simply replaced.
  values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  // 0.5 and 90 can be held exactly by a single, so they may be compared without a tolerance. For a
  // new value choose one of that sort, or compare with the value rounded to float.
  EXPECT_EQ(values->render.lighting.diffuseLevel, 0.5f);
  EXPECT_EQ(values->render.lighting.defaultCutoff, 90.0f);
  // The key that is missing beside the two given ones still gets its default, which is what tells
  // this case from the first one.
  EXPECT_EQ(values->render.lighting.ambientLevel, render::kFixedFunctionLightingDefaults.ambientLevel);
  // An empty fixed-function source is a program without code.
  folder.values.document()["shaders"]["fixed_function"][5] = "";
  values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  // Empty is allowed for a fixed-function source but not for a source of the built-in pair, which
  // the table of faults refuses as not being a text. The two lists follow different rules, so a
  // shared check must not be tightened for both.
  EXPECT_TRUE(values->render.fixedProgramSources[5].empty());
  // The source before the empty one is unchanged, so the empty entry keeps its place in the list
  // and nothing has moved up.
  EXPECT_EQ(values->render.fixedProgramSources[4], "zqr_ff_vs2");
}

// The board values that have a neutral form: left out, the coprocessor's rule values and the
// rule's sine table, no code substitution and no record of kind 0; given, the file's.
TEST(TitleValuesTest, BoardValuesLeftOutTakeTheirNeutralForm) {
  // A value-initialised record carries the rule's numbers as its defaults. The checks below
  // compare with it and not with written-out digits, so they stay right if the precision of a
  // default changes.
  const board::CoproConstants rule{};
  {
    Folder folder;
    nlohmann::json& doc = folder.values.document();
    // Erases one key of the group and leaves the others, since the group as such is required and
    // so are keys like "rom_word_replacements". The next two lines take out whole groups that may
    // be absent.
    doc["hook_tables"].erase("code_remap");
    doc.erase("shared_objects");
    doc.erase("input");
    auto values = ReadTitleValues(folder.Reader());
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->padVibration.idleStrength, 0.0f);
    EXPECT_EQ(values->padVibration.speedFactor, 0.0f);
    EXPECT_EQ(values->coproConstants.pi, rule.pi);
    // This constant is held as a double, apart from the singles around it, and is therefore
    // compared with a double literal.
    EXPECT_EQ(values->coproConstants.doubleTwo, 2.0);
    EXPECT_EQ(values->coproConstants.arcTangentCoefficients, rule.arcTangentCoefficients);
    // Not every constant has a neutral form. This one has no default by rule: the file must give
    // it, a document without it is refused, and so the expected value comes from the standard
    // constants and not from rule.
    EXPECT_EQ(values->coproConstants.boxTouchValue, test::copro::StandardCoproConstants().boxTouchValue);
    // No sine table is erased in this test, so the line relies on the standard document coming
    // without one. The record then says that there is no table, and does not hold a table filled
    // with the rule's values.
    EXPECT_FALSE(values->sineTable);
    // Sixteen zeros stand for no substitution. The parentheses around the value keep the comma
    // inside the template arguments from splitting the macro's argument.
    EXPECT_EQ(values->hookTables.codeRemap, (std::array<uint16_t, 16>{}));
    EXPECT_EQ(values->hookTables.romWordReplacements, test::title_values::StandardHookDataTables().romWordReplacements);
    // Counts as absent, not as one: the standard document gives 1 here, and with the group erased
    // the count falls to 0. More than 1 is refused, so these are the two values the record can
    // take from a file.
    EXPECT_EQ(values->sharedObjectKind0Records, 0u);
  }
  Folder folder;
  nlohmann::json& constants = folder.values.document()["coprocessor"]["constants"];
  // Far enough from the real number to tell the file's value from the rule's.
  constants["pi"] = 3.0;
  constants["double_two"] = 2.5;
  // Six numbers are required, so the list has to be given whole even where one coefficient is of
  // interest. The last one, 0.25, is exact in a single and is the one looked at below.
  constants["arc_tangent_coefficients"] = {1, 2, 3, 4, 5, 0.25};
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  EXPECT_EQ(values->coproConstants.pi, 3.0f);
  // The constants are independent of one another: the file has set pi to 3, but half of it is not
  // worked out anew, and halfPi keeps the rule's value because the document does not give it.
  EXPECT_EQ(values->coproConstants.halfPi, rule.halfPi);
  EXPECT_EQ(values->coproConstants.doubleTwo, 2.5);
  EXPECT_EQ(values->coproConstants.arcTangentCoefficients[5], 0.25f);
  EXPECT_EQ(values->sharedObjectKind0Records, 1u);
  EXPECT_EQ(values->hookTables.codeRemap, test::title_values::StandardHookDataTables().codeRemap);
}

// Installing hands the coprocessor its constants and the title's sine table, the hooks their
// data tables, the file layer the data set's names; clearing brings back the rule's table, the
// zero tables and the empty names.
TEST(TitleValuesTest, InstallSetsTheBoardValuesAndClearTakesThemBack) {
  // Brings the rule's table into the board before anything is read from it. The two lines after it
  // depend on this, the saved value as well as the copy.
  board::BuildSineTable();
  // Saved before the install, because afterwards the lookup gives the title's table. It is the
  // value that the lookup must return to once the values are cleared.
  const float rule_sine = board::LookupSine(0x100);
  // A copy, so that the change below stays out of the board's own table and can reach it only by
  // way of the file and the install.
  std::array<float, 65536> table = board::SineTable();
  table[0x100] = 0.5f;
  Folder folder;
  // The table travels through the document as text and comes back as singles, so the exact
  // comparison after the install also covers that the conversion loses nothing.
  folder.values.SineTable(table);
  folder.values.document()["hook_tables"]["float_constant"] = 0.75;
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  // Moves the record out, so *values must not be read after this line. What follows asks the
  // layers' own accessors, which also shows that each layer was really handed its part.
  InstallTitleValues(std::move(*values));
  EXPECT_EQ(board::LookupSine(0x100), 0.5f);
  // The cosine has no table of its own here. It reads the sine a quarter turn further on, 0x4000
  // of the 0x10000 steps: (0x100 - 0x4000) + 0x4000 is 0x100 again, the entry that was changed.
  // The title's table must therefore reach both lookups.
  EXPECT_EQ(board::LookupCosine(0x100 - 0x4000), 0.5f);
  EXPECT_EQ(board::TitleCoproConstants().sphereFarDistance, test::copro::StandardCoproConstants().sphereFarDistance);
  // The sample step is kept in a second place, the coprocessor's own state, beside the title's
  // constants. Install has to set both and clear has to reset both, which the check after the
  // clear repeats.
  EXPECT_EQ(board::Coprocessor().minSampleStep, test::copro::StandardCoproConstants().minSampleStep);
  EXPECT_EQ(board::CurrentHookDataTables().floatConstant, 0.75f);
  EXPECT_EQ(board::CurrentHookDataTables().modeTableByte6, test::title_values::StandardHookDataTables().modeTableByte6);
  EXPECT_STREQ(files::CurrentDataFileNames().groupFolderPrefix, "data/group/");
  EXPECT_STREQ(files::CurrentDataFileNames().bankMember, "bank.bin");
  EXPECT_EQ(board::CurrentPadVibrationValues().speedFactor, test::title_values::kStandardPadVibration.speedFactor);
  // From here on the state must be as if no title had been installed. It is also needed for the
  // tests that follow, since the installed values belong to the process and not to the Folder.
  ClearTitleValues();
  EXPECT_EQ(board::CurrentPadVibrationValues().speedFactor, 0.0f);
  EXPECT_STREQ(files::CurrentDataFileNames().definitions, "");
  // Shows that clearing puts the rule's table back and does not leave the title's entries or a
  // table of zeros behind.
  EXPECT_EQ(board::LookupSine(0x100), rule_sine);
  // Cleared constants are 0 here, which differs from a file that leaves constants out, where some
  // of them take the rule's numbers.
  EXPECT_EQ(board::TitleCoproConstants().sphereFarDistance, 0.0f);
  EXPECT_EQ(board::Coprocessor().minSampleStep, 0.0f);
  EXPECT_EQ(board::CurrentHookDataTables().floatConstant, 0.0f);
}

// The arcade board's values: left out, the play mode starts as no game, the operation table is
// empty, the operand table holds the literals, the timers count one unit per instruction and
// no code range is known;
// installed, the board's inputs, machine, link, devices and CPU use the file's; cleared, none.
TEST(TitleValuesTest, ArcadeValuesReachTheBoardAndLeftOutTakeTheirNeutralForm) {
  {
    Folder folder;
    nlohmann::json& board_values = folder.values.document()["board"];
    // These five keys may be left out. Other keys of the group, such as the configuration record
    // or the emulation task's name, have no neutral form and are refused when missing, so they
    // must stay out of this list.
    for (const char* key : {"initial_play_mode", "operations", "operand_table", "timer_scales", "code_ranges"}) {
      board_values.erase(key);
    }
    auto values = ReadTitleValues(folder.Reader());
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->arcade.input.initialPlayMode, board::kPlayModeNone);
    EXPECT_TRUE(values->arcade.operations.empty());
    // Row 9 holds 9 in its first word and zeros behind it: without a table from the file, a row's
    // first word is its own index.
    EXPECT_EQ(values->arcade.operandTable[9], (board::OperandTableEntry{9, 0, 0, 0}));
    EXPECT_EQ(values->arcade.timerReadScale, 1.0f);
    EXPECT_EQ(values->arcade.timerWriteScale, 1.0f);
    EXPECT_TRUE(values->arcade.codeRanges.empty());
  }
  Folder folder;
  // A reference into the document for the many edits below. They have to be finished before the
  // read, and each one gives a value other than the standard one so that its way to the board can
  // be followed.
  nlohmann::json& board_values = folder.values.document()["board"];
  board_values["initial_play_mode"] = board::kPlayModeJoin;
  board_values["button_presets"][0][1] = {{"buttons", board::kPadY}, {"code", 10}};
  board_values["interface_cues"]["cursor"] = "tick";
  // A field may belong to one option, so this line and the next go together: option 0 gives up
  // "30-31" and option 6 takes it. With one of the two lines missing, two options could end up on
  // the same field, which the reader refuses.
  board_values["setting_options"][0]["field"] = "11-12";
  board_values["setting_options"][6]["field"] = "30-31";
  board_values["setting_options"][5]["default"] = 6;
  board_values["operations"] = {"BoardOpSetMode2"};
  // 32 zeros are 16 bytes, and the 8 digits after them are 4 more, which makes 20 bytes, the
  // shortest record allowed. The configuration word thus lies in the bytes 16 to 19, read with the
  // high byte first, and comes out as 0x0A0B0C0D further down.
  board_values["configuration_record"] = std::string(32, '0') + "0a0b0c0d";
  board_values["emulation_task_name"] = "arcade";
  nlohmann::json rows = nlohmann::json(std::vector<std::vector<int64_t>>(32, {0, 0, 0, 0}));
  // One row out of 32 differs from zero, and its four words differ from one another, so a wrong
  // row or a wrong order of the words would both be noticed.
  rows[17] = {1, 2, 3, 4};
  board_values["operand_table"] = rows;
  // Two different factors, so that a mix-up of reading and writing would show. Both are exact in
  // binary, which keeps the timer counts below whole numbers.
  board_values["timer_scales"] = {{"read", 0.5}, {"write", 4.0}};
  // The starts rise and neither value is 0, as the reader requires. A range reaches up to the
  // start of the next one, so 0x1000 to 0x1FFF belong to the value 7.
  board_values["code_ranges"] = {{{"start", 0x1000}, {"value", 7}}, {{"start", 0x2000}, {"value", 9}}};
  // The three sizes are for the regions 4, 5 and 6, in this order. The made-up files of 8 bytes
  // fit into 0x1000 and 0x40, but not into the size 0 in the middle, which is why the file of
  // region 5 is emptied next.
  board_values["region_sizes"] = {0x1000, 0, 0x40};
  folder.files["board/data5.bin"].clear();  // a region without memory has an empty file
  // Describes the region again after its bytes have changed. Without this call the values would
  // still hold the digest of the old 8 bytes, and the read would fail with a digest error.
  folder.values.Region(5, "board/data5.bin", folder.files["board/data5.bin"]);
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  InstallTitleValues(std::move(*values));
  const board::InputTitleValues& input = board::CurrentInputTitleValues();
  // The file's play mode becomes the board's current mode at the install, not just a value that is
  // kept for later.
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeJoin);
  EXPECT_EQ(input.buttonPresets[0][1].buttonMask, board::kPadY);
  EXPECT_EQ(input.buttonPresets[0][1].actionCode, 10);
  // The decide cue was not edited and still has the standard text, so changing one cue leaves the
  // other alone.
  EXPECT_STREQ(input.cueDecide, test::title_values::kStandardInputValues.cueDecide);
  EXPECT_STREQ(input.cueCursor, "tick");
  const board::MachineTitleValues& machine = board::CurrentMachineTitleValues();
  EXPECT_EQ(machine.settingOptions[0].field, board::SettingField::k11To12);
  EXPECT_EQ(machine.settingOptions[6].field, board::SettingField::k30To31);
  EXPECT_EQ(machine.settingOptions[5].defaultValue, 6);
  EXPECT_STREQ(machine.settingOptions[3].name, test::title_values::kStandardMachineValues.settingOptions[3].name);
  EXPECT_STREQ(machine.emulationTaskName, "arcade");
  // Sets the mode to a known other value first. Without this the 2 that is checked below could be
  // left over from an earlier test and not come from the operation.
  board::BoardStatus().statusMode = 0;
  // Index 0 is the one operation the document lists. Running it returns 2 and also writes 2 into
  // the status block, and both effects are looked at.
  EXPECT_EQ(board::RunBoardOperation(0), 2u);
  EXPECT_EQ(board::BoardStatus().statusMode, 2u);
  // The reset is what brings the configuration record into the status block, so it has to run
  // before the word is looked at. Installing alone is not relied on here.
  board::ResetStatusBlock();
  EXPECT_EQ(board::BoardStatus().configWord, 0x0A0B0C0Du);
  EXPECT_EQ(board::GetOperandTableEntry(17), (board::OperandTableEntry{1, 2, 3, 4}));
  EXPECT_EQ(board::GetRegionDescriptor(4).size, 0x1000u);
  EXPECT_EQ(board::GetRegionDescriptor(5).size, 0u);
  EXPECT_EQ(board::GetRegionDescriptor(6).size, 0x40u);
  EXPECT_EQ(board::GetRegionDescriptor(3).size, board::kRegionDescriptors[3].size);  // the window's
  uint32_t offset = 0;
  // 0x1804 lies between the starts 0x1000 and 0x2000, so the first range is found and its value 7
  // returned. The offset is the distance from that start: 0x1804 - 0x1000 = 0x804.
  EXPECT_EQ(board::FindCodeRangeEntry(0x1804, &offset), 7u);
  EXPECT_EQ(offset, 0x804u);
  // A timer started with 10 counts 40 instructions and reads back at half its units.
  board::MainCpuState& cpu = board::MainCpu();
  const uint32_t start = 10;
  board::WriteTimerRegisters(cpu, 0xF00000, &start, 4);
  // The write factor applies when the timer is set: 10 x 4.0 = 40. The countdown is kept in
  // instructions, not in the units that were written.
  EXPECT_EQ(cpu.timers[0].TimerCountdown, 40);
  uint32_t read = 0;
  board::ReadTimerRegisters(cpu, 0xF00000, &read, 4);
  // The read factor applies to the countdown: 40 x 0.5 = 20. With two different factors a timer
  // does not read back the 10 that was written, although nothing has run in between.
  EXPECT_EQ(read, 20u);
  ClearTitleValues();
  EXPECT_EQ(board::CurrentInputTitleValues().cueCursor, nullptr);
  // The play mode falls back with the values, so a mode taken from one title does not stay behind
  // for the next.
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  EXPECT_STREQ(board::CurrentMachineTitleValues().emulationTaskName, "");
  EXPECT_EQ(board::RunBoardOperation(0), 0u);
  // The status block has to be reset once more, because it is the reset that fetches the record.
  // After the clear it finds none and the pointer becomes null.
  board::ResetStatusBlock();
  EXPECT_EQ(board::BoardStatus().configRecord, nullptr);
  EXPECT_EQ(board::GetOperandTableEntry(17), (board::OperandTableEntry{17, 0, 0, 0}));
  // The same address that was found above now gives 0, the answer for no range. That is also why a
  // range in the file cannot have the value 0: it could not be told from a miss.
  EXPECT_EQ(board::FindCodeRangeEntry(0x1804, &offset), 0u);
  // Without a title the sizes of the regions are those of the fixed descriptors again, not 0.
  EXPECT_EQ(board::GetRegionDescriptor(4).size, board::kRegionDescriptors[4].size);
  board::WriteTimerRegisters(cpu, 0xF00000, &start, 4);
  // Both factors are back at 1, so the 10 is stored as it is. The same write gave 40 before the
  // clear.
  EXPECT_EQ(cpu.timers[0].TimerCountdown, 10);
  // The write just above came after ClearTitleValues and left a countdown of 10 in the main CPU,
  // so its state is cleared here; the devices follow on the next line.
  board::ClearMainCpuState(cpu);
  test::board::ClearDevices();
}

// The game side's and the display's values reach the Live layer, the screens, the flow and the
// display (the display options' two copies take their start-up words); the flow's colours may
// be left out (black), and clearing takes every record back to its empty form.
TEST(TitleValuesTest, GameValuesAreInstalledAndTheFlowsColoursMayBeLeftOut) {
  {
    Folder folder;
    // Erases the whole group; the two colours then read as the word 0. The group is the only one
    // of the game's records that this test leaves out entirely.
    folder.values.document().erase("flow");
    auto values = ReadTitleValues(folder.Reader());
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->flow.bootBackgroundColour, 0u);
    EXPECT_EQ(values->flow.playBackgroundColour, 0u);
  }
  {
    // Without the network exit a failed network start-up does not end the program.
    Folder folder;
    // Takes out one key of a required group. The flag must come out as false, so a title has to
    // ask for the exit in so many words.
    folder.values.document()["live"].erase("exit_on_network_failure");
    auto values = ReadTitleValues(folder.Reader());
    ASSERT_TRUE(values) << values.error();
    EXPECT_FALSE(values->live.exitOnNetworkFailure);
  }
  // The third part installs. It changes one or two values in several groups at once and leaves the
  // rest alone, so the checks can tell an edited value from a standard one in the same group.
  Folder folder;
  nlohmann::json& doc = folder.values.document();
  doc["save_data"]["content_name"] = "OTHERTITLE";
  doc["live"]["exit_on_network_failure"] = true;
  doc["menus"]["action_codes"][0] = 42;
  doc["flow"]["boot_background_colour"] = 0x102030FF;
  doc["layout"]["window"]["default_y"] = -12.5;
  doc["menus"]["winner_label"] = "VICTORY";
  doc["overlay"]["alpha_threshold"] = 12;
  // 0.1 has no exact binary form, which is why it was chosen. A detour through a single would give
  // about 0.1000000015, and the exact comparison below would fail.
  doc["scene"]["frame_offset"] = 0.1;  // kept as a double
  // Word 10 of the 18 is the one that FillTarget() returns, which is how the two copies are
  // checked below.
  doc["display"]["display_options"][10] = 1;
  doc["display"]["tile_layers"]["colour_word"] = 0x80808080u;
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  InstallTitleValues(std::move(*values));
  EXPECT_EQ(live::CurrentLiveTitleValues().saveContentName, "OTHERTITLE");
  EXPECT_TRUE(live::CurrentLiveTitleValues().exitOnNetworkFailure);
  EXPECT_EQ(live::CurrentLiveTitleValues().saveFilePath, test::title_values::StandardLiveValues().saveFilePath);
  EXPECT_EQ(live::CurrentLiveTitleValues().volumeStep, test::title_values::StandardLiveValues().volumeStep);
  EXPECT_EQ(frontend::CurrentScreenTitleValues().actionCodes[0], 42);
  EXPECT_EQ(frontend::CurrentScreenTitleValues().singlePlayLastValues,
            test::title_values::kStandardScreenValues.singlePlayLastValues);
  // Every layout number reaches the screens as the standard file gives it.
  EXPECT_TRUE(frontend::CurrentScreenLayout() == test::title_values::kStandardScreenValues.layout);
  EXPECT_EQ(frontend::CurrentWidgetTitleValues().windowDefaultY, -12.5f);
  EXPECT_STREQ(frontend::CurrentScreenTitleValues().winnerLabel, "VICTORY");
  EXPECT_STREQ(frontend::CurrentScreenTitleValues().loserLabel, test::title_values::kStandardScreenValues.loserLabel);
  EXPECT_EQ(frontend::CurrentOverlayTitleValues().alphaThreshold, 12.0f);
  EXPECT_EQ(frontend::CurrentOverlayTitleValues().angleThreshold, test::title_values::kStandardOverlayValues.angleThreshold);
  EXPECT_EQ(frontend::CurrentSceneTitleValues().rateFactor, test::title_values::kStandardSceneValues.rateFactor);
  EXPECT_EQ(frontend::CurrentSceneTitleValues().frameOffset, 0.1);
  EXPECT_EQ(CurrentFlowTitleValues().bootBackgroundColour, 0x102030FFu);
  EXPECT_EQ(display::CurrentDisplayTitleValues().lightLimit, test::title_values::StandardDisplayValues().lightLimit);
  EXPECT_EQ(display::CurrentDisplayTitleValues().cameraReferenceAngle,
            test::title_values::StandardDisplayValues().cameraReferenceAngle);
  // The live options and the saved ones are separate copies, and the install has to fill both. If
  // it set one alone, copying the other over it later would lose the start-up word.
  EXPECT_EQ(display::LiveDisplayOptions().FillTarget(), 1);
  EXPECT_EQ(display::SavedDisplayOptions().FillTarget(), 1);
  const display::DisplayTitleValues& standard = test::title_values::StandardDisplayValues();
  EXPECT_EQ(display::CurrentDisplayTitleValues().pageTexelScale, standard.pageTexelScale);
  EXPECT_EQ(display::CurrentDisplayTitleValues().pageWrapPeriod, standard.pageWrapPeriod);
  EXPECT_EQ(display::CurrentDisplayTitleValues().pageGrids[2].rowBase, standard.pageGrids[2].rowBase);
  // The value has its highest bit set, so it shows that the colour is carried as an unsigned word
  // and is not spoilt by a sign on the way.
  EXPECT_EQ(display::CurrentDisplayTitleValues().layerQuadColourWord, 0x80808080u);
  ClearTitleValues();
  EXPECT_EQ(display::CurrentDisplayTitleValues().lightLimit, 0.0f);
  EXPECT_EQ(display::CurrentDisplayTitleValues().pageHigh, 0.0f);
  // The live options have to be reset as well. They are a copy, so emptying the title's record
  // would not change them by itself.
  EXPECT_EQ(display::LiveDisplayOptions().FillTarget(), 0);
  EXPECT_TRUE(live::CurrentLiveTitleValues().saveContentName.empty());
  EXPECT_EQ(frontend::CurrentScreenTitleValues().actionCodes[0], 0);
  EXPECT_EQ(frontend::CurrentScreenLayout().topMenuListTextHeight, 0.0f);
  // A cleared label is a null pointer, not an empty text, and so it is compared with nullptr. The
  // data files' names behave differently and become "" when cleared; code that uses the labels
  // without a title has to expect null.
  EXPECT_EQ(frontend::CurrentScreenTitleValues().winnerLabel, nullptr);
  EXPECT_EQ(frontend::CurrentOverlayTitleValues().alphaThreshold, 0.0f);
  EXPECT_EQ(frontend::CurrentSceneTitleValues().rateFactor, 0.0f);
  EXPECT_EQ(CurrentFlowTitleValues().bootBackgroundColour, 0u);
}

// The online layer's values reach it as the file gives them, and clearing takes them back.
TEST(TitleValuesTest, NetValuesAreInstalledAndClearTakesThemBack) {
  {
    Folder folder;
    auto values = ReadTitleValues(folder.Reader());
    ASSERT_TRUE(values) << values.error();
    // The record read from the untouched file is compared as a whole with the standard one.
    // Nothing is installed in this block, so it has nothing to clear.
    EXPECT_TRUE(values->net == test::title_values::StandardNetValues());
  }
  Folder folder;
  nlohmann::json& doc = folder.values.document();
  doc["net"]["delay"]["far_base_frames"] = 3.5;
  // Four different bytes, so that a change in their order would be noticed. The list has to hold
  // four, as the case with three bytes shows.
  doc["net"]["notice_overlay"]["colour"] = {10, 20, 30, 40};
  doc["net"]["labels"]["first_status"] = "READY";
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  InstallTitleValues(std::move(*values));
  const net::NetTitleValues& net = net::CurrentNetTitleValues();
  EXPECT_EQ(net.delayFarBaseFrames, 3.5f);
  // The number beside the edited one in the same group still has its standard value, so the edit
  // has not replaced the group.
  EXPECT_EQ(net.delayFramesPerMs, test::title_values::StandardNetValues().delayFramesPerMs);
  EXPECT_EQ(net.noticeColour, (std::array<uint8_t, 4>{10, 20, 30, 40}));
  EXPECT_EQ(net.firstStatusLabel, "READY");
  EXPECT_EQ(net.secondStatusLabel, test::title_values::StandardNetValues().secondStatusLabel);
  ClearTitleValues();
  // Asks for the current record again and compares it with a default-made one, so all its fields
  // have to return to their first state, not just the three that were edited.
  EXPECT_TRUE(net::CurrentNetTitleValues() == net::NetTitleValues{});
}

// Goes straight to ParseTitleValues, without a folder, so no region file plays a part in the
// refusals.
TEST(TitleValuesTest, TextsThatAreNoValuesFileAreRefused) {
  // The texts fail at different steps: nothing at all, an object that is not closed, words that
  // are no JSON, JSON whose top is a list or a text, and an object with the right format number
  // that lacks the other groups.
  for (std::string_view text : {"", "{", "not json", "[1, 2]", "{\"format\": 1}", "\"text\""}) {
    auto values = ParseTitleValues(text);
    // An expectation, so the remaining texts are still tried when one of them is accepted. The
    // text is printed to tell them apart.
    EXPECT_FALSE(values) << text;
  }
  EXPECT_FALSE(ParseTitleValues(std::string(kTitleValuesMaxBytes + 1, ' ')));
}

// Installing hands the tables to the board; clearing leaves no hook table and no commands.
TEST(TitleValuesTest, InstallSetsTheAreasTablesAndClearTakesThemBack) {
  Folder folder;
  // Lays the hook sites out anew from 0x4000 on. They stand 8 apart, so entry 1 is at 0x4000 + 8 =
  // 0x4008, the value checked after the install.
  folder.values.HookSites(0x4000);
  folder.values.VideoMode(12, 1440, 900, 0);
  // 512 is a power of two between 4 and 4096, as the reader demands of an alignment. It is looked
  // at again through DefaultHeapAlignment, to show that the file's heaps reach the memory manager.
  folder.values.document()["core"]["heaps"][2]["alignment"] = 512;
  // Has to run before the install, since heaps that an earlier part of the process had built would
  // otherwise stand in the way of the file's.
  memory::ResetMemoryManager();  // nothing built: the install gives the heaps
  auto values = ReadTitleValues(folder.Reader());
  ASSERT_TRUE(values) << values.error();
  InstallTitleValues(std::move(*values));
  EXPECT_EQ(board::GetHookCount(), board::kHookCount);
  EXPECT_EQ(board::GetHookEntry(1).site, 0x4008u);
  // Compares the address of the handler function itself: the name in the file has become a pointer
  // in the table, at the number of the command.
  EXPECT_EQ(board::TitleCoproCommandTable()[test::copro::kCoproAddCommand].handler, &board::CoproAdd);
  EXPECT_STREQ(board::GetRegionDescriptor(2).name, "board/data2.bin");
  // An assertion, because the next line reads the first entry. The standard file holds this one
  // command.
  ASSERT_EQ(sound::CurrentSoundValues().command_table.size(), 1u);
  EXPECT_STREQ(sound::CurrentSoundValues().command_table[0].cue, test::title_values::kStartCueName);
  EXPECT_EQ(render::CurrentRenderTitleValues().videoModes[12], (render::VideoModeEntry{1440, 900, 0}));
  EXPECT_EQ(render::CurrentRenderTitleValues().builtinShaderSources[1], "zqr_copy_ps");
  EXPECT_STREQ(sound::CurrentSoundValues().config_file, "sound/zqr_vexo.acf");
  EXPECT_STREQ(sound::CurrentSoundValues().sound_data, "sound/zqr_vexo.acb");
  const sound::SoundTitleValues& standard = test::archive::StandardSoundValues();
  const sound::SoundTitleValues& installed = sound::CurrentSoundValues();
  EXPECT_EQ(installed.kit_float_a, standard.kit_float_a);
  EXPECT_EQ(installed.kit_float_b, standard.kit_float_b);
  EXPECT_STREQ(installed.mixer_setting, standard.mixer_setting);
  EXPECT_STREQ(installed.cue_sheet_extension, standard.cue_sheet_extension);
  EXPECT_STREQ(installed.stream_data_suffix, standard.stream_data_suffix);
  EXPECT_STREQ(installed.file_marker, standard.file_marker);
  EXPECT_STREQ(installed.path_separator, standard.path_separator);
  EXPECT_EQ(installed.audibility_threshold, standard.audibility_threshold);
  // EXPECT_STREQ takes null pointers too: two of them are equal, and a null differs from a text,
  // even from an empty one. Entries without a cue can therefore be compared in the same loop as
  // the named ones.
  for (size_t i = 0; i < sound::kStopCodeCues; ++i) EXPECT_STREQ(installed.stop_code_cues[i], standard.stop_code_cues[i]);
  EXPECT_STREQ(installed.music_task_name, standard.music_task_name);
  EXPECT_STREQ(files::CurrentDataFileNames().messageArchive, test::archive::StandardDataFileNames().messageArchive);
  EXPECT_EQ(memory::CurrentCoreTitleValues().bootTaskName, test::title_values::StandardCoreTitleValues().bootTaskName);
  EXPECT_EQ(memory::DefaultHeapAlignment(5), 512u);  // the gpu heap's, from the file
  // While a title is installed there is a record to ask for; after the clear the same call gives
  // null. This pair is how other code can tell the two states apart.
  ASSERT_NE(InstalledTitleValues(), nullptr);
  ClearTitleValues();
  EXPECT_STREQ(files::CurrentDataFileNames().fontMember, "");
  EXPECT_TRUE(memory::CurrentCoreTitleValues().optionTexts[0].empty());
  EXPECT_TRUE(render::CurrentRenderTitleValues().shaderEntryPoint.empty());
  // The mode that was changed above reads as zero after the clear, although 0 is refused as a
  // width in a file. A width of 0 therefore means that no title is installed.
  EXPECT_EQ(render::CurrentRenderTitleValues().videoModes[12].width, 0u);
  EXPECT_TRUE(sound::CurrentSoundValues().command_table.empty());
  EXPECT_STREQ(sound::CurrentSoundValues().sound_data, "");
  EXPECT_STREQ(sound::CurrentSoundValues().music_task_name, "");
  // The count itself goes to 0, so a walk over the hooks ends before its first row and does not
  // meet emptied ones.
  EXPECT_EQ(board::GetHookCount(), 0u);
  EXPECT_EQ(board::TitleCoproCommandTable()[test::copro::kCoproAddCommand].handler, nullptr);
  EXPECT_EQ(InstalledTitleValues(), nullptr);
}

}  // namespace
}  // namespace title::core
