// The case-blind resolution of a console path to a host path, over a title folder made once in a
// scratch folder (names in mixed case, nested folders, and names a player's copy may hold:
// spaces, dots, non-ASCII bytes). The input is the path after "game:\", or, when it begins with
// a byte 0, a whole path with its own device. Whatever the path holds ("..", ".", empty
// components, separators of either kind, NUL bytes), a resolved path lies inside the folder and
// names something that exists there; a path to be made names its folder's child.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "rex/files/posix_file_api.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "zqr_host_path_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = fs::path(pattern).string();
    for (const char* dir : {"Data", "Data/Bank", "data2", "Mixed Case/Sub.Folder", "caf\xc3\xa9"}) {
      fs::create_directories(fs::path(root) / dir);
    }
    for (const char* file : {"default.xex", "Data/Bank.def", "Data/Bank/Item01.BIN", "data2/resource.def",
                             "Mixed Case/Sub.Folder/a.b.c", "caf\xc3\xa9/x"}) {
      std::ofstream(fs::path(root) / file) << "x";
    }
    api.MapDevice("game", root);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
  rex::files::PosixFileApi api;
};

bool Inside(const std::string& path, const std::string& root) {
  if (path == root) return true;
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/') return false;
  // No component of what follows the folder walks out of it or names nothing.
  std::string_view rest(path);
  rest.remove_prefix(root.size() + 1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static object, not a leaked one: its destructor runs when the run ends (libFuzzer ends
  // with exit()), and the scratch folder goes with it.
  static Folder folder;
  if (size > 512) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = !text.empty() && text[0] == '\0' ? std::string(text.substr(1)) : "game:\\" + std::string(text);
  const std::string found = folder.api.ResolveHostPath(path);
  if (!found.empty()) {
    struct stat st {};
    if (!Inside(found, folder.root) || lstat(found.c_str(), &st) != 0) __builtin_trap();
  }
  return 0;
}
