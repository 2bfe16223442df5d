#include "testing/memory/recording_blocks.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace test::memory {
namespace {
std::atomic<int64_t> g_live{0};
std::atomic<BlockObserver> g_observer{nullptr};
}  // namespace

void SetBlockObserver(BlockObserver observer) { g_observer.store(observer); }

}  // namespace test::memory

namespace rex::memory::detail {

void* NewBlock(size_t requested, size_t alignment, AllocType kind, bool may_throw) {
  size_t size = requested == 0 ? 1 : requested;
  void* p = nullptr;
  if ((alignment & (alignment - 1)) != 0) {
    p = nullptr;
  } else if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (!p) {
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  test::memory::g_live.fetch_add(1, std::memory_order_relaxed);
  if (auto obs = test::memory::g_observer.load(std::memory_order_relaxed)) obs({true, p, requested, alignment, kind});
  return p;
}

void DeleteBlock(void* block, size_t size, AllocType kind) {
  if (auto obs = test::memory::g_observer.load(std::memory_order_relaxed)) obs({false, block, size, 0, kind});
  if (!block) return;
  test::memory::g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

int64_t LiveBlocks() { return test::memory::g_live.load(std::memory_order_relaxed); }

}  // namespace rex::memory::detail
