/*
 * Turns the relative names the title uses into device paths and asks the platform about files.
 * BuildDevicePath tries three places in order: the program's own data device, the embedded
 * archive, then the file roots. Names for the first and the last must pass IsContainedFileName.
 * Paths keep their slashes until QueryFileByPath converts them for the platform call.
 */
#include "title/files/device_path.h"

#include "rex/base/log.h"
#include "rex/files/file_api.h"
#include "title/files/files_constants.h"
#include "title/files/upper_services.h"

namespace title::files {

const char* GetFileRoot(int32_t index) { return index == 0 ? kMainFileRoot : nullptr; }

std::string ToPlatformPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

bool IsContainedFileName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  while (!name.empty()) {
    size_t cut = name.find_first_of("/\\");
    // At the last component cut is npos and substr takes the rest, so "data/.." is refused as
    // well. Whole components are compared, so "a..b" and "..." pass.
    if (name.substr(0, cut) == "..") return false;
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return true;
}

namespace {

// The rest of a name under the program-data prefix ("zqr/x" gives "x"), or nothing.
bool ProgramDataName(std::string_view name, std::string_view* rest) {
  const std::string_view prefix = kProgramDataPrefix;
  // The length test keeps name[prefix.size()] in range; "zqr" alone is therefore an ordinary title
  // name.
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
  const char separator = name[prefix.size()];
  if (separator != '/' && separator != '\\') return false;
  *rest = name.substr(prefix.size() + 1);
  return true;
}

}  // namespace

bool BuildDevicePath(std::string* out, const char* name) {
  if (!name) return false;
  if (std::string_view rest; ProgramDataName(name, &rest)) {
    if (rest.empty() || !IsContainedFileName(rest)) {
      rex::log::Error(rex::log::kFs, "refused the file name \"{}\": it leaves the program's data folder", name);
      return false;
    }
    *out = std::string(kProgramDataRoot) + kFileRootSeparator + std::string(rest);
    return true;
  }
  if (HasEmbeddedFile(name)) {
    *out = name;
    return true;
  }
  if (!IsContainedFileName(name)) {
    rex::log::Error(rex::log::kFs, "refused the file name \"{}\": it leaves the title folder", name);
    return false;
  }
  for (int32_t i = 0;; ++i) {
    const char* root = GetFileRoot(i);
    if (!root) break;
    std::string candidate = std::string(root) + kFileRootSeparator + name;
    // The last root is taken without a query. GetFileRoot(1) is null, so the first candidate
    // already is the last.
    if (!GetFileRoot(i + 1) || QueryFileByPath(candidate.c_str(), nullptr) == 1) {
      *out = std::move(candidate);
      return true;
    }
  }
  return false;
}

int32_t QueryFileByPath(const char* path, FileInfo* out) {
  rex::files::FileApi& api = rex::files::CurrentFileApi();
  rex::files::FindData found;
  rex::files::Handle h = api.FindFirstFileEntry(ToPlatformPath(path), &found);
  if (h == rex::files::kInvalidHandle) return 0;
  // The search served only to fill found, so its handle is closed at once.
  api.CloseObjectHandle(h);
  if (out) {
    out->attributes = found.attributes;
    out->size = (uint64_t{found.size_high} << 32) | found.size_low;
    out->creationTime = found.creation_time;
    out->lastAccessTime = found.last_access_time;
    out->lastWriteTime = found.last_write_time;
  }
  return 1;
}

}  // namespace title::files
