// HeapClassB: block records in a fixed pool inside the heap object, in address order; the
// managed (physical, write-combined) memory itself is never read or written.
#include <algorithm>

#include <fmt/format.h>

#include "rex/base/log.h"
#include "title/memory/heap.h"
#include "title/memory/memory_log.h"

namespace title::memory {
namespace {

// Alignments are powers of two but for odd callers: masks then, divisions otherwise.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Bytes to skip before the first aligned address, 0 when the record already starts on one. At
// 0x1020 with alignment 0x100 the mask leaves 0xE0, which leads to 0x1100.
uint32_t FrontPadding(const HeapBlockRecord& r, uint32_t alignment) {
  if (IsPowerOfTwo(alignment)) return (0u - r.address) & (alignment - 1);
  // The outer modulo turns a full step of alignment back into 0. An alignment of 0 would divide by
  // zero here; NormaliseRequest raises it to at least 32 first.
  return (alignment - r.address % alignment) % alignment;
}

// How far the highest possible place for size bytes lies above an aligned address; these bytes end
// up free above the block. Needs r.size >= size. For 0x1000+0x1000, size 0x120 and alignment
// 0x100, the top place is 0x1EE0 and the result 0xE0.
uint32_t TopMisalignment(const HeapBlockRecord& r, uint32_t size, uint32_t alignment) {
  const uint32_t top = r.address + r.size - size;
  return IsPowerOfTwo(alignment) ? top & (alignment - 1) : top % alignment;
}

// Serves both directions: if the block fits at the lowest aligned address, rounding the top place
// down cannot fall below that address either. The sum is taken in 64 bits so that a large size
// cannot wrap.
bool RecordFits(const HeapBlockRecord& r, uint32_t size, uint32_t alignment) {
  return !r.in_use() && uint64_t{r.size} >= uint64_t{FrontPadding(r, alignment)} + size;
}

// The lower n bytes of a record as a piece of their own; the record keeps the rest.
HeapBlockRecord CarveFront(HeapBlockRecord& r, uint32_t n) {
  // The copy carries over flags, tag and alignment as well, so callers relabel whichever part
  // needs it.
  HeapBlockRecord piece = r;
  if (r.size > n) {
    piece.size = n;
    r.address += n;
    r.size -= n;
  } else {
    piece.address = 0;
    piece.size = 0;
  }
  return piece;
}

// All but the highest n bytes of a record as a piece; the record keeps its highest n bytes.
HeapBlockRecord CarveTail(HeapBlockRecord& r, uint32_t n) {
  // What comes back is the lower part, at the old address; the record itself moves up. Callers
  // must therefore enter its new address in the address map.
  HeapBlockRecord piece = r;
  if (r.size > n) {
    piece.size = r.size - n;
    r.address += r.size - n;
    r.size = n;
  } else {
    piece.address = 0;
    piece.size = 0;
  }
  return piece;
}

// Offset within the five statistics counters for used or for free records. Limits belong to the
// class above: 256 bytes is class 1.
uint32_t SizeClass(uint32_t size) {
  if (size < 256) return 0;
  if (size < 4096) return 1;
  if (size < 65536) return 2;
  if (size < 1048576) return 3;
  return 4;
}

}  // namespace

std::unique_ptr<HeapClassB> HeapClassB::Create(const HeapDescriptor& d, HeapSearch search) {
  const uint32_t base = AllocPhysicalPages(d.size, 3);
  if (base == 0) {
    rex::log::Error(kHeapLog, "heap {}: no physical memory for {:#x} bytes", d.name ? d.name : "?", d.size);
    return nullptr;
  }
  // Passing true hands the pages to the heap object, whose destructor gives them back.
  return std::make_unique<HeapClassB>(base, d.size, d.name, true, search);
}

HeapClassB::HeapClassB(uint32_t base, uint32_t size, const char* name, bool owns_memory, HeapSearch search)
    : base_(base), size_(size), name_(name), owns_memory_(owns_memory), nodes_(ZeroedArray<Node>(kPoolSize + 2)),
      indexed_(search == HeapSearch::kIndexed) {
  // The lists are circular and headed by nodes of their own, hence the two extra nodes: an empty
  // list is a head linked to itself, and linking needs no end cases.
  nodes_[kList].next = nodes_[kList].prev = kList;
  // Every other node is in the pool, none yet given back.
  nodes_[kPool].next = nodes_[kPool].prev = kPool;
  // Counts both the nodes given back and those not yet used, so it is the number of records that
  // can still be added.
  pool_count_ = kPoolSize;
  HeapBlockRecord r;
  r.address = base;
  r.size = size;
  // The start is rounded up and the size down to 32 bytes. Base 0x1010 with size 0x1000 gives
  // padding 0x10 and a range of 0x1020 to 0x2000. A size below the padding leaves one empty
  // record, which stays out of the free-span index.
  const uint32_t padding = FrontPadding(r, 32);
  r.address = base + padding;
  r.size = size >= padding ? (size - padding) & ~31u : 0;
  InsertRecord(kList, r);
  start_ = r.address;
  end_ = r.address + r.size;
  if (indexed_ && r.size != 0) index_.Set(r.address, r.size);
}

HeapClassB::~HeapClassB() {
  // The records and the pool go with the heap object: only the memory is given back.
  if (owns_memory_) FreePhysicalPages(base_);
}

void HeapClassB::Unlink(uint32_t node) {
  Node& n = nodes_[node];
  nodes_[n.prev].next = n.next;
  nodes_[n.next].prev = n.prev;
  n.next = n.prev = node;
}

// With a list head as position this appends at the end of the list. The old predecessor must be
// read before position's link is overwritten.
void HeapClassB::LinkBefore(uint32_t node, uint32_t position) {
  Node& n = nodes_[node];
  n.next = position;
  n.prev = nodes_[position].prev;
  nodes_[n.prev].next = node;
  nodes_[position].prev = node;
}

// Places a copy of the record before position and enters its address in the map. The free-span
// index is left to the caller, who knows whether the record is to stay free.
uint32_t HeapClassB::InsertRecord(uint32_t position, const HeapBlockRecord& record) {
  // A node given back first (the one given back last, which a cache may still hold), else
  // one never used.
  uint32_t node = nodes_[kPool].next;
  if (node != kPool) {
    Unlink(node);
  } else if (fresh_ < kPoolSize + 2) {
    node = fresh_++;
  } else {
    // No node left: the list head, which holds no record, stands for failure. The allocation paths
    // compare their need with pool_count_ beforehand and so do not get here.
    return kList;
  }
  --pool_count_;
  nodes_[node].record = record;
  LinkBefore(node, position);
  by_address_.Set(record.address, node);
  return node;
}

// Joins second into first if both are free and touch; otherwise nothing changes. The lower record
// keeps its node and address, so its map entry stays valid. The free-span index is not updated
// here: FreeRecord does that once it knows both merges.
bool HeapClassB::MergeRecords(uint32_t first, uint32_t second) {
  HeapBlockRecord& a = nodes_[first].record;
  const HeapBlockRecord& b = nodes_[second].record;
  if (a.in_use() || b.in_use() || b.address != a.address + a.size) return false;
  a.size += b.size;
  by_address_.Erase(b.address);
  Unlink(second);
  // The pool hands out the node it took back last: one a cache still holds.
  LinkBefore(second, nodes_[kPool].next);
  ++pool_count_;
  return true;
}

uint32_t HeapClassB::AllocateBlock(uint32_t size, uint32_t kind, uint32_t tag, uint32_t alignment) {
  return (kind & 1) ? AllocateTopDown(size, tag, alignment) : AllocateBottomUp(size, tag, alignment);
}

namespace {
bool NormaliseRequest(uint32_t& size, uint32_t& alignment) {
  // 0xFFFFFFE0 is the largest size that can be rounded up; one byte more and adding 31 would wrap
  // to 0.
  if (size > 0xFFFFFFE0u) return false;
  size = size < 32 ? 32 : (size + 31) & ~31u;
  if (alignment < 32) alignment = 32;
  return true;
}
}  // namespace

uint32_t HeapClassB::AllocateBottomUp(uint32_t size, uint32_t tag, uint32_t alignment) {
  if (!NormaliseRequest(size, alignment)) return 0;
  if (indexed_) {
    // The index yields the free records of at least the size, lowest first: the ones the
    // walk would test. A record the front padding leaves too small leads on to the next.
    for (uint32_t from = start_;;) {
      const uint32_t at = index_.FirstFit(size, from);
      if (at == FreeSpanIndex::kNone) return 0;
      const uint32_t n = by_address_.Find(at);
      if (RecordFits(nodes_[n].record, size, alignment)) return AllocateFromRecord(n, size, alignment, tag);
      // Large enough but badly placed: a record at 0x1020 of 0x60 bytes passes the index for size
      // 0x40, yet alignment 0x100 needs 0xE0 of padding first. The search resumes just past its
      // address, so it cannot yield the same record again.
      from = at + 1;
    }
  }
  for (uint32_t n = nodes_[kList].next; n != kList; n = nodes_[n].next)
    if (RecordFits(nodes_[n].record, size, alignment)) return AllocateFromRecord(n, size, alignment, tag);
  return 0;
}

uint32_t HeapClassB::AllocateTopDown(uint32_t size, uint32_t tag, uint32_t alignment) {
  if (!NormaliseRequest(size, alignment)) return 0;
  if (indexed_) {
    for (uint32_t to = end_;;) {
      const uint32_t at = index_.LastFit(size, to);
      if (at == FreeSpanIndex::kNone) return 0;
      const uint32_t n = by_address_.Find(at);
      if (RecordFits(nodes_[n].record, size, alignment)) return AllocateFromRecordTop(n, size, alignment, tag);
      // Going below address 0 would wrap to the highest address and start the search over.
      if (at == 0) return 0;
      to = at - 1;
    }
  }
  for (uint32_t n = nodes_[kList].prev; n != kList; n = nodes_[n].prev)
    if (RecordFits(nodes_[n].record, size, alignment)) return AllocateFromRecordTop(n, size, alignment, tag);
  return 0;
}

// Splits a free record into padding, allocation and rest, the first and last only where needed.
// The caller must have checked RecordFits. From 0x1020+0x400, size 0x40 at alignment 0x100 gives
// padding 0x1020+0xE0, the block 0x1100+0x40 and the rest 0x1140+0x2E0, which takes two more
// records.
uint32_t HeapClassB::AllocateFromRecord(uint32_t node, uint32_t size, uint32_t alignment, uint32_t tag) {
  HeapBlockRecord& r = nodes_[node].record;
  const uint32_t padding = FrontPadding(r, alignment);
  // Count the records this needs first, so that a short pool changes nothing.
  const uint32_t needed = (padding != 0) + (r.size - padding != size);
  if (needed > pool_count_) return 0;
  const uint32_t old_address = r.address;
  if (padding != 0) {
    HeapBlockRecord piece = CarveFront(r, padding);
    piece.alignment = 0;
    piece.tag = kPaddingLabel;
    // The shortened record is entered under its new address first; InsertRecord then gives the old
    // address to the padding's node.
    by_address_.Set(r.address, node);
    InsertRecord(node, piece);
    if (indexed_) index_.Set(piece.address, piece.size);  // the padding keeps the old address
  }
  // On an exact fit the existing node becomes the allocation; otherwise a new node below it does,
  // and the existing one keeps the rest.
  uint32_t alloc = node;
  if (r.size != size) {
    HeapBlockRecord piece = CarveFront(r, size);
    piece.alignment = 0;
    by_address_.Set(r.address, node);
    alloc = InsertRecord(node, piece);
    r.alignment = 0;
    r.tag = kRemainderLabel;
    // The rest, above the allocation, is the free record that moved up.
    if (indexed_) {
      if (padding != 0) {
        index_.Set(r.address, r.size);
      } else {
        // Without padding no free piece starts at the old address any more, so its index entry
        // moves up to the rest.
        index_.Rekey(old_address, r.address, r.size);
      }
    }
  } else if (indexed_ && padding == 0) {
    // The whole record was taken. With padding the entry must stay, since it now describes the
    // padding.
    index_.Erase(old_address);
  }
  HeapBlockRecord& a = nodes_[alloc].record;
  // The bit FreeRecord clears again. It is set last, after the splits, so that the pieces copied
  // from the record remain marked free.
  a.flags |= 0x80;
  a.alignment = alignment;
  a.tag = tag;
  a.serial = serial_++;
  return a.address;
}

// Mirror of AllocateFromRecord, cutting from the upper end. From 0x1000+0x1000, size 0x120 at
// alignment 0x100 leaves 0x1F20+0xE0 free above, the block at 0x1E00 and 0x1000+0xE00 free below.
// Requires RecordFits, without which the subtractions could wrap.
uint32_t HeapClassB::AllocateFromRecordTop(uint32_t node, uint32_t size, uint32_t alignment, uint32_t tag) {
  HeapBlockRecord& r = nodes_[node].record;
  const uint32_t m = TopMisalignment(r, size, alignment);
  const uint32_t needed = (m != 0) + (r.size - m != size);
  if (needed > pool_count_) return 0;
  // The record's key stays in the index while a free piece keeps its address.
  const uint32_t old_address = r.address;
  bool old_kept = false;
  uint32_t alloc = node;
  if (m != 0) {
    HeapBlockRecord piece = CarveTail(r, m);
    piece.alignment = 0;
    by_address_.Set(r.address, node);
    // The lower piece, still to be cut to size, takes over the old address; the original node
    // keeps the free bytes above the block.
    alloc = InsertRecord(node, piece);
    r.alignment = 0;
    r.tag = kPaddingLabel;
    if (indexed_) index_.Set(r.address, r.size);
    old_kept = r.address == old_address;
  }
  HeapBlockRecord& p = nodes_[alloc].record;
  if (p.size != size) {
    HeapBlockRecord piece = CarveTail(p, size);
    piece.alignment = 0;
    piece.tag = kRemainderLabel;
    by_address_.Set(p.address, alloc);
    InsertRecord(alloc, piece);
    // The free piece below starts at the old address, so this shortens the span already recorded
    // there.
    if (indexed_) index_.Set(piece.address, piece.size);
    old_kept = old_kept || piece.address == old_address;
  }
  // Reached when the allocation itself begins at the old address, with nothing free left below it.
  if (indexed_ && !old_kept) index_.Erase(old_address);
  HeapBlockRecord& a = nodes_[alloc].record;
  a.flags |= 0x80;
  a.alignment = alignment;
  a.tag = tag;
  a.serial = serial_++;
  return a.address;
}

// Reports 1 whatever the address was; an unknown or already free block shows up in the log alone.
uint32_t HeapClassB::ReleaseBlock(uint32_t address) {
  FreeRecord(address);
  return 1;
}

void HeapClassB::FreeRecord(uint32_t address) {
  const uint32_t found = by_address_.Find(address);
  const uint32_t n = found == RecordAddressMap::kNone ? kList : found;
  if (n == kList) {
    if (address != 0) rex::log::Warning(kHeapLog, "heap {}: release of {:#010x}, which no block starts at", name_, address);
    return;
  }
  // Must be read before the flag is cleared: it tells whether the index already has an entry for
  // this address.
  const bool was_free = !nodes_[n].record.in_use();
  if (was_free) rex::log::Warning(kHeapLog, "heap {}: release of {:#010x}, which is already free", name_, address);
  nodes_[n].record.flags &= 0x7F;
  const uint32_t address_n = nodes_[n].record.address;
  uint32_t block = n;
  const uint32_t prev = nodes_[n].prev;
  const bool merged_below = prev != kList && MergeRecords(prev, n);
  if (merged_below) {
    block = prev;
    if (indexed_ && was_free) index_.Erase(address_n);  // only a free record is in the index
  }
  uint32_t address_next = 0;
  bool merged_above = false;
  if (block != kList && nodes_[block].next != kList) {
    const uint32_t next = nodes_[block].next;
    // Kept before the merge, which returns that node to the pool, because the index entry under
    // this address must still be moved or erased.
    address_next = nodes_[next].record.address;
    merged_above = MergeRecords(block, next);
  }
  if (!indexed_) return;
  const HeapBlockRecord& r = nodes_[block].record;
  if (merged_above && !merged_below && !was_free) {
    index_.Rekey(address_next, r.address, r.size);  // the free record above now starts here
    return;
  }
  // Merged on both sides, the record above loses its entry and the one below grows. Releasing
  // 0x1100+0x40 between free 0x1020+0xE0 and 0x1140+0x2E0 leaves a single entry, 0x1020 with
  // 0x400.
  if (merged_above) index_.Erase(address_next);
  index_.Set(r.address, r.size);
}

// Gives the size rounded up to 32 bytes, not the one requested. A free record's start address also
// yields its size; an address where no record starts yields 0.
uint32_t HeapClassB::GetAllocationSize(uint32_t address) const {
  const uint32_t found = by_address_.Find(address);
  return found == RecordAddressMap::kNone ? 0 : nodes_[found].record.size;
}

const HeapStatistics& HeapClassB::RefreshStatistics() {
  auto& w = stats_.words;
  stats_.name = name_;
  uint32_t in_use = 0, in_use_bytes = 0, largest_used = 0, free_bytes = 0, largest_free = 0;
  // These ten counters are incremented during the walk and must start from zero; the other words
  // set below are plainly overwritten.
  for (int i = 16; i < 26; ++i) w[i] = 0;
  for (uint32_t n = nodes_[kList].next; n != kList; n = nodes_[n].next) {
    const HeapBlockRecord& r = nodes_[n].record;
    if (r.in_use()) {
      ++in_use;
      in_use_bytes += r.size;
      largest_used = std::max(largest_used, r.size);
      // Used records count in words 16 to 20, free ones in 21 to 25: a block of 4096 bytes is
      // class 2 and adds to word 18, or to word 23 if free.
      ++w[16 + SizeClass(r.size)];
    } else {
      free_bytes += r.size;
      largest_free = std::max(largest_free, r.size);
      ++w[21 + SizeClass(r.size)];
    }
  }
  w[0] = 0;
  // The range after trimming to 32 bytes, which can be smaller than size_.
  w[1] = w[6] = end_ - start_;
  w[2] = in_use;
  w[3] = in_use_bytes;
  w[4] = largest_used;
  w[5] = largest_free;
  w[12] = free_bytes;
  return stats_;
}

std::vector<HeapBlockRecord> HeapClassB::Records() const {
  std::vector<HeapBlockRecord> out;
  for (uint32_t n = nodes_[kList].next; n != kList; n = nodes_[n].next) out.push_back(nodes_[n].record);
  return out;
}

// Returns a description of the first broken rule, or an empty string. The totals reach walk only
// when all the checks have passed.
std::string HeapClassB::CheckInvariants(HeapWalk* walk) const {
  HeapWalk w;
  uint32_t expect = start_, count = 0, prev = kList;
  bool prev_free = false;
  for (uint32_t n = nodes_[kList].next; n != kList; prev = n, n = nodes_[n].next) {
    // More records than the pool has nodes means the links form a loop that misses the head.
    if (++count > kPoolSize) return "record list does not end";
    if (nodes_[n].prev != prev) return fmt::format("record {}: previous link wrong", count);
    const HeapBlockRecord& r = nodes_[n].record;
    // Each record must start where the last one ended, which rules out gaps, overlaps and wrong
    // order in one test.
    if (r.address != expect) return fmt::format("record at {:#x}, expected {:#x}", r.address, expect);
    if (r.size == 0 && start_ != end_) return fmt::format("empty record at {:#x}", r.address);
    if (by_address_.Find(r.address) != n)
      return fmt::format("record {:#x} missing from the address index", r.address);
    if (r.address % 32 != 0 || r.size % 32 != 0) return fmt::format("record {:#x}+{:#x} not in 32-byte units", r.address, r.size);
    expect = r.address + r.size;
    if (r.in_use()) {
      ++w.in_use_count;
      w.in_use_bytes += r.size;
      w.largest_in_use = std::max(w.largest_in_use, r.size);
      prev_free = false;
    } else {
      if (prev_free) return fmt::format("free record {:#x} not merged with the one below", r.address);
      ++w.free_count;
      w.free_bytes += r.size;
      w.largest_free = std::max(w.largest_free, r.size);
      prev_free = true;
    }
  }
  if (expect != end_) return fmt::format("records end at {:#x}, range at {:#x}", expect, end_);
  // Every record was found in the map above, so equal counts also prove that no stale address is
  // left in it.
  if (by_address_.size() != count) return fmt::format("address index holds {} of {} records", by_address_.size(), count);
  uint32_t pooled = 0;
  for (uint32_t n = nodes_[kPool].next; n != kPool; n = nodes_[n].next)
    if (++pooled > kPoolSize) return "pool does not end";
  pooled += kPoolSize + 2 - fresh_;  // the nodes never used
  // Nodes in the pool and nodes in the list must add up to the full pool; a node lost from both
  // would show here.
  if (pooled != pool_count_ || pooled + count != kPoolSize) return fmt::format("{} records + {} pooled", count, pooled);
  if (indexed_) {
    // The index holds exactly the free records, each with its size.
    if (const char* fault = index_.Check()) return fmt::format("free-span index: {}", fault);
    // Together with the span test below, equal counts leave no room for an entry that belongs to a
    // used or vanished record.
    if (index_.size() != w.free_count) return fmt::format("index holds {} records, list {} free", index_.size(), w.free_count);
    for (uint32_t n = nodes_[kList].next; n != kList; n = nodes_[n].next) {
      const HeapBlockRecord& r = nodes_[n].record;
      if (!r.in_use() && index_.SpanOf(r.address) != r.size)
        return fmt::format("free record {:#x} missing from the free-span index", r.address);
    }
  }
  if (walk) *walk = w;
  return {};
}

}  // namespace title::memory
