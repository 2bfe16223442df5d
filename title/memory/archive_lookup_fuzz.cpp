// Fuzzes the archive directory lookups: the input supplies the directory's bounds, a name and
// the entry bytes; every lookup must stay inside committed memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "rex/base/byte_order.h"
#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"

namespace {
constexpr uint32_t kRegion = 0x10000000;
constexpr uint32_t kRegionSize = 0x20000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One arena is built on the first input and kept for the whole run; later inputs only change
  // what is committed in it.
  static rex::memory::GuestArena* arena = [] {
    auto* a = new rex::memory::GuestArena();
    rex::memory::SetCurrentArena(a);
    return a;
  }();
  // The header takes 13 bytes, three words and a length byte, and at least one more must follow.
  if (size < 14) return 0;
  // The start can lie up to 0xFFF bytes beyond the region, so directories that begin outside it
  // are tried too.
  const uint32_t begin_off = rex::LoadBe32(data) % (kRegionSize + 0x1000);
  // Left unbounded so that the end can wrap around: a span of 0xFFFFFFFF puts it one byte before
  // the start, a reversed directory.
  const uint32_t span = rex::LoadBe32(data + 4);
  const uint32_t base = rex::LoadBe32(data + 8);
  const size_t name_len = data[12] % 140;
  data += 13;
  size -= 13;
  std::string_view name(reinterpret_cast<const char*>(data), std::min(name_len, size));
  data += name.size();
  size -= name.size();

  // Drops the pages of the previous input, so that a read past this input's bytes does not land in
  // leftovers.
  arena->Decommit(kRegion, kRegionSize);
  const uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(size, kRegionSize));
  if (bytes) {
    arena->Commit(kRegion, bytes);
    std::memcpy(arena->ToHost(kRegion), data, bytes);
  }
  title::memory::ArchiveDirectoryView d{base, kRegion + begin_off, kRegion + begin_off + span};
  const int32_t count = title::memory::GetArchiveEntryCount(d);
  const int32_t found = title::memory::FindArchiveEntry(d, name);
  // A found index is below the count, and -1 for no match passes even when the count is 0.
  if (found >= count) __builtin_trap();
  for (int32_t i : {-1, 0, 1, count - 1, count, found}) {
    (void)title::memory::GetArchiveEntryOffset(d, i);
    (void)title::memory::GetArchiveEntryData(d, i);
    (void)title::memory::GetArchiveEntrySize(d, i);
  }
  (void)title::memory::IsArchiveLoaded(d);
  return 0;
}
