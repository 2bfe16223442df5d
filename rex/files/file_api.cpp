/*
 * Holds the per-thread error code, the choice of the current file API and the parsing of device
 * paths. With no API installed, callers get a PosixFileApi built on the first such call. An
 * installed object is not owned here and must outlive its use.
 */
#include "rex/files/file_api.h"

#include <atomic>
#include <cctype>

#include <fmt/format.h>

#include "rex/files/posix_file_api.h"

namespace rex::files {
namespace {

thread_local uint32_t t_last_error = kErrorSuccess;
std::atomic<FileApi*> g_api{nullptr};

FileApi& DefaultApi() {
  static PosixFileApi api;
  return api;
}

}  // namespace

uint32_t FileApi::GetLastErrorCode() { return t_last_error; }
void FileApi::SetLastErrorCode(uint32_t code) { t_last_error = code; }

std::string DescribeOpenError(uint32_t code) {
  switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound: return "there is no such file";
    case kErrorAccessDenied: return "access is denied";
    case kErrorIsFolder: return "is a folder, not a file";
    case kErrorIsFifo: return "is a FIFO, not a regular file";
    case kErrorIsDevice: return "is a device, not a regular file";
    case kErrorIsSocket: return "is a socket, not a regular file";
    default: return fmt::format("error {}", code);
  }
}

FileApi& CurrentFileApi() {
  // Pairs with the release half of the exchange below: a thread that sees the new pointer also
  // sees the object as built before it was installed.
  FileApi* api = g_api.load(std::memory_order_acquire);
  return api ? *api : DefaultApi();
}

FileApi* SetCurrentFileApi(FileApi* api) { return g_api.exchange(api, std::memory_order_acq_rel); }

// "GAME:\data\file.bin" gives "game" and the components "data" and "file.bin"; "game:" alone
// succeeds with no components. The outputs are written only on success, and either may be null.
bool SplitDevicePath(std::string_view path, std::string* device,
                     std::vector<std::string>* components) {
  size_t colon = path.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string dev;
  for (char c : path.substr(0, colon)) {
    if (c == '\\' || c == '/') return false;
    dev.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  std::string_view rest = path.substr(colon + 1);
  // Only one leading separator is dropped; a second leaves an empty first part, which is refused
  // below.
  if (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  std::vector<std::string> parts;
  while (!rest.empty()) {
    size_t cut = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, cut);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) {
      return false;
    }
    parts.emplace_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
    if (rest.empty()) return false;  // a trailing separator names no file
  }
  if (device) *device = std::move(dev);
  if (components) *components = std::move(parts);
  return true;
}

}  // namespace rex::files
