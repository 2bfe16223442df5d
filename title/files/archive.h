// "FArc" and "FArC" archives: a header, a directory of named entries and the entries' bytes.
//
//   0  magic "FArc" (stored entries) or "FArC" (one more word per entry: unpackedSize)
//   4  directorySize, counted from offset 8 (the header word and every entry record)
//   8  headerWord, kept but not interpreted
//   12 entry records back to back: name (at most 127 bytes and a NUL), offset, size
//      [, unpackedSize]; big-endian words, not aligned
//
// A compressed entry (unpackedSize not 0) is one gzip stream that inflates to exactly
// unpackedSize bytes. The parser checks every record and word against the image it is
// given and rejects an image that does not hold them.
#pragma once

#include <cstdint>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"

namespace title::files {

inline constexpr uint32_t kArchiveNameCapacity = 128;

struct ArchiveEntry {
  char name[kArchiveNameCapacity];
  uint32_t offset;
  uint32_t size;
  uint32_t unpackedSize;
  const uint8_t* data;  // bytes held elsewhere in memory; null: image + offset
};

struct ArchiveDirectory {
  const uint8_t* image = nullptr;  // not owned
  uint32_t imageSize = 0;          // bytes of `image` that may be read
  char magic[4] = {0, 0, 0, 0};
  uint32_t directorySize = 0;
  uint32_t headerWord = 0;
  std::vector<ArchiveEntry> entries;
};

void InitFileList(ArchiveDirectory* directory);
// Parses the image into the directory: 1 when it is an archive whose directory was read
// whole; 0 for a null image (directory untouched), a wrong magic or a directory that does
// not fit the image (the directory then holds the image with no entries). Errors are logged.
uint32_t ParseArchiveDirectory(ArchiveDirectory* directory, const uint8_t* image,
                               uint32_t image_size);
// The same, with the reason for a rejection.
rex::Result<void> ParseArchiveImage(ArchiveDirectory* directory, rex::ByteView image);
void ClearFileList(ArchiveDirectory* directory);
void ResetFileList(ArchiveDirectory* directory);

uint32_t GetArchiveEntryUnpackedSize(const ArchiveDirectory* directory, int32_t index);
// Copies or inflates the entry into `destination`, which holds its delivered size. 1 on
// success; 0 for a bad index, no source, size 0, bytes outside the image, or a gzip stream
// that fails or does not give exactly unpackedSize bytes.
uint32_t ExtractArchiveEntry(const ArchiveDirectory* directory, uint8_t* destination,
                             int32_t index);

// Read-only accessors: the memory area's lookups (title/memory/memory.h) on the parsed entries,
// which read each record's words where this area's `ArchiveEntry` keeps them; an index out of
// range gives 0 or null.
bool IsArchiveLoaded(const ArchiveDirectory* directory);
int32_t GetArchiveEntryCount(const ArchiveDirectory* directory);
// The lowest index whose name equals name byte for byte; -1 when none or name is null.
int32_t FindArchiveEntry(const ArchiveDirectory* directory, const char* name);
uint32_t GetArchiveEntryOffset(const ArchiveDirectory* directory, int32_t index);
uint32_t GetArchiveEntrySize(const ArchiveDirectory* directory, int32_t index);
// The entry's `data`, else image + offset; null for a bad index or bytes outside the image.
const uint8_t* GetArchiveEntryData(const ArchiveDirectory* directory, int32_t index);
// unpackedSize when not 0, else size.
uint32_t GetArchiveEntryDeliveredSize(const ArchiveDirectory* directory, int32_t index);

}  // namespace title::files
