// The launcher's readers of the player's folders on arbitrary bytes: the mods folder scan over
// sub-folders whose names and mod.json files come from the input (made in a scratch folder),
// and the trimming of a typed folder path. A scan lists every sub-folder once, by its path inside the mods folder; a
// trimmed path is a piece of the text that trims to itself.
#include <unistd.h>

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

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "zqr_folders_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return root;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string trimmed = launcher::TrimUnicodeWhiteSpace(text);
  if (text.find(trimmed) == std::string_view::npos) __builtin_trap();
  if (launcher::TrimUnicodeWhiteSpace(trimmed) != trimmed) __builtin_trap();

  // Up to four mods: "name\x01manifest" pieces separated by \x02.
  const fs::path mods = Scratch() / "mods";
  std::error_code ec;
  fs::remove_all(mods, ec);
  fs::create_directories(mods);
  size_t made = 0, at = 0;
  while (at <= text.size() && made < 4) {
    size_t end = text.find('\x02', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(at, end - at);
    const size_t split = piece.find('\x01');
    const std::string name = FolderName(piece.substr(0, split), made);
    const fs::path folder = mods / name;
    if (fs::create_directory(folder, ec) && !ec) {
      ++made;
      if (split != std::string_view::npos) {
        std::ofstream(folder / "mod.json", std::ios::binary) << piece.substr(split + 1);
      }
    }
    at = end + 1;
  }
  // A plain file beside them is not a mod.
  std::ofstream(mods / "notes.txt") << "x";
  const auto listed = launcher::ScanModFolders(mods);
  if (listed.size() != made) __builtin_trap();
  for (const auto& m : listed) {
    if (m.path.empty() || fs::path(m.path).parent_path() != mods) __builtin_trap();
  }
  return 0;
}
