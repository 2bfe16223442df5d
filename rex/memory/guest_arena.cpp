#include "rex/memory/guest_arena.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

namespace rex::memory {
namespace {

std::atomic<GuestArena*> g_current{nullptr};

uint64_t PageDown(uint64_t v) { return v & ~uint64_t{kPageSize - 1}; }
uint64_t PageUp(uint64_t v) { return (v + kPageSize - 1) & ~uint64_t{kPageSize - 1}; }

}  // namespace

GuestArena* CurrentArena() { return g_current.load(std::memory_order_acquire); }
void SetCurrentArena(GuestArena* arena) { g_current.store(arena, std::memory_order_release); }

GuestArena::GuestArena() {
  void* p = mmap(nullptr, kGuestSpaceSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(p);
}

GuestArena::~GuestArena() {
  if (CurrentArena() == this) SetCurrentArena(nullptr);
  munmap(base_, kGuestSpaceSize);
}

bool GuestArena::Commit(uint32_t address, uint32_t size) {
  if (size == 0) return true;
  uint64_t begin = PageDown(address);
  uint64_t end = PageUp(uint64_t{address} + size);
  if (end > kGuestSpaceSize) return false;
  std::lock_guard lock(mutex_);
  if (mprotect(base_ + begin, end - begin, PROT_READ | PROT_WRITE) != 0) return false;
  // Merge with every overlapping or touching range.
  auto it = committed_.upper_bound(begin);
  if (it != committed_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= begin) it = prev;
  }
  while (it != committed_.end() && it->first <= end) {
    begin = std::min(begin, it->first);
    end = std::max(end, it->second);
    it = committed_.erase(it);
  }
  committed_[begin] = end;
  return true;
}

bool GuestArena::Decommit(uint32_t address, uint32_t size) {
  if (size == 0) return true;
  uint64_t begin = PageDown(address);
  uint64_t end = PageUp(uint64_t{address} + size);
  if (end > kGuestSpaceSize) return false;
  std::lock_guard lock(mutex_);
  // Replace the pages by fresh zero pages without access.
  void* p = mmap(base_ + begin, end - begin, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return false;
  auto it = committed_.upper_bound(begin);
  if (it != committed_.begin()) --it;
  while (it != committed_.end() && it->first < end) {
    uint64_t b = it->first, e = it->second;
    if (e <= begin) {
      ++it;
      continue;
    }
    it = committed_.erase(it);
    if (b < begin) committed_[b] = begin;
    if (e > end) committed_[end] = e;
  }
  return true;
}

bool GuestArena::IsCommitted(uint32_t address, uint32_t size) const {
  uint64_t begin = address;
  uint64_t end = begin + (size ? size : 1);
  if (end > kGuestSpaceSize) return false;
  std::lock_guard lock(mutex_);
  auto it = committed_.upper_bound(begin);
  if (it == committed_.begin()) return false;
  --it;
  return it->first <= begin && end <= it->second;
}

MutableByteView GuestArena::View(uint32_t address, uint32_t size) const {
  uint8_t* p = Translate(address, size);
  if (!p) return {};
  return {p, size};
}

uint64_t GuestArena::CommittedBytes() const {
  std::lock_guard lock(mutex_);
  uint64_t total = 0;
  for (const auto& [b, e] : committed_) total += e - b;
  return total;
}

}  // namespace rex::memory
