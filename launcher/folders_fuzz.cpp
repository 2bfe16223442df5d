// The launcher's readers of the player's folders on arbitrary bytes: the mods folder scan over
// sub-folders whose names and mod.json files come from the input (made in a scratch folder),
// the title folder's inspection, case-blind lookup and copy over a tree whose files come from
// the input, and the trimming of a typed folder path. A scan lists every sub-folder once, by its
// path inside the mods folder; a trimmed path is a piece of the text that trims to itself; a
// title folder is valid when it or its _unpacked folder holds default.xex and counts the files
// below it; a copy holds the files and bytes of its source.
//
// Input: pieces separated by \x02; "name\x01manifest" makes a mod folder (up to four), with
// mod.json when the \x01 is there; "path\x03content" makes a file of the title folder (parents
// made; up to sixteen).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "launcher/mods.h"
#include "launcher/title_folder.h"
#include "testing/launcher/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() {
  static const test::launcher::FuzzScratchFolder root("zqr_folders_fuzz");
  return root.path();
}

// A folder name from the input: the bytes up to the first separator, without '/' and NUL.
std::string FolderName(std::string_view piece, size_t index) {
  std::string name;
  for (char c : piece.substr(0, 40)) {
    if (c != '/' && c != '\0') name += c;
  }
  if (name.empty() || name == "." || name == "..") name = "mod" + std::to_string(index);
  return name;
}

// A path of the title folder from the input: its names without NUL, ".", ".." and empty ones.
fs::path TitlePath(std::string_view text) {
  fs::path out;
  size_t depth = 0;
  for (size_t at = 0; at <= text.size() && depth < 6;) {
    size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    std::string name;
    for (char c : text.substr(at, std::min<size_t>(end - at, 40))) {
      if (c != '\0') name += c;
    }
    at = end + 1;
    if (name.empty() || name == "." || name == "..") continue;
    out /= name;
    ++depth;
  }
  return out;
}

uint64_t CountFiles(const fs::path& folder) {
  uint64_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string trimmed = launcher::TrimUnicodeWhiteSpace(text);
  if (text.find(trimmed) == std::string_view::npos) __builtin_trap();
  if (launcher::TrimUnicodeWhiteSpace(trimmed) != trimmed) __builtin_trap();

  // Up to four mods and sixteen title files.
  const fs::path mods = Scratch() / "mods";
  const fs::path title = Scratch() / "title";
  const fs::path copy = Scratch() / "copy";
  std::error_code ec;
  for (const fs::path& p : {mods, title, copy}) fs::remove_all(p, ec);
  fs::create_directories(mods);
  fs::create_directories(title);
  size_t made = 0, files = 0, at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\x02', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(at, end - at);
    at = end + 1;
    if (const size_t file_split = piece.find('\x03'); file_split != std::string_view::npos) {
      const fs::path rel = TitlePath(piece.substr(0, file_split));
      if (rel.empty() || files == 16) continue;
      fs::create_directories((title / rel).parent_path(), ec);
      std::ofstream out(title / rel, std::ios::binary);
      if (out) ++files;
      out << piece.substr(file_split + 1);
      continue;
    }
    if (made == 4) continue;
    const size_t split = piece.find('\x01');
    const std::string name = FolderName(piece.substr(0, split), made);
    const fs::path folder = mods / name;
    if (fs::create_directory(folder, ec) && !ec) {
      ++made;
      if (split != std::string_view::npos) {
        std::ofstream(folder / "mod.json", std::ios::binary) << piece.substr(split + 1);
      }
    }
  }
  // A plain file beside them is not a mod.
  std::ofstream(mods / "notes.txt") << "x";
  const auto listed = launcher::ScanModFolders(mods);
  if (listed.size() != made) __builtin_trap();
  for (const auto& m : listed) {
    if (m.path.empty() || fs::path(m.path).parent_path() != mods) __builtin_trap();
  }

  const launcher::ValidationResult checked = launcher::InspectGameDataDir(title.native());
  const bool has_image = launcher::IsRegularFile(title / launcher::kTitleImageName) ||
                         launcher::IsRegularFile(title / launcher::kUnpackedName / launcher::kTitleImageName);
  if (checked.valid != has_image || checked.message.empty()) __builtin_trap();
  if (checked.valid) {
    const fs::path resolved = checked.resolvedPath;
    if (resolved != title && resolved != title / launcher::kUnpackedName) __builtin_trap();
    if (checked.fileCount != CountFiles(resolved) || checked.fileCount == 0) __builtin_trap();
  }
  if (auto found = launcher::FindFileIgnoringCase(title, launcher::kTitleValuesName)) {
    std::string name = found->filename().native();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (found->parent_path() != title || !launcher::IsRegularFile(*found) || name != launcher::kTitleValuesName) {
      __builtin_trap();
    }
  }
  const auto copied = launcher::CopyFolderTree(title, copy);
  if (!copied) __builtin_trap();  // files and folders only: always copied
  const launcher::FolderStats source = launcher::MeasureFolder(title), target = launcher::MeasureFolder(copy);
  if (copied->files != source.files || copied->bytes != source.bytes || target.files != source.files ||
      target.bytes != source.bytes) {
    __builtin_trap();
  }
  return 0;
}
