/*
 * Hands out host memory from malloc or posix_memalign and counts the blocks still live. Allocation
 * and release share only that atomic counter, which a refused request leaves unchanged.
 */
#include "rex/memory/blocks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace rex::memory::detail {
namespace {
std::atomic<int64_t> g_live{0};
}

void* NewBlock(size_t requested, size_t alignment, AllocType, bool may_throw) {
  // malloc(0) may return null, which would look like a failure below.
  size_t size = requested == 0 ? 1 : requested;
  void* p = nullptr;
  // Alignment 0 passes this test and goes on to malloc.
  if ((alignment & (alignment - 1)) != 0) {
    p = nullptr;  // not a power of two
  } else if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
  }
  if (!p) {
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void DeleteBlock(void* block, size_t, AllocType) {
  if (!block) return;
  g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);  // also frees posix_memalign blocks, whatever their alignment
}

int64_t LiveBlocks() { return g_live.load(std::memory_order_relaxed); }

}  // namespace rex::memory::detail
