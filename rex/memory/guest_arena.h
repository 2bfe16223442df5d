// The title's 32-bit address space: a 4 GiB reservation of host address space in which
// ranges are committed on demand. A title address is a uint32_t offset into it. Multi-byte
// title values are big-endian; read and write them through the Load/Store helpers or views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>

#include "rex/base/byte_order.h"

namespace rex::memory {

inline constexpr uint64_t kGuestSpaceSize = 1ull << 32;
inline constexpr uint32_t kPageSize = 4096;

class GuestArena {
 public:
  GuestArena();
  ~GuestArena();
  GuestArena(const GuestArena&) = delete;
  GuestArena& operator=(const GuestArena&) = delete;

  // Makes [address, address + size) readable and writable (zero-filled when fresh); the range
  // is widened to whole pages. False when it would run past 4 GiB or the host refuses.
  bool Commit(uint32_t address, uint32_t size);
  // Returns the pages to the host; they read as zero when committed again.
  bool Decommit(uint32_t address, uint32_t size);
  // Makes every byte of the committed range [address, address + size) read `value` without
  // writing it: the whole pages share one filled block of the host, copy-on-write, so a page
  // takes memory of its own only once it is written (the pages at the ends that the range
  // covers only in part are filled at once). False, with nothing changed, when the range is
  // not committed or the host refuses; the caller then fills it itself.
  bool FillCopyOnWrite(uint32_t address, uint32_t size, uint8_t value);
  // Whether every byte of [address, address + size) is committed (size 0 asks for one byte).
  // Takes no lock: it reads the page table with acquire loads, so a reader on any thread sees
  // a commit that finished before its check.
  bool IsCommitted(uint32_t address, uint32_t size) const {
    // A range inside one page (most checks: a field of a record) reads one bit here.
    if (size <= kPageSize - address % kPageSize) {
      const uint32_t page = address / kPageSize;
      return (pages_[page / 64].load(std::memory_order_acquire) >> (page % 64)) & 1;
    }
    return IsCommittedAcrossPages(address, size);
  }

  uint8_t* base() const { return base_; }
  // Unchecked translation; the caller knows the address is committed.
  uint8_t* ToHost(uint32_t address) const { return base_ + address; }
  // The title address of a host pointer inside the arena.
  uint32_t ToGuest(const void* host) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(host) - base_);
  }
  bool Contains(const void* host) const {
    auto p = static_cast<const uint8_t*>(host);
    return p >= base_ && static_cast<uint64_t>(p - base_) < kGuestSpaceSize;
  }
  // Checked translation: nullptr unless the whole range is committed.
  uint8_t* Translate(uint32_t address, uint32_t size) const {
    return IsCommitted(address, size) ? base_ + address : nullptr;
  }
  // A bounds-checked view of a committed range (empty when any of it is not committed).
  MutableByteView View(uint32_t address, uint32_t size) const;

  // Checked big-endian accessors: a read of uncommitted memory gives 0, a write is dropped.
  uint8_t Load8(uint32_t a) const { auto p = Translate(a, 1); return p ? *p : 0; }
  uint16_t LoadBe16(uint32_t a) const { auto p = Translate(a, 2); return p ? rex::LoadBe16(p) : 0; }
  uint32_t LoadBe32(uint32_t a) const { auto p = Translate(a, 4); return p ? rex::LoadBe32(p) : 0; }
  uint64_t LoadBe64(uint32_t a) const { auto p = Translate(a, 8); return p ? rex::LoadBe64(p) : 0; }
  float LoadBeF32(uint32_t a) const { auto p = Translate(a, 4); return p ? rex::LoadBeF32(p) : 0.0f; }
  bool Store8(uint32_t a, uint8_t v) { auto p = Translate(a, 1); if (!p) return false; *p = v; return true; }
  bool StoreBe16(uint32_t a, uint16_t v) { auto p = Translate(a, 2); if (!p) return false; rex::StoreBe16(p, v); return true; }
  bool StoreBe32(uint32_t a, uint32_t v) { auto p = Translate(a, 4); if (!p) return false; rex::StoreBe32(p, v); return true; }
  bool StoreBe64(uint32_t a, uint64_t v) { auto p = Translate(a, 8); if (!p) return false; rex::StoreBe64(p, v); return true; }
  bool StoreBeF32(uint32_t a, float v) { auto p = Translate(a, 4); if (!p) return false; rex::StoreBeF32(p, v); return true; }

  // Bytes committed in all.
  uint64_t CommittedBytes() const;

 private:
  static constexpr uint64_t kPageCount = kGuestSpaceSize / kPageSize;
  static constexpr uint64_t kPageWords = kPageCount / 64;

  bool IsCommittedAcrossPages(uint32_t address, uint32_t size) const;
  // Sets or clears the bits of pages [first, last); under mutex_. Returns how many changed.
  uint64_t MarkPages(uint64_t first, uint64_t last, bool committed);

  uint8_t* base_ = nullptr;
  // Taken by Commit, Decommit and FillCopyOnWrite, which change the host mapping and the table.
  mutable std::mutex mutex_;
  // One bit per page, page p at bit p % 64 of word p / 64: set once the page is accessible,
  // cleared before it is taken away.
  std::unique_ptr<std::atomic<uint64_t>[]> pages_;
  uint64_t committed_pages_ = 0;  // under mutex_
};

// The arena of the running title (set by the application frame at launch, or by a test).
GuestArena* CurrentArena();
void SetCurrentArena(GuestArena* arena);

// A fresh arena installed as the current one for its lifetime (tests).
class ScopedGuestArena {
 public:
  ScopedGuestArena() : previous_(CurrentArena()) { SetCurrentArena(&arena_); }
  ~ScopedGuestArena() { SetCurrentArena(previous_); }
  GuestArena& operator*() { return arena_; }
  GuestArena* operator->() { return &arena_; }
  GuestArena& get() { return arena_; }

 private:
  GuestArena arena_;
  GuestArena* previous_;
};

}  // namespace rex::memory
