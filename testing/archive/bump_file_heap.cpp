/*
 * Hands out guest memory upwards from a moving top and keeps the held blocks in an address-ordered
 * map, from which Free works out the new top.
 */
#include "testing/archive/bump_file_heap.h"

#include "rex/memory/guest_arena.h"

namespace test::archive {

uint32_t BumpFileHeap::Allocate(int32_t kind, uint32_t size, const char*, uint32_t alignment) {
  if (kind < 0 || kind >= 8) return 0;
  if (fail_next_ > 0) {
    --fail_next_;
    return 0;
  }
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (!arena) return 0;
  uint64_t align = alignment ? alignment : 16;
  if (size == 0) size = 4;
  // Rounds up in 64 bits, so the limit check cannot wrap: top 0x40000005 with alignment 16 starts
  // at 0x40000010.
  uint64_t start = (uint64_t{top_} + align - 1) / align * align;
  if (start + size > limit_) return 0;
  if (!arena->Commit(static_cast<uint32_t>(start), size)) return 0;
  top_ = static_cast<uint32_t>(start + size);
  blocks_[static_cast<uint32_t>(start)] = size;
  ++allocations_;
  return static_cast<uint32_t>(start);
}

void BumpFileHeap::Free(int32_t kind, uint32_t address) {
  if (kind < 0 || kind >= 8) return;
  if (blocks_.erase(address) == 0) return;
  // Freeing a lower block leaves the top alone; its space returns once the blocks above are gone.
  top_ = blocks_.empty() ? base_ : blocks_.rbegin()->first + blocks_.rbegin()->second;
}

}  // namespace test::archive
