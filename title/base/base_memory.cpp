#include "title/base/base_memory.h"

#include <new>

#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"

namespace title::base {

// Served by the title's operator new once its heaps are up; before that (and in tests that
// run without a title) by the C++ heap. A block is freed by the route it came from, which its
// address tells: title blocks lie inside the guest arena.
void* AllocateBaseMemory(size_t size) {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena && title::memory::IsMemoryManagerReady()) {
    if (size > 0xFFFFFFFFu) throw std::bad_alloc();
    return arena->ToHost(title::memory::OperatorNew(static_cast<uint32_t>(size)));
  }
  return ::operator new(size);
}

void FreeBaseMemory(void* block, size_t /*size*/) {
  if (!block) return;
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena && arena->Contains(block)) {
    title::memory::OperatorDelete(arena->ToGuest(block));
    return;
  }
  ::operator delete(block);
}

}  // namespace title::base
