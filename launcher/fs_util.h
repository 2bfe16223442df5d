// File-system helpers shared by the launcher's commands: error texts, lossy path texts,
// tree walks that never follow links.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "launcher/outcome.h"

namespace launcher {

namespace fs = std::filesystem;

// "No such file or directory (os error 2)".
std::string OsErrorText(int err);
std::string ErrorText(const std::error_code& ec);

// Bytes that are not valid UTF-8 become U+FFFD, one per maximal bad sequence.
std::string LossyUtf8(std::string_view bytes);
inline std::string PathText(const fs::path& p) { return LossyUtf8(p.native()); }

// Files and bytes of a tree: regular files only, links never followed or counted,
// byte sums saturating at 2^64-1. Folders that cannot be listed are skipped.
struct FolderStats {
  uint64_t files = 0;
  uint64_t bytes = 0;
};
void AddSaturating(uint64_t& sum, uint64_t add);

// Removes a path and everything below it without following links: the walk holds
// descriptors of the folders it empties, so a folder swapped for a link during the walk
// cannot send it elsewhere. Trees of any depth are removed (folders past the walk's depth
// are moved up into the folder being removed first). A path that is a link is removed as a
// link. A missing path is an error (ENOENT).
std::error_code RemoveTree(const fs::path& path);

// Creates a folder and its missing parents; an existing folder is success.
std::error_code CreateFolderTree(const fs::path& path);

// Whether something exists under the name (links not followed).
bool PathExists(const fs::path& path);
// Whether the path is a folder (links followed).
bool IsFolder(const fs::path& path);
// Whether the path is a regular file (links followed).
bool IsRegularFile(const fs::path& path);

// What stands at a path, by its mode from lstat, as a line names it: "a folder", "a link",
// "a FIFO", "a socket", "a device" or "a file".
std::string_view EntryKindText(mode_t mode);

// Moves what stands at `path` (a link as a link, a folder with all it holds) to the first free
// name of "<path><suffix>", "<path><suffix>.1", ..., "<path><suffix>.99" beside it, never over
// anything. The new path, or nothing when no name is free or the rename fails.
std::optional<fs::path> SetAside(const fs::path& path, std::string_view suffix);

// Reads a whole regular file of at most `limit` bytes. FIFOs, devices and folders fail
// without blocking; so does a larger file.
Outcome<std::string> ReadSmallFile(const fs::path& path, size_t limit);

}  // namespace launcher
