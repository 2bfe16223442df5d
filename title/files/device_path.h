// File names and device paths. The title names its data files relatively ("data/x.bin");
// a name becomes a device path under the first file root where the file exists (the last
// root taken unchecked), unless the embedded archive holds it. Slashes become backslashes
// only when a path goes to the platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace title::files {

struct FileInfo {
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint64_t creationTime = 0;
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
};

const char* GetFileRoot(int32_t index);
// False for a null name, and for a name that could leave the title folder (absolute, naming
// a device, or holding a ".." component); `out` is then unchanged.
bool BuildDevicePath(std::string* out, const char* name);
int32_t QueryFileByPath(const char* path, FileInfo* out);
// Every slash replaced by a backslash.
std::string ToPlatformPath(std::string_view path);
// Whether a data-file name stays inside the title folder.
bool IsContainedFileName(std::string_view name);

}  // namespace title::files
