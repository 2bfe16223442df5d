/*
 * Replaces the global operator new and delete with malloc and free, and makes an allocation fail
 * on request. The new forms below all go through Allocate, which looks at the armed flag first;
 * the nothrow forms turn its exception into a null return. Allocations of the arming thread
 * neither count nor fail.
 */
#include "testing/alloc/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_allowed{0};
std::atomic<std::thread::id> g_owner{};

void* Allocate(std::size_t size) {
  if (g_armed.load(std::memory_order_acquire) && std::this_thread::get_id() != g_owner.load()) {
    // fetch_sub gives the count before the subtraction: with 2 allowed, two calls see 2 and 1 and
    // go on, and the third sees 0 and throws.
    if (g_allowed.fetch_sub(1) <= 0) {
      g_armed.store(false, std::memory_order_release);
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which would pass for exhaustion, so an empty request takes one
  // byte.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace test::alloc {

void FailAllocationOffThisThread(uint32_t allowed) {
  // Owner and count go in before the release store of the flag, so a thread that sees the flag set
  // sees both.
  g_owner.store(std::this_thread::get_id());
  g_allowed.store(allowed);
  g_armed.store(true, std::memory_order_release);
}

bool AllocationFailurePending() { return g_armed.load(std::memory_order_acquire); }

void DisarmAllocationFailure() { g_armed.store(false, std::memory_order_release); }

}  // namespace test::alloc

// Every form that the deletes below free: the nothrow ones too, so that no block of the
// runtime's own allocator reaches std::free.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
