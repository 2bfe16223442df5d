// Read-only lookups on a filled archive directory. The entry array is outside data: every
// read stays inside [entries begin, entries end) and inside committed memory.
#include <algorithm>
#include <cstring>

#include "rex/base/log.h"
#include "title/memory/memory.h"
#include "title/memory/memory_log.h"

namespace title::memory {
namespace {

// The entry array as a checked view; empty when reversed or not committed.
rex::MutableByteView Entries(const ArchiveDirectoryView& d, uint32_t* count) {
  *count = 0;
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
  *count = n;
  return view;
}

}  // namespace

uint32_t IsArchiveLoaded(const ArchiveDirectoryView& d) { return d.data_base != 0 ? 1 : 0; }

int32_t GetArchiveEntryCount(const ArchiveDirectoryView& d) {
  uint32_t count = 0;
  Entries(d, &count);
  return static_cast<int32_t>(count);
}

int32_t FindArchiveEntry(const ArchiveDirectoryView& d, std::string_view name) {
  name = name.substr(0, name.find('\0'));
  uint32_t count = 0;
  auto view = Entries(d, &count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = view.data() + size_t{i} * kArchiveEntrySize;
    const size_t length = strnlen(reinterpret_cast<const char*>(entry), kArchiveNameSize);
    if (length == name.size() && std::memcmp(entry, name.data(), length) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {
// The entry array and the offset of entry index in it; false when the index is out of range.
bool EntryAt(const ArchiveDirectoryView& d, int32_t index, rex::MutableByteView& view, size_t& offset) {
  if (index < 0) return false;
  uint32_t count = 0;
  view = Entries(d, &count);
  if (static_cast<uint32_t>(index) >= count) return false;
  offset = size_t(index) * kArchiveEntrySize;
  return view.Has(offset, kArchiveEntrySize);
}
}  // namespace

uint32_t GetArchiveEntryOffset(const ArchiveDirectoryView& d, int32_t index) {
  rex::MutableByteView v;
  size_t o = 0;
  return EntryAt(d, index, v, o) ? v.Be32(o + kArchiveEntryOffsetField) : 0;
}

uint32_t GetArchiveEntryData(const ArchiveDirectoryView& d, int32_t index) {
  rex::MutableByteView v;
  size_t o = 0;
  if (!EntryAt(d, index, v, o)) return 0;
  const uint32_t own = v.Be32(o + kArchiveEntryDataField);
  return own != 0 ? own : d.data_base + v.Be32(o + kArchiveEntryOffsetField);
}

uint32_t GetArchiveEntrySize(const ArchiveDirectoryView& d, int32_t index) {
  rex::MutableByteView v;
  size_t o = 0;
  return EntryAt(d, index, v, o) ? v.Be32(o + kArchiveEntrySizeField) : 0;
}

}  // namespace title::memory
