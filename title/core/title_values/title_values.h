// The title's own values: the data that comes with the player's title image and arcade program
// and that our code cannot know (the hook sites, the coprocessor's command numbering, the
// names of the region files), read at start from the title folder's zqr_title.json.
//
// The file is one JSON object (docs/title_values.md lists every value):
//   "format": 1
//   "regions": seven objects {"file": name in the folder, "sha256": 64 hex digits}, region 0
//       (the program image) first; the digests are of the files the values were made for
//   "hooks": 76 objects {"site": emulated address in the program ROM, "handler": name}
//   "coprocessor": {"commands": [{"number": 0-255, "handler": name, "parameters": count}],
//                   "list_operations": [{"number": 0-63, "operation": name}]}
// Unknown keys are refused, so a misspelt value is not silently left at its neutral form.
// Nothing here has a neutral form: a missing value is an error.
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
#include "title/board/copro/copro.h"
#include "title/board/cpu/regions.h"
#include "title/board/hooks/hooks.h"

namespace title::core {

inline constexpr const char* kTitleValuesFileName = "zqr_title.json";
inline constexpr int kTitleValuesFormat = 1;
// Bounds of what the reader takes: a file larger than this is not a values file.
inline constexpr size_t kTitleValuesMaxBytes = 1 << 20;
// A command pops at most the parameter ring's words.
inline constexpr int32_t kMaxCoproParameterCount = 256;

struct TitleRegionFile {
  std::string file;
  rex::Sha256Digest sha256{};
};

struct TitleValues {
  std::array<TitleRegionFile, board::kRegionCount> regions;
  board::HookTable hooks{};
  board::CoproCommandTable coproCommands{};
  board::CoproListOperationTable coproListOperations{};
};

// Parses and checks the file's text; the error names the first fault ("hooks[3].site: ...").
rex::expected<TitleValues, std::string> ParseTitleValues(std::string_view text);

// Reads a file of the title folder by its name there (matched without regard to case);
// nullopt when the folder has no such file.
using TitleFolderReader = std::function<std::optional<std::vector<uint8_t>>(std::string_view name)>;

// Reads zqr_title.json and checks every region file against its digest. The error is one
// sentence naming the file and the first fault.
rex::expected<TitleValues, std::string> ReadTitleValues(const TitleFolderReader& read);

// Hands the values to the areas (the hook table, the coprocessor's tables, the region file
// names); they stay in use until the next install or ClearTitleValues.
void InstallTitleValues(TitleValues values);
// The installed values, or null.
const TitleValues* InstalledTitleValues();
// Back to no values (tests).
void ClearTitleValues();

}  // namespace title::core
