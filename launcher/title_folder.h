// The player's title folder: validation, import into the launcher's storage, deletion,
// and the tree walks behind them. Everything here is blocking; the command layer runs it
// as background jobs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The answer to an import or deletion while another launcher process (a second window, or the
// command-line tool) is importing or deleting the stored copy in the same storage folder.
inline constexpr const char* kStorageInUseText =
    "Another launcher window or tool is importing or deleting the game files in launcher storage; try again "
    "when it has finished.";

inline constexpr const char* kEmptyPathMessage = "No game data folder configured.";
inline constexpr const char* kNotFoundMessage =
    "default.xex was not found in the selected folder or its _unpacked subfolder.";

// The file an import or a deletion of the stored copy locks in the storage folder.
inline constexpr const char* kStorageLockName = "_storage.lock";
// What stands at the lock file's name when it is not a regular file is set aside under this
// suffix (then ".bad.1", ...), with one line on standard error.
inline constexpr const char* kStorageLockAsideSuffix = ".bad";

// Held by an import or a deletion of the stored copy while it changes the storage folder and
// records the change in the settings: an exclusive flock on the storage folder's lock file,
// which a second launcher process on the same folder cannot take until the first lets it go (or
// ends). The lock file itself stays: removing it would let a third process lock a new file
// while the second still holds the old one.
class StorageLock {
 public:
  // Fails with kStorageInUseText when another process holds the lock, or with the reason the
  // lock file cannot be opened. Anything but a regular file at the lock file's name is first set
  // aside (kStorageLockAsideSuffix). Never waits.
  static Outcome<StorageLock> Take(const fs::path& storage);
  StorageLock(StorageLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StorageLock& operator=(StorageLock&&) = delete;
  ~StorageLock();

 private:
  explicit StorageLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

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
