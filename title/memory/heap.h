// The title's heap classes. A heap manages one range of guest memory and hands out guest
// addresses. HeapClassA keeps a 32-byte big-endian header in front of every block inside the
// managed memory; HeapClassB keeps block records in the heap object and never touches the
// memory it manages. Neither class locks: the memory manager serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/prefetch.h"
#include "title/memory/memory_constants.h"
#include "title/memory/free_span_index.h"

namespace title::memory {

// Statistics of one heap, 26 words; which words a class writes is listed at each class.
// Word 0 is the heap's name; here the name is kept beside the words as a pointer.
struct HeapStatistics {
  std::array<uint32_t, 26> words{};
  const char* name = nullptr;
};

// What a full walk of a heap finds (CheckInvariants); tests compare it with the statistics.
struct HeapWalk {
  uint32_t in_use_count = 0;
  uint64_t in_use_bytes = 0;  // spans (class A, headers included) or record sizes (class B)
  uint32_t free_count = 0;
  uint64_t free_bytes = 0;
  uint32_t largest_free = 0;
  uint32_t largest_in_use = 0;
};

class Heap {
 public:
  virtual ~Heap() = default;
  // Address of the usable area, or 0. An odd kind allocates top-down, an even kind bottom-up.
  virtual uint32_t AllocateBlock(uint32_t size, uint32_t kind, uint32_t tag, uint32_t alignment) = 0;
  // 1 when handled, 0 when refused.
  virtual uint32_t ReleaseBlock(uint32_t address) = 0;
  virtual uint32_t GetAllocationSize(uint32_t address) const = 0;
  virtual const HeapStatistics& RefreshStatistics() = 0;
  virtual const HeapStatistics& GetStatistics() const = 0;
  virtual void CheckBlocks() const = 0;
  virtual void BeginFreeBatch() = 0;
  virtual void EndFreeBatch() = 0;
  virtual uint32_t GetHeapBase() const = 0;
  virtual uint32_t GetHeapSize() const = 0;
  // A full check of the heap's structure (tests and debugging): empty when sound, else the
  // first fault found. Fills walk with the totals it found.
  virtual std::string CheckInvariants(HeapWalk* walk = nullptr) const = 0;
};

// How a heap finds a free block: through its index of free spans (the program's way), or by
// walking its free lists block by block, the plain search the index stands for (kept for
// tests, which compare the two).
enum class HeapSearch { kIndexed, kPlainWalk };

// The backing memory of both classes: physically contiguous, 64 KB aligned. Page codes 3 and
// 5 give write-combined memory, 7 uncached memory, every other code ordinary cached memory.
uint32_t AllocPhysicalPages(uint32_t size, uint32_t page_code);
void FreePhysicalPages(uint32_t address);

// General-purpose heap with in-memory block headers, first fit, and batched release.
// Statistics words written: 0, 1 and 6 (size), 2 (blocks in use, boundaries included),
// 5 (largest free span), 7 (free blocks), 14 (free bytes); 8-13 and 15 are zeroed.
class HeapClassA final : public Heap {
 public:
  static constexpr uint32_t kHeaderSize = 32;
  static constexpr uint32_t kBatchCapacity = 10000;
  // Header words.
  enum Field : uint32_t { kNext, kPrev, kNextFree, kPrevFree, kFlags, kSize, kTag, kSerial };
  static constexpr uint32_t kInUse = 0x80000000;
  static constexpr uint32_t kTopDown = 0x40000000;
  static constexpr uint32_t kBoundary = 0x20000000;
  static constexpr uint32_t kMarkBit = 0x00010000;
  // The address that stands for the sentinel (the list head in the heap object) in links.
  static constexpr uint32_t kSentinel = 0xFFFFFFFF;

  // CreateHeapClassA: takes its memory with AllocPhysicalPages; nullptr (logged) when the
  // memory cannot be had or the descriptor is too small for the three initial blocks.
  static std::unique_ptr<HeapClassA> Create(const HeapDescriptor& descriptor,
                                            HeapSearch search = HeapSearch::kIndexed);
  ~HeapClassA() override;

  uint32_t AllocateBlock(uint32_t size, uint32_t kind, uint32_t tag, uint32_t alignment) override;
  uint32_t ReleaseBlock(uint32_t address) override;
  uint32_t GetAllocationSize(uint32_t address) const override;
  const HeapStatistics& RefreshStatistics() override;
  const HeapStatistics& GetStatistics() const override { return stats_; }
  void CheckBlocks() const override;
  void BeginFreeBatch() override { batching_ = true; }
  void EndFreeBatch() override;
  uint32_t GetHeapBase() const override { return base_; }
  uint32_t GetHeapSize() const override { return size_; }
  std::string CheckInvariants(HeapWalk* walk = nullptr) const override;

  uint32_t unit() const { return unit_; }
  uint32_t queued_count() const { return queued_; }
  bool batching() const { return batching_; }
  uint32_t Word(uint32_t header, Field field) const {
    if (header == kSentinel) return sentinel_[field];
    if (!IsHeader(header)) return 0;
    const uint8_t* p = memory_ + (header - base_) + 4 * field;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }

 private:
  HeapClassA(uint32_t base, uint32_t size, uint32_t alignment, uint32_t unit, const char* name,
             uint8_t* memory, HeapSearch search);
  void SetWord(uint32_t header, Field field, uint32_t value) {
    if (header == kSentinel) {
      sentinel_[field] = value;
    } else if (IsHeader(header)) {
      rex::StoreBe32(memory_ + (header - base_) + 4 * field, value);
    }
  }
  bool IsHeader(uint32_t header) const {
    return header != kSentinel && header >= base_ && header - base_ <= size_ - kHeaderSize;
  }
  // Whether pointer lies where a usable area can start: above the lower boundary and the first
  // block, below the upper boundary, at a unit's end. Reads nothing.
  bool InBlockRange(uint32_t pointer) const {
    return pointer >= base_ + 2 * unit_ && pointer < base_ + size_ - kHeaderSize && OffsetInUnit(pointer - base_) == 0;
  }
  bool IsAllocatedBlock(uint32_t pointer, const char** why) const;
  // The unit arithmetic: shifts and masks when the unit is a power of two (the usual case).
  uint32_t OffsetInUnit(uint32_t offset) const {
    return unit_shift_ >= 0 ? offset & (unit_ - 1) : offset % unit_;
  }
  // The span a block of size bytes takes: the size in whole units and one unit for the header.
  uint64_t SpanFor(uint32_t size) const {
    if (unit_shift_ >= 0) return ((uint64_t{size} + unit_ - 1) & ~uint64_t{unit_ - 1}) + unit_;
    return ((uint64_t{size} + unit_ - 1) / unit_) * unit_ + unit_;
  }
  void LinkAfter(uint32_t node, uint32_t after);          // block chain
  void LinkFreeAfter(uint32_t node, uint32_t after);      // free list
  void LinkFreeBefore(uint32_t node, uint32_t before);
  void UnlinkChain(uint32_t node);
  void UnlinkFree(uint32_t node);
  // Either list by its two link fields.
  void LinkInto(uint32_t node, uint32_t after, Field next_field, Field prev_field);
  void UnlinkFrom(uint32_t node, Field next_field, Field prev_field);
  uint32_t FindFreeBlock(uint32_t size, uint32_t alignment);
  uint32_t FindFreeBlockFromTop(uint32_t size);
  uint32_t WalkFreeBlocks(uint64_t needed, uint32_t alignment, uint32_t fill);
  uint32_t WalkFreeBlocksFromTop(uint64_t needed);
  // Makes the block at b (free, span at least needed) the allocation and fills the first
  // `fill` bytes of its area with 0xCD; false (nothing changed) when the alignment test
  // refuses it.
  bool TakeFreeBlock(uint32_t& b, uint64_t needed, uint32_t alignment, uint32_t fill);
  void InsertFreeBlockSorted(uint32_t header);
  // The free block below header in address order, or the sentinel (free-list position).
  uint32_t FreeBlockBelow(uint32_t header) const;
  uint32_t MergeFreeNeighbours(uint32_t header);
  void QueueFree(uint32_t pointer);
  void ReleaseFreeBatch();
  void Fill(uint32_t address, uint32_t count, uint8_t value);
  // Asks for the cache line of a header that is about to be read or written.
  void Prefetch(uint32_t header) const {
    if (IsHeader(header)) rex::PrefetchForWrite(memory_ + (header - base_));
  }
  // Asks for the block map word that holds a header's bits.
  void PrefetchMap(uint32_t header) const {
    if (IsHeader(header)) rex::PrefetchForWrite(&block_map_[UnitOf(header) / 32]);
  }

  // The block map, outside the managed memory: two bits for each unit of it, telling that a
  // block's header lies at the unit's end and whether that block is free. It answers what a
  // release asks about a block and its neighbours (is this a block? is the one below or above
  // free?) without reading the neighbours' headers, which often no cache holds.
  uint32_t UnitOf(uint32_t header) const {
    const uint32_t offset = header + kHeaderSize - base_;
    return unit_shift_ >= 0 ? offset >> unit_shift_ : offset / unit_;
  }
  uint64_t MapBits(uint32_t header) const {
    const uint32_t u = UnitOf(header);
    return (block_map_[u / 32] >> (2 * (u % 32))) & 3;
  }
  bool IsBlock(uint32_t header) const { return (MapBits(header) & 1) != 0; }
  bool IsFreeBlock(uint32_t header) const { return MapBits(header) == 3; }
  void MapBlock(uint32_t header, bool free) {
    const uint32_t u = UnitOf(header);
    uint64_t& word = block_map_[u / 32];
    word = (word & ~(uint64_t{3} << (2 * (u % 32)))) | (uint64_t{free ? 3u : 1u} << (2 * (u % 32)));
  }
  void UnmapBlock(uint32_t header) {
    const uint32_t u = UnitOf(header);
    block_map_[u / 32] &= ~(uint64_t{3} << (2 * (u % 32)));
  }

  uint32_t base_;
  uint32_t size_;
  uint32_t alignment_;  // the descriptor's, unchanged
  uint32_t unit_;       // max(alignment, 32)
  int unit_shift_;      // log2 of the unit, or -1 when it is not a power of two
  const char* name_;
  uint8_t* memory_;     // host view of [base_, base_ + size_)
  std::array<uint32_t, 8> sentinel_{};
  uint8_t mark_ = 0;
  uint32_t serial_ = 0;
  HeapStatistics stats_;
  bool batching_ = false;
  uint32_t queued_ = 0;
  std::unique_ptr<uint32_t[]> queue_;  // the first queued_ entries are the queued releases
  bool indexed_;
  FreeSpanIndex index_;  // every free block and its span (indexed search only)
  struct MapDeleter {
    size_t bytes = 0;
    void operator()(uint64_t* p) const;
  };
  std::unique_ptr<uint64_t[], MapDeleter> block_map_;  // zeroed pages: resident once written
};

// One block record of HeapClassB.
struct HeapBlockRecord {
  uint8_t flags = 0;  // bit 7: in use
  uint32_t address = 0;
  uint32_t size = 0;
  uint32_t alignment = 0;
  uint32_t tag = 0;
  uint32_t serial = 0;
  bool in_use() const { return (flags & 0x80) != 0; }
};

// Storage from calloc, given back with free: zeroed without being written, so that its pages
// take host memory only once they are used.
struct FreeWithFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], FreeWithFree> ZeroedArray(size_t count) {
  static_assert(std::is_trivially_copyable_v<T>, "zeroed storage holds plain records");
  T* p = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (p == nullptr) throw std::bad_alloc();
  return std::unique_ptr<T[], FreeWithFree>(p);
}

// Record address -> node index for at most HeapClassB::kPoolSize records: open addressing with
// linear probing in a fixed table of 32,768 slots (at most a third full), removal by shifting
// the following entries back, so a lookup never meets a tombstone. A slot holds its node plus
// one: a zeroed table is empty.
class RecordAddressMap {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  RecordAddressMap() : slots_(ZeroedArray<Slot>(kSlots)) {}
  uint32_t Find(uint32_t address) const {
    for (uint32_t i = Home(address);; i = (i + 1) & kMask) {
      const Slot& s = slots_[i];
      if (s.entry == 0) return kNone;
      if (s.address == address) return s.entry - 1;
    }
  }
  void Set(uint32_t address, uint32_t node) {
    for (uint32_t i = Home(address);; i = (i + 1) & kMask) {
      Slot& s = slots_[i];
      if (s.entry == 0) {
        s = {address, node + 1};
        ++count_;
        return;
      }
      if (s.address == address) {
        s.entry = node + 1;
        return;
      }
    }
  }
  void Erase(uint32_t address) {
    uint32_t i = Home(address);
    while (slots_[i].entry != 0 && slots_[i].address != address) i = (i + 1) & kMask;
    if (slots_[i].entry == 0) return;
    --count_;
    // Entries after the gap whose home does not lie in (gap, their slot] move back into it.
    for (uint32_t j = (i + 1) & kMask; slots_[j].entry != 0; j = (j + 1) & kMask) {
      const uint32_t home = Home(slots_[j].address);
      if (((j - home) & kMask) >= ((j - i) & kMask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].entry = 0;
  }
  void Clear() {
    std::memset(slots_.get(), 0, sizeof(Slot) * kSlots);
    count_ = 0;
  }
  uint32_t size() const { return count_; }

 private:
  static constexpr uint32_t kBits = 15;
  static constexpr uint32_t kSlots = 1u << kBits;
  static constexpr uint32_t kMask = kSlots - 1;
  struct Slot {
    uint32_t address;
    uint32_t entry;  // node + 1; 0 when the slot is empty
  };
  // Addresses are multiples of 32: the low bits carry nothing.
  static uint32_t Home(uint32_t address) { return ((address >> 5) * 0x9E3779B1u) >> (32 - kBits); }
  std::unique_ptr<Slot[], FreeWithFree> slots_;
  uint32_t count_ = 0;
};

// Physical-memory heap: block records from a fixed pool of 10,000, in address order,
// covering the managed range exactly. Sizes and addresses are multiples of 32.
// Statistics words written: 0, 1 and 6 (end - start), 2 (records in use), 3 (bytes in use),
// 4 (largest in use), 5 (largest free), 12 (free bytes), 16-25 (size classes).
class HeapClassB final : public Heap {
 public:
  static constexpr uint32_t kPoolSize = 10000;

  // CreateHeapClassB: takes write-combined memory (page code 3) and builds the heap over it;
  // nullptr (logged) when the memory cannot be had.
  static std::unique_ptr<HeapClassB> Create(const HeapDescriptor& descriptor,
                                            HeapSearch search = HeapSearch::kIndexed);
  // ConstructHeapClassB over memory the caller owns (the heap never touches it).
  HeapClassB(uint32_t base, uint32_t size, const char* name, bool owns_memory = false,
             HeapSearch search = HeapSearch::kIndexed);
  ~HeapClassB() override;

  uint32_t AllocateBlock(uint32_t size, uint32_t kind, uint32_t tag, uint32_t alignment) override;
  uint32_t ReleaseBlock(uint32_t address) override;
  uint32_t GetAllocationSize(uint32_t address) const override;
  const HeapStatistics& RefreshStatistics() override;
  const HeapStatistics& GetStatistics() const override { return stats_; }
  void CheckBlocks() const override {}
  void BeginFreeBatch() override {}
  void EndFreeBatch() override {}
  uint32_t GetHeapBase() const override { return base_; }
  uint32_t GetHeapSize() const override { return size_; }
  std::string CheckInvariants(HeapWalk* walk = nullptr) const override;

  // The records in address order (tests).
  std::vector<HeapBlockRecord> Records() const;
  uint32_t pool_free() const { return pool_count_; }
  uint32_t start() const { return start_; }
  uint32_t end() const { return end_; }

 private:
  static constexpr uint32_t kList = 0;  // node index of the list sentinel
  static constexpr uint32_t kPool = 1;  // node index of the pool sentinel
  struct Node {
    uint32_t next = 0;
    uint32_t prev = 0;
    HeapBlockRecord record;
  };
  uint32_t InsertRecord(uint32_t position, const HeapBlockRecord& record);
  void Unlink(uint32_t node);
  void LinkBefore(uint32_t node, uint32_t position);
  bool MergeRecords(uint32_t first, uint32_t second);
  uint32_t AllocateBottomUp(uint32_t size, uint32_t tag, uint32_t alignment);
  uint32_t AllocateTopDown(uint32_t size, uint32_t tag, uint32_t alignment);
  uint32_t AllocateFromRecord(uint32_t node, uint32_t size, uint32_t alignment, uint32_t tag);
  uint32_t AllocateFromRecordTop(uint32_t node, uint32_t size, uint32_t alignment, uint32_t tag);
  void FreeRecord(uint32_t address);

  uint32_t base_;
  uint32_t size_;
  const char* name_;
  bool owns_memory_;
  // [0] list sentinel, [1] pool sentinel, then the pool's nodes: those given back, linked from
  // the pool sentinel, and from fresh_ on those never used (zeroed, not yet linked).
  std::unique_ptr<Node[], FreeWithFree> nodes_;
  uint32_t fresh_ = kPool + 1;
  // Record address -> node of every listed record, so a release finds its record at once.
  RecordAddressMap by_address_;
  uint32_t pool_count_ = 0;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  uint32_t serial_ = 0;
  HeapStatistics stats_;
  bool indexed_;
  FreeSpanIndex index_;  // every free record and its size (indexed search only)
};

}  // namespace title::memory
