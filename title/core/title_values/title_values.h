// The title's own values: the data that comes with the player's title image and arcade program
// and that our code cannot know (the hook sites, the coprocessor's command numbering, the
// names of the region files, the sound command table and the menu tracks), read at start from
// the title folder's zqr_title.json.
//
// The file is one JSON object (docs/title_values.md lists every value):
//   "format": 1
//   "regions": seven objects {"file": name in the folder, "sha256": 64 hex digits}, region 0
//       (the program image) first; the digests are of the files the values were made for
//   "hooks": 76 objects {"site": emulated address in the program ROM, "handler": name}
//   "coprocessor": {"commands": [{"number": 0-255, "handler": name, "parameters": count}],
//                   "list_operations": [{"number": 0-63, "operation": name}]}
//   "sound": {"kit_float_a", "kit_float_b", "audibility_threshold": numbers;
//             "mixer_setting", "cue_sheet_extension", "stream_data_suffix", "file_marker",
//             "path_separator", "music_task_name": texts; these required; and, each of them
//             may be left out: "stop_code_cues": 8 cue names or null,
//             "commands": [{"code": command word, "category": 0-4, "cue": name or null}],
//             "menu_tracks": 19 command words, -1 for silence}
//   "video_modes": 16 objects {"width", "height", "flag"}
//   "shaders": {"fixed_function": 6 source texts, "builtin_pair": 2, "entry_point": name}
//   "lighting" (may be left out, as may each of its keys): {"ambient_level", "diffuse_level",
//       "default_cutoff", "angle_factor"}
//   "coprocessor" also holds "constants" (its floats) and may hold "sine_table"; "hook_tables"
//   (the hooks' side, code, ROM-word and mode tables and their float) and "shared_objects"
//   (the render start-up's record count), "input" (the pad vibration values), "files" (the data
//   set's file names): board_values.h
//   "save_data", "storage", "live", "menus", "widgets", "overlay", "scene" and "flow" (the
//   game side's names, texts, tables and the front end's toolkit values): game_values.h; "display" (the display lists' and board display's numbers):
//   display_values.h; "core" (the stopwatch's and frame clock's values, the title's
//   command-line options, the boot sequence's names and layout, the heaps): core_values.h;
//   "layout" (the screens' layout numbers and the windows' default position): layout_values.h;
//   "net" (the online layer's round-trip and delay numbers, the notice overlay's colour and
//   layout, the lobby's and the online screens' layout and fixed labels): net_values.h
// Unknown keys are refused, so a misspelt value is not silently left at its neutral form.
// The sound command table, menu tracks and stop-code cues have one (no command plays a sound,
// every menu track is silent, no cue is stopped), as have the
// lighting defaults (the usual fixed-function ones) and some board-side values (board_values.h),
// and the reader supplies it; nothing else has one, and a missing value is an error.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rex/base/expected.h"
#include "rex/base/sha256.h"
#include "title/board/board_values.h"
#include "title/memory/memory_constants.h"
#include "title/core/flow/flow_values.h"
#include "title/display/display_values.h"
#include "title/frontend/frontend_values.h"
#include "title/live/live_values.h"
#include "title/net/net_values.h"
#include "title/render/render_values.h"
#include "title/sound/sound_constants.h"

namespace title::core {

inline constexpr const char* kTitleValuesFileName = "zqr_title.json";
inline constexpr int kTitleValuesFormat = 1;
// Bounds of what the reader takes: a file larger than this is not a values file.
inline constexpr size_t kTitleValuesMaxBytes = 1 << 20;
// A command pops at most the parameter ring's words.
inline constexpr int32_t kMaxCoproParameterCount = 256;
// The regions whose sizes the file gives: the last three (4, 5 and 6); the program ROM and the
// three windowed regions have theirs fixed.
inline constexpr uint32_t kSizedRegions = 3;
inline constexpr uint32_t kFirstSizedRegion = board::kRegionCount - kSizedRegions;

struct TitleRegionFile {
  std::string file;
  rex::Sha256Digest sha256{};
};

struct TitleValues {
  std::array<TitleRegionFile, board::kRegionCount> regions;
  board::HookTable hooks{};
  board::CoproCommandTable coproCommands{};
  board::CoproListOperationTable coproListOperations{};
  // The sound command table, sorted by code (ascending, unsigned), and the menu track codes.
  struct SoundCommand {
    uint32_t code = 0;
    int32_t category = 0;
    std::optional<std::string> cue;  // none: the command plays no sound
  };
  std::vector<SoundCommand> soundCommands;
  std::array<int32_t, sound::kMenuTrackSlots> menuTracks = sound::kSilentMenuTracks;
  // The sound manager's other values: the kit's two set-up floats, the mixer setting, the path
  // texts, the audibility threshold, the stop codes' cues (none: the code stops nothing) and
  // the music screen's task name.
  struct SoundOwn {
    float kitFloatA = 0.0f, kitFloatB = 0.0f;
    std::string mixerSetting;
    std::string cueSheetExtension, streamDataSuffix, fileMarker, pathSeparator;
    float audibilityThreshold = 0.0f;
    std::array<std::optional<std::string>, sound::kStopCodeCues> stopCodeCues;
    std::string musicTaskName;
  };
  SoundOwn soundOwn;
  // The render layer's: the video-mode table, the built-in shaders' sources and the lighting
  // defaults.
  render::RenderTitleValues render;

  // board-side tables
  board::CoproConstants coproConstants{};
  // The title's sine table; null: the table built by the rule.
  std::shared_ptr<const std::array<float, 65536>> sineTable;
  board::HookDataTables hookTables{};
  // How many records the render start-up's bookkeeping initialises for kind 0 (0 or 1).
  uint32_t sharedObjectKind0Records = 0;
  // The pad reader's vibration values (a reset slot's strength, the speed factor).
  board::PadVibrationValues padVibration{};
  // The data set's file names (title/files/files_constants.h).
  struct DataFiles {
    std::string definitions, bankDefinitions;
    std::string groupFolderPrefix, groupRecordMember, groupImageMember;
    std::string bankFolderPrefix, bankMember;
    std::string soundConfiguration, soundData;  // the sound manager's two files
    std::string fontArchivePrefix, fontArchiveName, fontMember;  // the front end's font file
    std::string messageArchive;                                  // and its message files,
    std::string messageMemberBase, messageSuffixJapanese, messageSuffixOther, messageExtension;  // named so
  };
  DataFiles dataFiles;
  // The arcade board's own (arcade_values.h): the button presets, the play mode before the first
  // game and the interface cues; the setting options and the emulation task's name; the
  // operation table, the configuration record, the operand table, the timer scales, the
  // code-range table and the sizes of regions 4-6. The
  // records' texts are the strings beside them, pointed to at install.
  struct Arcade {
    board::InputTitleValues input{};
    std::array<std::string, 3> cues;  // decide, cancel, cursor
    board::MachineTitleValues machine{};
    std::array<std::string, board::kSettingOptionCount> optionNames;
    std::string emulationTaskName;
    std::vector<board::BoardOperation> operations;
    std::vector<uint8_t> configRecord;
    board::OperandTable operandTable{};
    float timerReadScale = board::kTimerReadScale;
    float timerWriteScale = board::kTimerWriteScale;
    std::vector<board::CodeRange> codeRanges;  // the diagnostic frame walk's table
    std::array<uint32_t, kSizedRegions> regionSizes{};  // regions 4, 5 and 6
  };
  Arcade arcade;

  // game-side values (game_values.h): the Live layer's names, texts and steps, the menu
  // screens' tables and the game flow's colours.
  live::LiveTitleValues live;
  frontend::ScreenTitleValues screens;
  // The post-match menu's result labels, winner then loser; the installed screens' record
  // points to them.
  std::array<std::string, 2> resultLabels;
  frontend::WidgetTitleValues widgets;
  // The 2D screen layer's thresholds and the scene toolkit's clock and frame values.
  frontend::OverlayTitleValues overlay;
  frontend::SceneTitleValues scene;
  FlowTitleValues flow;
  // The display lists' and the board display's numbers (display_values.h).
  display::DisplayTitleValues display;
  // The application core's: the clocks, the options, the boot sequence and the heaps.
  memory::CoreTitleValues core;
  // The online layer's (net_values.h).
  net::NetTitleValues net;
};

// Parses and checks the file's text; the error names the first fault ("hooks[3].site: ...").
rex::expected<TitleValues, std::string> ParseTitleValues(std::string_view text);

// Reads a file of the title folder by its name there (matched without regard to case), when it
// is a regular file of at most `limit` bytes; otherwise the error of rex::ReadRegularFile
// (rex/base/file_read.h): kNotFound when the folder has no such file, kInvalidArgument when it
// holds more, any other kind with its reason as the message.
using TitleFolderReader =
    std::function<rex::Result<std::vector<uint8_t>>(std::string_view name, size_t limit)>;

// Reads zqr_title.json and checks every region file against its digest. The error is one
// sentence naming the file and the first fault.
rex::expected<TitleValues, std::string> ReadTitleValues(const TitleFolderReader& read);

// Hands the values to the areas (the hook table, the coprocessor's tables, the region file
// names, the sound manager's command table and menu tracks over its other values, the render
// layer's values, the online layer's values); they stay
// in use until the next install or ClearTitleValues.
void InstallTitleValues(TitleValues values);
// The installed values, or null.
const TitleValues* InstalledTitleValues();
// Back to no values (tests).
void ClearTitleValues();

}  // namespace title::core
