// Parses any bytes as an archive image and extracts every entry it accepts.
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
    uint32_t n = GetArchiveEntryDeliveredSize(&dir, i);
    if (n > (1u << 16)) continue;  // keep each run small and fast
    out.assign(n ? n : 1, 0);
    ExtractArchiveEntry(&dir, out.data(), i);
    GetArchiveEntryData(&dir, i);
  }
  ResetFileList(&dir);
  return 0;
}
