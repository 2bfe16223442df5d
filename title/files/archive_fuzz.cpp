// Parses any bytes as an archive image, looks every entry it accepts up by name and extracts it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "title/files/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::files;
  ArchiveDirectory dir;
  InitFileList(&dir);
  if (!ParseArchiveImage(&dir, rex::ByteView(data, size))) return 0;
  std::vector<uint8_t> out;
  for (int32_t i = 0; i < GetArchiveEntryCount(&dir); ++i) {
    // The search finds the entry itself or an earlier one of the same name.
    const int32_t found = FindArchiveEntry(&dir, dir.entries[static_cast<size_t>(i)].name);
    if (found < 0 || found > i) __builtin_trap();
    uint32_t n = GetArchiveEntryDeliveredSize(&dir, i);
    if (n > (1u << 16)) continue;  // keep each run small and fast
    out.assign(n ? n : 1, 0);
    ExtractArchiveEntry(&dir, out.data(), i);
    GetArchiveEntryData(&dir, i);
  }
  ResetFileList(&dir);
  return 0;
}
