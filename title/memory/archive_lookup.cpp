// Read-only lookups on a filled archive directory: the one build of the name search and the index
// check, used on directories in title memory and by the files area on its parsed directories.
// An entry array in title memory is outside data: every read stays inside [entries begin,
// entries end) and inside committed memory.
#include <algorithm>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "title/memory/memory.h"
#include "title/memory/memory_log.h"

namespace title::memory {

int32_t FindArchiveEntry(const ArchiveEntryArray& entries, std::string_view name) {
  name = name.substr(0, name.find('\0'));
  for (uint32_t i = 0; i < entries.count; ++i) {
    const uint8_t* entry = entries.first + size_t{i} * entries.stride;
    const size_t length = strnlen(reinterpret_cast<const char*>(entry), kArchiveNameSize);
    if (length == name.size() && std::memcmp(entry, name.data(), length) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

const uint8_t* ArchiveEntryAt(const ArchiveEntryArray& entries, int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= entries.count) return nullptr;
  return entries.first + size_t(index) * entries.stride;
}

namespace {

// The word of `width` bytes (4 or 8) at field of a record, in the array's byte order.
uint64_t LoadEntryWord(const ArchiveEntryArray& entries, const uint8_t* entry, uint32_t field, uint32_t width) {
  const uint8_t* p = entry + field;
  if (width == 8) return entries.layout.bigEndian ? rex::LoadBe64(p) : rex::LoadLe64(p);
  return entries.layout.bigEndian ? rex::LoadBe32(p) : rex::LoadLe32(p);
}

uint32_t EntryWord(const ArchiveEntryArray& entries, int32_t index, uint32_t field) {
  const uint8_t* entry = ArchiveEntryAt(entries, index);
  return entry != nullptr ? static_cast<uint32_t>(LoadEntryWord(entries, entry, field, 4)) : 0;
}

}  // namespace

uint32_t ArchiveEntryOffset(const ArchiveEntryArray& entries, int32_t index) {
  return EntryWord(entries, index, entries.layout.offsetField);
}

uint32_t ArchiveEntrySize(const ArchiveEntryArray& entries, int32_t index) {
  return EntryWord(entries, index, entries.layout.sizeField);
}

uint64_t ArchiveEntryOwnData(const ArchiveEntryArray& entries, int32_t index) {
  const uint8_t* entry = ArchiveEntryAt(entries, index);
  return entry != nullptr ? LoadEntryWord(entries, entry, entries.layout.dataField, entries.layout.dataWidth) : 0;
}

uint64_t ArchiveEntryDataAddress(const ArchiveEntryArray& entries, int32_t index, uint64_t base) {
  if (ArchiveEntryAt(entries, index) == nullptr) return 0;
  const uint64_t own = ArchiveEntryOwnData(entries, index);
  return own != 0 ? own : base + ArchiveEntryOffset(entries, index);
}

namespace {

// The entry array in title memory as a checked host view; empty when reversed or not committed.
ArchiveEntryArray Entries(const ArchiveDirectoryView& d) {
  if (d.entries_end <= d.entries_begin) return {};
  uint32_t n = (d.entries_end - d.entries_begin) / kArchiveEntrySize;
  n = std::min<uint32_t>(n, 0x7FFFFFFF / kArchiveEntrySize);
  if (n == 0) return {};
  auto* arena = rex::memory::CurrentArena();
  if (arena == nullptr) return {};
  auto view = arena->View(d.entries_begin, n * kArchiveEntrySize);
  if (view.size() != n * kArchiveEntrySize) {
    rex::log::Warning(kHeapLog, "archive directory at {:#010x} with {} entries lies outside committed memory",
                      d.entries_begin, n);
    return {};
  }
  return {view.data(), n, kArchiveEntrySize};
}

}  // namespace

uint32_t IsArchiveLoaded(const ArchiveDirectoryView& d) { return d.data_base != 0 ? 1 : 0; }

int32_t GetArchiveEntryCount(const ArchiveDirectoryView& d) { return static_cast<int32_t>(Entries(d).count); }

int32_t FindArchiveEntry(const ArchiveDirectoryView& d, std::string_view name) {
  return FindArchiveEntry(Entries(d), name);
}

uint32_t GetArchiveEntryOffset(const ArchiveDirectoryView& d, int32_t index) {
  return ArchiveEntryOffset(Entries(d), index);
}

// Title addresses are 32 bits: data base + offset wraps as it does in the title.
uint32_t GetArchiveEntryData(const ArchiveDirectoryView& d, int32_t index) {
  return static_cast<uint32_t>(ArchiveEntryDataAddress(Entries(d), index, d.data_base));
}

uint32_t GetArchiveEntrySize(const ArchiveDirectoryView& d, int32_t index) {
  return ArchiveEntrySize(Entries(d), index);
}

}  // namespace title::memory
