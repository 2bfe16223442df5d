/*
 * Sends each allocation to the title's heap or the C++ heap and keeps one count of the blocks
 * still out.
 */
#include "title/startup_checks/title_memory.h"

#include <atomic>

#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"

namespace title::startup_checks {
namespace {
std::atomic<int64_t> g_outstanding{0};
}  // namespace

void* OperatorNew(size_t size) {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  void* block;
  if (arena != nullptr && title::memory::IsMemoryManagerReady()) {
    // Checked before the cast to 32 bits, which would otherwise turn a request of 0x100000010
    // bytes into one of 16.
    if (size > 0xFFFFFFFFu) throw std::bad_alloc();
    block = arena->ToHost(title::memory::OperatorNew(static_cast<uint32_t>(size)));
  } else {
    block = ::operator new(size);
  }
  // Counted only after the allocation succeeded, so a throw leaves the count unchanged.
  g_outstanding.fetch_add(1);
  return block;
}

void OperatorDelete(void* block) {
  if (block == nullptr) return;
  g_outstanding.fetch_sub(1);
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena != nullptr && arena->Contains(block)) {
    title::memory::OperatorDelete(arena->ToGuest(block));
    return;
  }
  ::operator delete(block);
}

int64_t OutstandingTitleBlocks() { return g_outstanding.load(); }

}  // namespace title::startup_checks
