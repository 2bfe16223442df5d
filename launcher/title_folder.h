// The player's title folder: validation, import into the launcher's storage, deletion,
// and the tree walks behind them. Everything here is blocking; the command layer runs it
// as background jobs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "launcher/fs_util.h"
#include "launcher/records.h"

namespace launcher {

inline constexpr const char* kTitleImageName = "default.xex";
inline constexpr const char* kUnpackedName = "_unpacked";
// Where an import copies to before the copy is swapped into place; a leftover one that cannot
// be removed is set aside as "_unpacked_staging.N".
inline constexpr const char* kStagingName = "_unpacked_staging";
// Where an import keeps the previous copy until the new one is in place.
inline constexpr const char* kPreviousName = "_unpacked_previous";
// The title's values file, which the game program reads beside the title image.
inline constexpr const char* kTitleValuesName = "zqr_title.json";

inline constexpr const char* kEmptyPathMessage = "No game data folder configured.";
inline constexpr const char* kNotFoundMessage =
    "default.xex was not found in the selected folder or its _unpacked subfolder.";

// Removes characters with the Unicode White_Space property from both ends.
std::string TrimUnicodeWhiteSpace(std::string_view text);

// "1 file", "2 files": the count as the folder messages show it.
std::string FileCountText(uint64_t count);

// The *empty path* result.
ValidationResult EmptyPathResult();

// The folder that holds default.xex: F itself, else F/_unpacked, else nothing.
std::optional<fs::path> ResolveGameDataDir(const fs::path& folder);

// Regular files and their bytes below `folder`; never fails.
FolderStats MeasureFolder(const fs::path& folder);

// Copies regular files (holes kept) and folders from `source` into `destination`, depth
// first, at most 256 folders deep. A link, FIFO, socket or device, or a folder deeper than
// that, refuses the copy: what is not copied is never left out quietly.
Outcome<FolderStats> CopyFolderTree(const fs::path& source, const fs::path& destination);

// The job behind CheckGameDataDir, given the already trimmed path.
ValidationResult InspectGameDataDir(std::string_view path);

// The regular file of `folder` (not a link) whose name is `name` without regard to case.
std::optional<fs::path> FindFileIgnoringCase(const fs::path& folder, std::string_view name);

// The job of import_game_dir: copy `source` into a staging folder beside `target`, then
// swap it into place. It ends with a copy at `target` that holds default.xex, or with the
// copy already there untouched and no staging folder left. When `source` is the _unpacked
// folder of the player's selection and holds no zqr_title.json, the one beside it in the
// selection is copied in as well, so the copy keeps the title's values. Leftovers of earlier
// imports go first; one that cannot be removed is set aside and never blocks the import.
Outcome<FolderStats> ReplaceStoredGameData(const fs::path& source, const fs::path& target,
                                           const fs::path& storage);

// The job of delete_game_data: removes `target` and the import's leftovers beside it (the
// staging folder, the previous copy and the folders set aside).
Status RemoveStoredGameData(const fs::path& target);

// Whether two paths name the same place by their components (no file-system access).
bool SameLexicalPath(const fs::path& a, const fs::path& b);

// The job of clear_shader_cache: empties cache, shadercache and vk_cache under the
// storage folder and, when given, beside the game program.
CacheClearResult ClearShaderCacheDirs(const fs::path& storage,
                                      const std::optional<fs::path>& program_folder);

}  // namespace launcher
