#include "rex/memory/guest_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace rex::memory {
namespace {

std::atomic<GuestArena*> g_current{nullptr};

uint64_t PageDown(uint64_t v) { return v & ~uint64_t{kPageSize - 1}; }
uint64_t PageUp(uint64_t v) { return (v + kPageSize - 1) & ~uint64_t{kPageSize - 1}; }

// The host block that copy-on-write fills map, one per fill value, made when first asked for
// and kept for the process (2 MB each): -1 when the host cannot make one.
constexpr uint64_t kFillBlockSize = 2u << 20;

int FillBlock(uint8_t value) {
  static std::mutex mutex;
  static std::array<int, 256> blocks = [] {
    std::array<int, 256> a;
    a.fill(-2);
    return a;
  }();
  std::lock_guard lock(mutex);
  int& fd = blocks[value];
  if (fd != -2) return fd;
  fd = memfd_create("guest_fill", MFD_CLOEXEC);
  if (fd < 0) return fd = -1;
  void* p = ftruncate(fd, kFillBlockSize) == 0
                ? mmap(nullptr, kFillBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                : MAP_FAILED;
  if (p == MAP_FAILED) {
    close(fd);
    return fd = -1;
  }
  std::memset(p, value, kFillBlockSize);
  munmap(p, kFillBlockSize);
  return fd;
}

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

bool GuestArena::FillCopyOnWrite(uint32_t address, uint32_t size, uint8_t value) {
  if (size == 0) return true;
  if (!IsCommitted(address, size)) return false;
  const uint64_t end = uint64_t{address} + size;
  const uint64_t first = PageUp(address), last = PageDown(end);
  if (first < last) {
    const int fd = FillBlock(value);
    if (fd < 0) return false;
    std::lock_guard lock(mutex_);
    for (uint64_t at = first; at < last; at += kFillBlockSize) {
      const uint64_t length = std::min(kFillBlockSize, last - at);
      void* p = mmap(base_ + at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE | MAP_FIXED, fd, 0);
      if (p == MAP_FAILED) {
        // What was mapped so far reads `value` already; the rest is filled by hand.
        std::memset(base_ + at, value, last - at);
        break;
      }
    }
  }
  // The partly covered pages at either end.
  if (first >= last) {
    std::memset(base_ + address, value, size);
  } else {
    std::memset(base_ + address, value, first - address);
    std::memset(base_ + last, value, end - last);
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
