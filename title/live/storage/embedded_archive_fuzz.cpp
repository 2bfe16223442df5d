// The embedded archive's lookups over arbitrary section bytes: the directory is parsed from the
// bytes as the start-up parses the section, then every lookup runs on names from the directory
// and on fixed ones.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "title/live/live.h"
#include "title/live/storage/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::live;
  // The section as its own allocation, so a read past it is seen.
  std::vector<uint8_t> section(data, data + size);
  StorageState& state = GetStorageState();
  InstallLiveUpperCalls();
  ConstructStorageObjects();
  title::files::ParseArchiveDirectory(&state.embedded_archive, section.empty() ? nullptr : section.data(),
                                      static_cast<uint32_t>(section.size()));
  std::vector<std::string> names = {"", "a", "dir/a.bin", "x:", "\\"};
  for (const title::files::ArchiveEntry& e : state.embedded_archive.entries) names.push_back(std::string("dir/") + e.name);
  std::vector<uint8_t> out(1 << 16);
  for (const std::string& name : names) {
    if (HasEmbeddedFile(name.c_str())) {
      const uint32_t file_size = GetEmbeddedFileSize(name.c_str());
      if (file_size <= out.size()) ReadEmbeddedFile(name.c_str(), out.data(), file_size);
      ReadEmbeddedFile(name.c_str(), out.data(), file_size > 0 ? file_size - 1 : 0);
    }
  }
  DestroyStorageObjects();
  return 0;
}
