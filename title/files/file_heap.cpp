/*
 * Serves the file layer's memory requests from the title's heaps or, for kind 8, from the C
 * run-time heap. The block helpers work in host pointers and the heaps in guest addresses, so the
 * helpers translate through the current arena in both directions. A block must be freed with the
 * kind it was allocated with.
 */
#include "title/files/file_heap.h"

#include <cstdlib>
#include <limits>

#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"

namespace title::files {

uint32_t TitleFileHeap::Allocate(int32_t kind, uint32_t size, const char*, uint32_t alignment) {
  // The heaps take their tags as title addresses; the file layer's tags stay host texts, so
  // blocks carry the default tag.
  if (kind < 0 || kind >= 8) return 0;
  return title::memory::HeapAllocate(static_cast<uint32_t>(kind), size, title::memory::DefaultHeapTag(),
                                   alignment);
}

void TitleFileHeap::Free(int32_t kind, uint32_t address) {
  if (kind < 0 || kind >= 8 || address == 0) return;
  title::memory::HeapFree(static_cast<uint32_t>(kind), address);
}

uint64_t FileHeap::Capacity(int32_t) const { return std::numeric_limits<uint64_t>::max(); }

uint64_t TitleFileHeap::Capacity(int32_t kind) const {
  if (kind < 0 || kind >= 8) return 0;
  // Capacity may be asked before the first allocation, when no heap has a size yet.
  if (!title::memory::IsMemoryManagerReady()) title::memory::InitMemoryManager();
  const title::memory::Heap* heap = title::memory::GetHeap(static_cast<uint32_t>(kind));
  return heap ? heap->GetHeapSize() : 0;
}

uint8_t* HeapAllocateBlock(int32_t kind, uint32_t size, const char* tag, uint32_t alignment) {
  // malloc(0) may return null, which callers would take for a failure.
  if (kind == kCrtHeapKind) return static_cast<uint8_t*>(std::malloc(size ? size : 1));
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (!arena) return nullptr;
  uint32_t address = CurrentFileHeap().Allocate(kind, size, tag, alignment);
  return address ? arena->ToHost(address) : nullptr;
}

void HeapFreeBlock(int32_t kind, void* block) {
  if (!block) return;
  if (kind == kCrtHeapKind) {
    std::free(block);
    return;
  }
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  // A pointer outside the current arena has no guest address to free, so it is left alone.
  if (!arena || !arena->Contains(block)) return;
  CurrentFileHeap().Free(kind, arena->ToGuest(block));
}

}  // namespace title::files
