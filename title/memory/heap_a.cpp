// HeapClassA: blocks with 32-byte big-endian headers in the managed memory, one chain in
// address order, free blocks also in an address-ordered free list; first fit bottom-up or
// top-down; releases one at a time or in sorted batches.
#include <algorithm>
#include <bit>
#include <new>
#include <cstring>

#include <sys/mman.h>

#include <fmt/format.h>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "title/memory/heap.h"
#include "title/memory/memory_log.h"

namespace title::memory {
namespace {

constexpr uint32_t H = HeapClassA::kHeaderSize;
constexpr uint32_t S = HeapClassA::kSentinel;
static_assert(FreeSpanIndex::kNone == S);

constexpr size_t kHugePage = size_t{2} << 20;

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint32_t PageCodeForName(const char* name) {
  if (name == nullptr) return 0;
  if (std::strcmp(name, kWriteCombinedHeapName) == 0) return 3;
  if (std::strcmp(name, kWriteCombinedHeapName2) == 0) return 5;
  if (std::strcmp(name, kUncachedHeapName) == 0) return 7;
  return 0;
}

// The block map's memory: anonymous zero pages, resident once written. A large map asks for
// huge pages: releases and allocations read and write its words all over it, and on small
// pages nearly each of them would first wait for a walk of the page tables.
uint64_t* MapBlockMap(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<uint64_t*>(p);
}

}  // namespace

void HeapClassA::MapDeleter::operator()(uint64_t* p) const { munmap(p, bytes); }

std::unique_ptr<HeapClassA> HeapClassA::Create(const HeapDescriptor& d, HeapSearch search) {
  const uint32_t unit = std::max<uint32_t>(d.default_alignment, 32);
  uint64_t size = d.size;
  if (IsPowerOfTwo(unit)) size = (size + unit - 1) & ~uint64_t{unit - 1};
  if (size > 0xFFFF0000u || size < 3ull * unit) {
    rex::log::Error(kHeapLog, "heap {}: size {:#x} cannot hold a heap with unit {}",
                    d.name ? d.name : "?", d.size, unit);
    return nullptr;
  }
  const uint32_t base = AllocPhysicalPages(static_cast<uint32_t>(size), PageCodeForName(d.name));
  auto* arena = rex::memory::CurrentArena();
  uint8_t* memory = (base != 0 && arena) ? arena->Translate(base, static_cast<uint32_t>(size)) : nullptr;
  if (memory == nullptr) {
    if (base != 0) FreePhysicalPages(base);
    rex::log::Error(kHeapLog, "heap {}: no memory for {:#x} bytes", d.name ? d.name : "?", size);
    return nullptr;
  }
  return std::unique_ptr<HeapClassA>(new HeapClassA(base, static_cast<uint32_t>(size),
                                                    d.default_alignment, unit, d.name, memory, search));
}

HeapClassA::HeapClassA(uint32_t base, uint32_t size, uint32_t alignment, uint32_t unit,
                       const char* name, uint8_t* memory, HeapSearch search)
    : base_(base), size_(size), alignment_(alignment), unit_(unit),
      unit_shift_(IsPowerOfTwo(unit) ? std::countr_zero(unit) : -1), name_(name), memory_(memory),
      queue_(std::make_unique_for_overwrite<uint32_t[]>(kBatchCapacity)),
      indexed_(search == HeapSearch::kIndexed),
      block_map_(MapBlockMap((size / unit / 32 + 1) * sizeof(uint64_t)),
                 MapDeleter{(size / unit / 32 + 1) * sizeof(uint64_t)}) {
  if (!block_map_) throw std::bad_alloc();
  // Every byte reads 0xFF until written; the pages take host memory only once they are.
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena == nullptr || arena->ToHost(base_) != memory_ || !arena->FillCopyOnWrite(base_, size_, 0xFF))
    std::memset(memory_, 0xFF, size_);
  const uint32_t boundary_flags = kInUse | kBoundary | kMarkBit | (alignment_ & 0xFFFF);
  const uint32_t lower = base_ + unit_ - H;
  const uint32_t first = base_ + 2 * unit_ - H;
  const uint32_t upper = base_ + size_ - H;
  for (uint32_t h : {lower, first, upper})
    for (uint32_t f = 0; f < 8; ++f) SetWord(h, Field(f), 0);
  SetWord(lower, kFlags, boundary_flags);
  SetWord(lower, kTag, kBoundaryBlockLabel);
  SetWord(first, kTag, kFreeBlockLabel);
  SetWord(upper, kFlags, boundary_flags);
  SetWord(upper, kTag, kBoundaryBlockLabel);
  MapBlock(lower, false);
  MapBlock(first, true);
  MapBlock(upper, false);
  sentinel_ = {S, S, S, S, 0, 0, kFreeBlockLabel, 0};
  LinkAfter(lower, S);
  LinkAfter(first, lower);
  LinkAfter(upper, first);
  LinkFreeAfter(first, S);
  if (indexed_) index_.Set(first, upper - first);
}

HeapClassA::~HeapClassA() {
  FreePhysicalPages(base_);
  base_ = 0;
}

void HeapClassA::Fill(uint32_t address, uint32_t count, uint8_t value) {
  if (address < base_ || address - base_ > size_ || count > size_ - (address - base_)) return;
  std::memset(memory_ + (address - base_), value, count);
}

void HeapClassA::LinkInto(uint32_t node, uint32_t after, Field next_field, Field prev_field) {
  uint32_t next = Word(after, next_field);
  SetWord(node, next_field, next);
  SetWord(node, prev_field, after);
  SetWord(next, prev_field, node);
  SetWord(after, next_field, node);
}

void HeapClassA::UnlinkFrom(uint32_t node, Field next_field, Field prev_field) {
  uint32_t next = Word(node, next_field), prev = Word(node, prev_field);
  SetWord(prev, next_field, next);
  SetWord(next, prev_field, prev);
}

void HeapClassA::LinkAfter(uint32_t node, uint32_t after) { LinkInto(node, after, kNext, kPrev); }

void HeapClassA::LinkFreeAfter(uint32_t node, uint32_t after) { LinkInto(node, after, kNextFree, kPrevFree); }

void HeapClassA::LinkFreeBefore(uint32_t node, uint32_t before) {
  LinkFreeAfter(node, Word(before, kPrevFree));
}

void HeapClassA::UnlinkChain(uint32_t node) { UnlinkFrom(node, kNext, kPrev); }

void HeapClassA::UnlinkFree(uint32_t node) {
  UnlinkFrom(node, kNextFree, kPrevFree);
  SetWord(node, kNextFree, 0);
  SetWord(node, kPrevFree, 0);
}

uint32_t HeapClassA::AllocateBlock(uint32_t size, uint32_t kind, uint32_t tag, uint32_t alignment) {
  ++serial_;
  if (size > size_) return 0;
  const uint32_t header = (kind & 1) ? FindFreeBlockFromTop(size) : FindFreeBlock(size, alignment);
  if (header == 0) return 0;
  const uint32_t align_bits = ((kind & 1) ? alignment_ : alignment) & 0xFFFF;
  SetWord(header, kFlags, kInUse | ((kind & 1) ? kTopDown : 0) | (mark_ ? kMarkBit : 0) | align_bits);
  MapBlock(header, false);
  SetWord(header, kSize, size);
  SetWord(header, kTag, tag);
  SetWord(header, kSerial, serial_);
  if (kind & 1) Fill(header + H, size, 0xCD);  // bottom-up, the search fills (TakeFreeBlock)
  return header + H;
}

uint32_t HeapClassA::FindFreeBlock(uint32_t size, uint32_t alignment) {
  const uint64_t needed = SpanFor(size);
  if (!indexed_) return WalkFreeBlocks(needed, alignment, size);
  if (needed > 0xFFFFFFFFu) return 0;
  // The index yields the free blocks whose span reaches the need, lowest first: those the walk
  // of the free list would stop at. The walk's own test then decides, and a block it refuses
  // (an alignment it cannot meet) leads on to the next candidate.
  for (uint32_t from = 0;;) {
    uint32_t b = index_.FirstFit(static_cast<uint32_t>(needed), from);
    if (b == FreeSpanIndex::kNone) return 0;
    // The block's header, the next block's, its free-list neighbours', the header of the free
    // rest above the allocation and the block map's words for the two are read or written next,
    // where no cache may hold them: asked for together, their misses overlap.
    uint32_t above;
    const uint32_t below = index_.Below(b, &above);
    const uint32_t span = index_.SpanOf(b);
    Prefetch(b);
    Prefetch(b + span);
    Prefetch(below);
    Prefetch(above);
    PrefetchMap(b);
    if (span > needed) {
      Prefetch(static_cast<uint32_t>(b + needed));
      PrefetchMap(static_cast<uint32_t>(b + needed));
    }
    const uint32_t n = Word(b, kNext);
    if (n == S || n <= b) return 0;
    if (TakeFreeBlock(b, needed, alignment, size)) return b;
    from = b + 1;
  }
}

// Bottom-up first fit by walking the free list from the lowest block.
uint32_t HeapClassA::WalkFreeBlocks(uint64_t needed, uint32_t alignment, uint32_t fill) {
  uint32_t b = Word(S, kNextFree);
  for (uint32_t steps = 0; b != S; b = Word(b, kNextFree)) {
    if (!IsHeader(b) || ++steps > size_ / H) {
      rex::log::Error(kHeapLog, "heap {}: free list damaged at {:#010x}", name_, b);
      return 0;
    }
    const uint32_t n = Word(b, kNext);
    if (n == S || n <= b) return 0;
    if (n - b < needed) continue;
    if (TakeFreeBlock(b, needed, alignment, fill)) return b;
  }
  return 0;
}

// The new block's area is filled as soon as its place is known, before the free list and the
// chain are relinked: the headers those touch (the free neighbours', the next block's, the
// rest's) were asked for by the search and arrive during the fill.
bool HeapClassA::TakeFreeBlock(uint32_t& b, uint64_t needed, uint32_t alignment, uint32_t fill) {
  const uint32_t n = Word(b, kNext);
  const uint64_t span = n - b;
  const uint32_t block = b;
  bool front = false;
  // Alignments are powers of two but for odd callers: masks then, divisions otherwise.
  const bool pow2 = IsPowerOfTwo(alignment);
  if (span == needed) {
    if (alignment != 0 && (pow2 ? (uint64_t{b} + unit_) & (alignment - 1) : (uint64_t{b} + unit_) % alignment) != 0)
      return false;
    Fill(b + H, fill, 0xCD);
    if (indexed_) index_.Erase(block);
  } else {
    if (alignment != 0) {
      uint64_t p = pow2 ? (uint64_t{b} + alignment - 1) & ~uint64_t{alignment - 1}
                        : (uint64_t{b} + alignment - 1) / alignment * alignment;
      if (p - b < 64) p += alignment;
      if (p > n || p + needed > n) return false;
      if (p - b > 32) {
        // Split off the front: b stays free below the aligned block.
        const uint32_t front_end = static_cast<uint32_t>(p - H);
        for (uint32_t f = 0; f < 8; ++f) SetWord(front_end, Field(f), 0);
        SetWord(front_end, kTag, kFreeBlockLabel);
        SetWord(b, kFlags, 0);
        SetWord(b, kSize, 0);
        SetWord(b, kTag, kFreeBlockLabel);
        LinkAfter(front_end, b);
        LinkFreeAfter(front_end, b);
        MapBlock(front_end, true);
        b = front_end;
        front = true;
      }
    }
    Fill(b + H, fill, 0xCD);
    const uint32_t rest = static_cast<uint32_t>(b + needed);
    for (uint32_t f = 0; f < 8; ++f) SetWord(rest, Field(f), 0);
    SetWord(rest, kTag, kFreeBlockLabel);
    LinkAfter(rest, b);
    LinkFreeAfter(rest, b);
    MapBlock(rest, true);
    if (indexed_) {
      if (front) {
        index_.Set(rest, n - rest);
        index_.Set(block, b - block);
      } else {
        index_.Rekey(block, rest, n - rest);  // the free block now starts above the allocation
      }
    }
  }
  UnlinkFree(b);
  return true;
}

uint32_t HeapClassA::FindFreeBlockFromTop(uint32_t size) {
  const uint64_t needed = SpanFor(size);
  if (!indexed_) return WalkFreeBlocksFromTop(needed);
  if (needed > 0xFFFFFFFFu) return 0;
  uint32_t b = index_.LastFit(static_cast<uint32_t>(needed));
  if (b == FreeSpanIndex::kNone) return 0;
  const uint32_t n = Word(b, kNext);
  if (n == S || n <= b) return 0;
  const uint32_t span = n - b;
  if (span > needed) {
    const uint32_t top = static_cast<uint32_t>(n - needed);
    for (uint32_t f = 0; f < 8; ++f) SetWord(top, Field(f), 0);
    SetWord(b, kFlags, 0);
    SetWord(b, kSize, 0);
    SetWord(b, kTag, kFreeBlockLabel);
    LinkAfter(top, b);
    LinkFreeAfter(top, b);
    MapBlock(top, true);
    index_.Set(b, top - b);
    b = top;
  } else {
    index_.Erase(b);
  }
  UnlinkFree(b);
  return b;
}

// Top-down first fit by walking the free list from the highest block.
uint32_t HeapClassA::WalkFreeBlocksFromTop(uint64_t needed) {
  uint32_t b = Word(S, kPrevFree);
  for (uint32_t steps = 0; b != S; b = Word(b, kPrevFree)) {
    if (!IsHeader(b) || ++steps > size_ / H) {
      rex::log::Error(kHeapLog, "heap {}: free list damaged at {:#010x}", name_, b);
      return 0;
    }
    const uint32_t n = Word(b, kNext);
    if (n == S || n <= b) continue;
    const uint64_t span = n - b;
    if (span < needed) continue;
    if (span > needed) {
      const uint32_t top = static_cast<uint32_t>(n - needed);
      for (uint32_t f = 0; f < 8; ++f) SetWord(top, Field(f), 0);
      SetWord(b, kFlags, 0);
      SetWord(b, kSize, 0);
      SetWord(b, kTag, kFreeBlockLabel);
      LinkAfter(top, b);
      LinkFreeAfter(top, b);
      MapBlock(top, true);
      b = top;
    }
    UnlinkFree(b);
    return b;
  }
  return 0;
}

// Whether pointer is the usable area of a block this heap handed out and still holds.
bool HeapClassA::IsAllocatedBlock(uint32_t pointer, const char** why) const {
  if (!InBlockRange(pointer)) {
    *why = "not a block of this heap";
    return false;
  }
  const uint32_t header = pointer - H;
  if ((Word(header, kFlags) & kInUse) == 0) {
    *why = "block is not in use (double free?)";
    return false;
  }
  if (!IsBlock(header) || Word(header, kNextFree) != 0 || Word(header, kPrevFree) != 0) {
    *why = "not the start of a block";
    return false;
  }
  return true;
}

uint32_t HeapClassA::ReleaseBlock(uint32_t pointer) {
  if (pointer == 0) return 1;
  const bool in_range = InBlockRange(pointer);
  if (batching_) {
    // The in-use test waits for the batch; the address must lie in the heap now.
    if (!in_range) {
      rex::log::Warning(kHeapLog, "heap {}: queued release of {:#010x} refused: not a block of this heap",
                        name_, pointer);
      return 0;
    }
    QueueFree(pointer);
    return 1;
  }
  const uint32_t header = pointer - H;
  // The released block's header and its block map word are seldom in a cache: they are asked
  // for first, and the index finds the free blocks on either side of the header in address
  // order (its free-list neighbours) while they arrive. Those neighbours' headers arrive while
  // the fill runs.
  uint32_t below = S, above = S;  // the index's "none" is the sentinel, the lists' ends
  if (in_range) {
    Prefetch(header);
    PrefetchMap(header);
    if (indexed_) {
      below = index_.Below(header, &above);
      Prefetch(below);
      Prefetch(above);
    }
  }
  const char* why = nullptr;
  if (!IsAllocatedBlock(pointer, &why)) {
    rex::log::Warning(kHeapLog, "heap {}: release of {:#010x} refused: {}", name_, pointer, why);
    return 0;
  }
  const uint32_t next = Word(header, kNext);
  // The merge reads the map words of the blocks on either side: they too arrive during the fill.
  PrefetchMap(next);
  PrefetchMap(Word(header, kPrev));
  if (next != 0 && next != S && next - header >= H) Fill(pointer, next - header - H, 0xDD);
  SetWord(header, kFlags, 0);
  SetWord(header, kTag, kFreeBlockLabel);
  MapBlock(header, true);
  if (indexed_) {
    // Between the two: below's next free block is above, so neither header needs reading.
    SetWord(header, kNextFree, above);
    SetWord(header, kPrevFree, below);
    SetWord(above, kPrevFree, header);
    SetWord(below, kNextFree, header);
  } else {
    InsertFreeBlockSorted(header);
  }
  MergeFreeNeighbours(header);
  return 1;
}

void HeapClassA::InsertFreeBlockSorted(uint32_t header) {
  if (indexed_) {
    const uint32_t below = FreeBlockBelow(header);
    if (Word(below, kNextFree) != header) LinkFreeAfter(header, below);
    return;
  }
  // The free block just below the header in address order is its place in the free list.
  // Look for it down the block chain first (short in a busy heap), then walk the free list.
  uint32_t below = Word(header, kPrev);
  for (int steps = 0; steps < 64 && below != S && below != 0; ++steps) {
    if ((Word(below, kFlags) & kInUse) == 0) {
      if (Word(below, kNextFree) != header) LinkFreeAfter(header, below);
      return;
    }
    below = Word(below, kPrev);
  }
  if (below == S) {
    if (Word(S, kNextFree) != header) LinkFreeAfter(header, S);
    return;
  }
  uint32_t cur = Word(S, kNextFree);
  for (uint32_t steps = 0; cur != S && cur != 0 && cur < header && ++steps <= size_ / H;)
    cur = Word(cur, kNextFree);
  if (cur == 0) cur = S;
  if (cur == header) return;
  LinkFreeBefore(header, cur);
}

uint32_t HeapClassA::FreeBlockBelow(uint32_t header) const {
  // A free neighbour gives the answer without a search: a free block just below is it, and a
  // free block just above has it as its free-list predecessor.
  const uint32_t prev = Word(header, kPrev);
  if (IsHeader(prev) && IsFreeBlock(prev)) return prev;
  const uint32_t next = Word(header, kNext);
  if (IsHeader(next) && IsFreeBlock(next)) return Word(next, kPrevFree);
  const uint32_t below = index_.Below(header);
  return below == FreeSpanIndex::kNone ? S : below;
}

// The block at header has just joined the free list (it is not in the index yet).
uint32_t HeapClassA::MergeFreeNeighbours(uint32_t header) {
  const uint32_t next = Word(header, kNext);
  const bool next_free = IsHeader(next) && IsFreeBlock(next);
  if (next_free) {
    UnlinkFree(next);
    UnlinkChain(next);
    for (Field f : {kNext, kPrev, kNextFree, kPrevFree}) SetWord(next, f, 0);
    UnmapBlock(next);
  }
  uint32_t survivor = header;
  const uint32_t prev = Word(header, kPrev);
  if (IsHeader(prev) && IsFreeBlock(prev)) {
    UnlinkFree(header);
    UnlinkChain(header);
    for (Field f : {kNext, kPrev, kNextFree, kPrevFree}) SetWord(header, f, 0);
    UnmapBlock(header);
    survivor = prev;
  }
  if (indexed_) {
    const uint32_t span = Word(survivor, kNext) - survivor;
    if (survivor != header) {
      if (next_free) index_.Erase(next);
      index_.Set(survivor, span);
    } else if (next_free) {
      index_.Rekey(next, header, span);  // the free block above now starts at the released one
    } else {
      index_.Set(header, span);
    }
  }
  return survivor;
}

void HeapClassA::QueueFree(uint32_t pointer) {
  if (queued_ >= kBatchCapacity) {
    ReleaseFreeBatch();
    queued_ = 0;
  }
  queue_[queued_++] = pointer;
}

void HeapClassA::EndFreeBatch() {
  batching_ = false;
  ReleaseFreeBatch();
  queued_ = 0;
}

void HeapClassA::ReleaseFreeBatch() {
  if (queued_ == 0) return;
  std::sort(queue_.get(), queue_.get() + queued_);
  uint32_t cursor = Word(S, kNextFree);
  for (uint32_t i = 0; i < queued_; ++i) {
    const uint32_t pointer = queue_[i];
    const char* why = nullptr;
    if (!IsAllocatedBlock(pointer, &why)) {
      rex::log::Warning(kHeapLog, "heap {}: queued release of {:#010x} refused: {}", name_, pointer, why);
      continue;
    }
    const uint32_t header = pointer - H;
    SetWord(header, kTag, kFreeBlockLabel);
    SetWord(header, kFlags, 0);
    MapBlock(header, true);
    if (indexed_) {
      InsertFreeBlockSorted(header);
    } else {
      uint32_t cur = cursor;
      for (uint32_t steps = 0; cur != S && cur != 0 && header > cur && ++steps <= size_ / H;)
        cur = Word(cur, kNextFree);
      if (cur == 0) cur = S;
      if (cur != header) LinkFreeBefore(header, cur);
    }
    cursor = MergeFreeNeighbours(header);
  }
}

uint32_t HeapClassA::GetAllocationSize(uint32_t pointer) const {
  if (pointer == 0) return 0;
  const uint32_t header = pointer - H;
  if (header == 0 || !IsHeader(header) || (Word(header, kFlags) & kInUse) == 0) return 0xFFFFFFFF;
  return Word(header, kSize);
}

const HeapStatistics& HeapClassA::RefreshStatistics() {
  auto& w = stats_.words;
  stats_.name = name_;
  for (int i = 6; i <= 15; ++i) w[i] = 0;
  uint32_t in_use = 0, free_count = 0, free_bytes = 0, largest = 0;
  uint32_t b = Word(S, kNext);
  for (uint32_t steps = 0; b != S && b != 0 && ++steps <= size_ / H + 2; b = Word(b, kNext)) {
    if (Word(b, kFlags) & kInUse) {
      ++in_use;
      continue;
    }
    const uint32_t n = Word(b, kNext);
    if (n == 0) break;
    const uint32_t span = n - b;
    free_bytes += span;
    largest = std::max(largest, span);
    ++free_count;
  }
  w[0] = 0;
  w[1] = size_;
  w[2] = in_use;
  w[5] = largest;
  w[6] = size_;
  w[7] = free_count;
  w[14] = free_bytes;
  return stats_;
}

void HeapClassA::CheckBlocks() const {
  uint32_t b = Word(S, kNext);
  for (uint32_t steps = 0; b != S && b != 0 && ++steps <= size_ / H + 2;) b = Word(b, kNext);
}

std::string HeapClassA::CheckInvariants(HeapWalk* walk) const {
  HeapWalk w;
  const uint32_t lower = base_ + unit_ - H, upper = base_ + size_ - H;
  const uint32_t limit = size_ / H + 2;
  uint32_t prev = S, steps = 0;
  bool prev_free = false;
  for (uint32_t b = Word(S, kNext); b != S; prev = b, b = Word(b, kNext)) {
    if (++steps > limit) return "block chain does not end";
    if (!IsHeader(b)) return fmt::format("chain link {:#x} outside the heap", b);
    if (Word(b, kPrev) != prev) return fmt::format("block {:#x}: previous link wrong", b);
    if (prev != S && b <= prev) return fmt::format("block {:#x}: chain not ascending", b);
    if ((b + H - base_) % unit_ != 0) return fmt::format("block {:#x}: misplaced header", b);
    if (prev == S && b != lower) return "chain does not start at the lower boundary";
    const uint32_t flags = Word(b, kFlags);
    const uint32_t next = Word(b, kNext);
    if (b == lower || b == upper) {
      if ((flags & (kInUse | kBoundary)) != (kInUse | kBoundary)) return "boundary block damaged";
      if (b == upper && next != S) return "upper boundary is not the last block";
      if (b == lower) continue;
      break;
    }
    if (next == S || next <= b) return fmt::format("block {:#x}: next link wrong", b);
    const uint32_t span = next - b;
    if (span % unit_ != 0 && (unit_ & (unit_ - 1)) == 0) return fmt::format("block {:#x}: span {}", b, span);
    if (flags & kInUse) {
      if (Word(b, kNextFree) != 0 || Word(b, kPrevFree) != 0) return fmt::format("used block {:#x} linked as free", b);
      if (Word(b, kSize) > span - H) return fmt::format("block {:#x}: size beyond span", b);
      ++w.in_use_count;
      w.in_use_bytes += span;
      prev_free = false;
    } else {
      if (flags != 0) return fmt::format("free block {:#x}: flags {:#x}", b, flags);
      if (Word(b, kTag) != kFreeBlockLabel) return fmt::format("free block {:#x}: tag", b);
      if (prev_free) return fmt::format("free block {:#x} not merged with the one below", b);
      ++w.free_count;
      w.free_bytes += span;
      w.largest_free = std::max(w.largest_free, span);
      prev_free = true;
    }
  }
  if (Word(S, kPrev) != upper) return "sentinel's previous link is not the upper boundary";
  // The block map marks exactly the chain's blocks, and the free ones among them.
  uint64_t mapped = 0, mapped_free = 0;
  for (uint32_t i = 0; i <= size_ / unit_ / 32; ++i) {
    mapped += std::popcount(block_map_[i] & 0x5555555555555555ull);
    mapped_free += std::popcount(block_map_[i] & 0xAAAAAAAAAAAAAAAAull);
  }
  for (uint32_t b = Word(S, kNext); b != S; b = Word(b, kNext)) {
    if (!IsBlock(b) || IsFreeBlock(b) != ((Word(b, kFlags) & kInUse) == 0))
      return fmt::format("block map wrong at {:#x}", b);
  }
  if (mapped != w.in_use_count + 2 + w.free_count || mapped_free != w.free_count)
    return fmt::format("block map holds {} blocks, {} free", mapped, mapped_free);
  w.in_use_count += 2;  // the boundaries
  uint32_t count = 0, fprev = S;
  steps = 0;
  for (uint32_t f = Word(S, kNextFree); f != S; fprev = f, f = Word(f, kNextFree)) {
    if (++steps > limit || !IsHeader(f)) return "free list damaged";
    if (Word(f, kPrevFree) != fprev) return fmt::format("free block {:#x}: previous free link wrong", f);
    if (fprev != S && f <= fprev) return "free list not ascending";
    if (Word(f, kFlags) & kInUse) return fmt::format("used block {:#x} on the free list", f);
    ++count;
  }
  if (Word(S, kPrevFree) != fprev) return "sentinel's previous free link wrong";
  if (count != w.free_count) return fmt::format("free list holds {} blocks, chain {}", count, w.free_count);
  if (indexed_) {
    // The index holds exactly the free list's blocks, each with its span.
    if (const char* fault = index_.Check()) return fmt::format("free-span index: {}", fault);
    if (index_.size() != count) return fmt::format("index holds {} blocks, free list {}", index_.size(), count);
    uint32_t f = Word(S, kNextFree);
    for (uint32_t key : index_.Keys()) {
      if (key != f) return fmt::format("index holds {:#x} where the free list has {:#x}", key, f);
      if (index_.SpanOf(key) != Word(f, kNext) - f) return fmt::format("index span of {:#x} wrong", key);
      f = Word(f, kNextFree);
    }
  }
  if (walk) *walk = w;
  return {};
}

}  // namespace title::memory
