/*
 * Parses an archive image's directory into a vector of entries, then answers lookups by name or
 * index and delivers entry bytes, inflating packed ones. The directory keeps a bare pointer to the
 * image and copies none of its file data, so the image must stay alive for as long as entries are
 * read. Lookups pass the vector to the memory area's functions as an array of fixed-size records,
 * and the accessors by index answer 0 or null when no entry comes back. Offsets and sizes are
 * checked against the image when bytes are asked for, not while parsing.
 */
#include "title/files/archive.h"

#include <cstddef>
#include <cstring>

#include <fmt/format.h>

#include "rex/base/log.h"
#include "title/files/inflate_stream.h"
#include "title/memory/memory.h"

namespace title::files {
namespace {

bool IsMagic(const char* m, const char* want) { return std::memcmp(m, want, 4) == 0; }

static_assert(offsetof(ArchiveEntry, name) == 0 && sizeof(ArchiveEntry::name) == memory::kArchiveNameSize,
              "the memory area's lookups read each entry's name from the start of its record");

// The parsed entries as the memory area's lookups read them.
memory::ArchiveEntryArray Entries(const ArchiveDirectory* d) {
  // The result points into the vector's storage and goes stale when entries are added or cleared,
  // so it is built anew for each lookup. A null directory counts as one with no entries.
  if (!d) return {};
  return {reinterpret_cast<const uint8_t*>(d->entries.data()), static_cast<uint32_t>(d->entries.size()),
          sizeof(ArchiveEntry)};
}

const ArchiveEntry* EntryAt(const ArchiveDirectory* d, int32_t index) {
  return reinterpret_cast<const ArchiveEntry*>(memory::ArchiveEntryAt(Entries(d), index));
}

}  // namespace

// Unlike ClearFileList this also zeroes the magic, so it suits a directory whose fields hold
// nothing meaningful yet.
void InitFileList(ArchiveDirectory* directory) {
  directory->image = nullptr;
  directory->imageSize = 0;
  std::memset(directory->magic, 0, 4);
  directory->directorySize = 0;
  directory->headerWord = 0;
  directory->entries = {};
}

// Leaves the magic, which the next parse overwrites, and the vector's capacity, which the next
// parse can reuse. ResetFileList asks for that memory to be given back too.
void ClearFileList(ArchiveDirectory* directory) {
  directory->image = nullptr;
  directory->imageSize = 0;
  directory->directorySize = 0;
  directory->headerWord = 0;
  directory->entries.clear();
}

void ResetFileList(ArchiveDirectory* directory) {
  ClearFileList(directory);
  directory->entries.shrink_to_fit();
}

rex::Result<void> ParseArchiveImage(ArchiveDirectory* directory, rex::ByteView image) {
  using rex::ErrorKind;
  // A null image is refused before anything is cleared, so the directory keeps its previous
  // archive. Every later failure has already dropped that one.
  if (!image.data()) return rex::MakeError(ErrorKind::kInvalidArgument, "no archive image");
  ClearFileList(directory);
  // The pointer stays set on the failures below, so IsArchiveLoaded tells that an image is
  // attached, not that its directory was parsed.
  directory->image = image.data();
  directory->imageSize = static_cast<uint32_t>(image.size());
  if (!image.Copy(0, directory->magic, 4)) {
    // Keeps the magic of an earlier archive from staying behind when the image is shorter than 4
    // bytes.
    std::memset(directory->magic, 0, 4);
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("archive image of {} bytes has no header", image.size()));
  }
  // The two magics differ only in the case of the last letter: FArC records carry an unpacked
  // size, FArc records do not.
  bool compressed = IsMagic(directory->magic, "FArC");
  if (!compressed && !IsMagic(directory->magic, "FArc")) {
    return rex::MakeError(ErrorKind::kFailed, "not an archive (bad magic)");
  }
  if (!image.Has(0, 12)) {
    return rex::MakeError(ErrorKind::kFailed, "archive header is truncated");
  }
  directory->directorySize = image.Be32(4);
  directory->headerWord = image.Be32(8);
  // The size counts from byte 8 and so includes the 4-byte header word; 4 or less means an archive
  // without entries, which is a success.
  if (directory->directorySize <= 4) return {};
  // The directory must lie inside the image: bytes [8, 8 + directorySize).
  if (!image.Has(8, directory->directorySize)) {
    // Saved for the message, because ClearFileList zeroes the field; the image pointer and size
    // are put back after it.
    uint32_t size = directory->directorySize;
    ClearFileList(directory);
    directory->image = image.data();
    directory->imageSize = static_cast<uint32_t>(image.size());
    return rex::MakeError(ErrorKind::kFailed,
                          fmt::format("archive directory of {} bytes does not fit an image of {}",
                                      size, image.size()));
  }
  rex::ByteView dir = image.Sub(8, directory->directorySize);
  // Bytes of big-endian numbers after each name: offset and size, plus the unpacked size when
  // compressed. A compressed entry named "a.bin" takes 5 + 1 + 12 = 18 bytes.
  const size_t words = compressed ? 12 : 8;
  // Skips the header word, so the first name starts at byte 12 of the image.
  size_t p = 4;
  while (p < dir.size()) {
    ArchiveEntry entry{};
    const uint8_t* start = dir.data() + p;
    // The search is bounded by the rest of the directory, so a name without a terminator cannot
    // lead past it.
    const void* nul = std::memchr(start, 0, dir.size() - p);
    rex::Error error;
    if (!nul) {
      error = {ErrorKind::kFailed, fmt::format("entry {} name is not terminated", directory->entries.size())};
    } else {
      size_t n = static_cast<const uint8_t*>(nul) - start;
      // A name as long as the capacity is refused as well, since the copy below needs room for its
      // terminator.
      if (n >= kArchiveNameCapacity) {
        error = {ErrorKind::kFailed, fmt::format("entry {} name is {} bytes long", directory->entries.size(), n)};
      } else if (!dir.Has(p + n + 1, words)) {
        error = {ErrorKind::kFailed, fmt::format("entry {} record runs past the directory", directory->entries.size())};
      } else {
        std::memcpy(entry.name, start, n + 1);
        entry.offset = dir.Be32(p + n + 1);
        entry.size = dir.Be32(p + n + 5);
        // Zero marks an entry stored as it is; ExtractArchiveEntry copies such an entry and
        // inflates the others.
        entry.unpackedSize = compressed ? dir.Be32(p + n + 9) : 0;
        entry.data = nullptr;
        directory->entries.push_back(entry);
        p += n + 1 + words;
        continue;
      }
    }
    // One bad entry discards those read before it, so callers see either the full list or an empty
    // one.
    directory->entries.clear();
    return rex::unexpected<rex::Error>(std::move(error));
  }
  return {};
}

// Turns the parse result into 1 or 0 and logs the reason for a rejection. A null image returns 0
// without a log line and leaves the directory as it was.
uint32_t ParseArchiveDirectory(ArchiveDirectory* directory, const uint8_t* image,
                               uint32_t image_size) {
  if (!image) return 0;
  auto ok = ParseArchiveImage(directory, rex::ByteView(image, image_size));
  if (!ok) {
    rex::log::Error(rex::log::kFs, "archive rejected: {}", ok.error().message);
    return 0;
  }
  return 1;
}

uint32_t GetArchiveEntryUnpackedSize(const ArchiveDirectory* directory, int32_t index) {
  const ArchiveEntry* e = EntryAt(directory, index);
  return e ? e->unpackedSize : 0;
}

// The number of bytes ExtractArchiveEntry writes: 400 for an entry packed from 400 to 100 bytes,
// 100 for one stored at 100.
uint32_t GetArchiveEntryDeliveredSize(const ArchiveDirectory* directory, int32_t index) {
  const ArchiveEntry* e = EntryAt(directory, index);
  if (!e) return 0;
  return e->unpackedSize ? e->unpackedSize : e->size;
}

// The destination's size is not passed, so the caller must provide at least
// GetArchiveEntryDeliveredSize bytes. An empty entry returns 0, just as a failure does. After a
// failed inflate the destination may be partly written.
uint32_t ExtractArchiveEntry(const ArchiveDirectory* directory, uint8_t* destination,
                             int32_t index) {
  const ArchiveEntry* e = EntryAt(directory, index);
  if (!destination || !e || e->size == 0) return 0;
  // An entry with its own data pointer is read from there, and the bounds check against the image
  // does not apply to it.
  const uint8_t* source = e->data;
  if (!source) {
    // Bytes taken from the image must lie inside it.
    rex::ByteView image(directory->image, directory->imageSize);
    if (!directory->image || !image.Has(e->offset, e->size)) {
      rex::log::Error(rex::log::kFs, "archive entry \"{}\" ({} bytes at {}) lies outside the image",
                      e->name, e->size, e->offset);
      return 0;
    }
    source = directory->image + e->offset;
  }
  if (e->unpackedSize == 0) {
    std::memcpy(destination, source, e->size);
    return 1;
  }
  // Starts as the declared size and is compared with it after the call, so a short result is
  // noticed even when the code is not negative.
  uint32_t produced = e->unpackedSize;
  int32_t rc = InflateWhole(destination, &produced, source, e->size);
  // A member that ends before its declared size is refused on purpose: the rest of the
  // destination would be handed on unwritten, stale bytes as data.
  if (rc < 0 || produced != e->unpackedSize) {
    rex::log::Error(rex::log::kFs, "archive entry \"{}\" does not inflate to {} bytes (code {})",
                    e->name, e->unpackedSize, rc);
    return 0;
  }
  return 1;
}

bool IsArchiveLoaded(const ArchiveDirectory* directory) { return directory->image != nullptr; }

int32_t GetArchiveEntryCount(const ArchiveDirectory* directory) {
  return static_cast<int32_t>(directory->entries.size());
}

int32_t FindArchiveEntry(const ArchiveDirectory* directory, const char* name) {
  if (!name) return -1;
  return memory::FindArchiveEntry(Entries(directory), name);
}

uint32_t GetArchiveEntryOffset(const ArchiveDirectory* directory, int32_t index) {
  const ArchiveEntry* e = EntryAt(directory, index);
  return e ? e->offset : 0;
}

uint32_t GetArchiveEntrySize(const ArchiveDirectory* directory, int32_t index) {
  const ArchiveEntry* e = EntryAt(directory, index);
  return e ? e->size : 0;
}

// Returns the bytes as stored, so a compressed entry is still packed. The pointer refers to the
// entry's own data or into the image and lasts only as long as that memory.
const uint8_t* GetArchiveEntryData(const ArchiveDirectory* directory, int32_t index) {
  const ArchiveEntry* e = EntryAt(directory, index);
  if (!e) return nullptr;
  if (e->data) return e->data;
  if (!directory->image || !rex::ByteView(directory->image, directory->imageSize).Has(e->offset, e->size)) {
    return nullptr;
  }
  return directory->image + e->offset;
}

}  // namespace title::files
