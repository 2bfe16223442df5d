/*
 * Reserves 4 GiB of inaccessible host address space and opens or closes ranges of it page by page.
 * A bitmap with one bit per page records what is accessible: changes to it are made under the
 * mutex, while checks read it without a lock. Hence the order of steps: a bit is set after the
 * host grants access and cleared before it is withdrawn. Large fills map a shared filled block
 * privately instead of writing every page, and leave the bitmap alone because the range must be
 * committed already.
 */
#include "rex/memory/guest_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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
  // -2 means not tried yet; 0 could not serve, as it is a valid descriptor. A failure is stored as
  // -1 and not tried again.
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

// Acquire pairs with the release in SetCurrentArena, so a thread that sees the pointer also sees
// the arena fully built.
GuestArena* CurrentArena() { return g_current.load(std::memory_order_acquire); }
void SetCurrentArena(GuestArena* arena) { g_current.store(arena, std::memory_order_release); }

GuestArena::GuestArena() {
  void* p = mmap(nullptr, kGuestSpaceSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(p);
  pages_.reset(new std::atomic<uint64_t>[kPageWords]());
}

GuestArena::~GuestArena() {
  if (CurrentArena() == this) SetCurrentArena(nullptr);
  munmap(base_, kGuestSpaceSize);
}

bool GuestArena::Commit(uint32_t address, uint32_t size) {
  if (size == 0) return true;
  uint64_t begin = PageDown(address);
  // Computed in 64 bits, so a range that reaches past 4 GiB fails the check instead of wrapping.
  // Commit(0x1FFF, 2) covers 0x1000 to 0x3000, two pages.
  uint64_t end = PageUp(uint64_t{address} + size);
  if (end > kGuestSpaceSize) return false;
  std::lock_guard lock(mutex_);
  if (mprotect(base_ + begin, end - begin, PROT_READ | PROT_WRITE) != 0) return false;
  // Marked only once the host has made the pages accessible.
  committed_pages_ += MarkPages(begin / kPageSize, end / kPageSize, true);
  return true;
}

bool GuestArena::Decommit(uint32_t address, uint32_t size) {
  if (size == 0) return true;
  uint64_t begin = PageDown(address);
  uint64_t end = PageUp(uint64_t{address} + size);
  if (end > kGuestSpaceSize) return false;
  std::lock_guard lock(mutex_);
  // Unmarked before the pages go, so a check that starts from here on answers false. The old
  // words are kept in case the host refuses and the pages stay as they were.
  const uint64_t first = begin / kPageSize, last = end / kPageSize;
  std::vector<uint64_t> before(pages_.get() + first / 64, pages_.get() + (last - 1) / 64 + 1);
  const uint64_t cleared = MarkPages(first, last, false);
  // Replace the pages by fresh zero pages without access.
  void* p = mmap(base_ + begin, end - begin, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) {
    for (size_t i = 0; i < before.size(); ++i) pages_[first / 64 + i].store(before[i], std::memory_order_release);
    return false;
  }
  committed_pages_ -= cleared;
  return true;
}

uint64_t GuestArena::MarkPages(uint64_t first, uint64_t last, bool committed) {
  uint64_t changed = 0;
  // One word per pass. Pages 60 to 129 take bits 60-63 of word 0, all of word 1 and bits 0-1 of
  // word 2.
  while (first < last) {
    const uint64_t word = first / 64;
    const uint64_t bit = first % 64;
    const uint64_t count = std::min<uint64_t>(64 - bit, last - first);
    const uint64_t mask = (count == 64 ? ~uint64_t{0} : ((uint64_t{1} << count) - 1)) << bit;
    const uint64_t old = committed ? pages_[word].fetch_or(mask, std::memory_order_release)
                                   : pages_[word].fetch_and(~mask, std::memory_order_release);
    // Only bits that really change are counted, so committing a page twice does not inflate
    // committed_pages_.
    changed += static_cast<uint64_t>(std::popcount(committed ? mask & ~old : mask & old));
    first += count;
  }
  return changed;
}

bool GuestArena::FillCopyOnWrite(uint32_t address, uint32_t size, uint8_t value) {
  if (size == 0) return true;
  if (!IsCommitted(address, size)) return false;
  const uint64_t end = uint64_t{address} + size;
  // Only whole pages can be mapped. For address 0x1800 and size 0x3000, first is 0x2000 and last
  // 0x4000, which leaves 0x800 bytes at each end.
  const uint64_t first = PageUp(address), last = PageDown(end);
  if (first < last) {
    const int fd = FillBlock(value);
    if (fd < 0) return false;
    std::lock_guard lock(mutex_);
    for (uint64_t at = first; at < last; at += kFillBlockSize) {
      const uint64_t length = std::min(kFillBlockSize, last - at);
      // Each piece maps the block from offset 0; MAP_PRIVATE keeps the title's writes out of it,
      // so other ranges with the same value are unaffected.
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

bool GuestArena::IsCommittedAcrossPages(uint32_t address, uint32_t size) const {
  const uint64_t begin = address;
  const uint64_t end = begin + (size ? size : 1);
  if (end > kGuestSpaceSize) return false;
  const uint64_t first = begin / kPageSize, last = (end - 1) / kPageSize;  // pages, inclusive
  uint64_t word = first / 64;
  const uint64_t last_word = last / 64;
  uint64_t mask = ~uint64_t{0} << (first % 64);
  for (; word < last_word; ++word, mask = ~uint64_t{0}) {
    if ((pages_[word].load(std::memory_order_acquire) & mask) != mask) return false;
  }
  // The last word is also cut above the last page; when the range lies in one word, this adds to
  // the cut below the first page. With last % 64 = 2 the shift is 61 and bits 0-2 remain.
  mask &= ~uint64_t{0} >> (63 - last % 64);
  return (pages_[word].load(std::memory_order_acquire) & mask) == mask;
}

MutableByteView GuestArena::View(uint32_t address, uint32_t size) const {
  uint8_t* p = Translate(address, size);
  if (!p) return {};
  return {p, size};
}

uint64_t GuestArena::CommittedBytes() const {
  std::lock_guard lock(mutex_);
  return committed_pages_ * kPageSize;
}

}  // namespace rex::memory
