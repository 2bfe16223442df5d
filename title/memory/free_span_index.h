// An index of a heap's free blocks beside its own lists: the blocks' addresses (keys) in
// ascending order with their spans, kept in chunks of at most 64 sorted entries. Beside the
// chunks, in key order, lie each chunk's first key and a bound on its spans, so that the lowest
// (or highest) free block whose span reaches a size is found by scanning the bounds and then
// one chunk, and a block's place (its neighbours) by two binary searches. The
// heaps keep their lists and headers exactly as before; the index only finds the candidates
// their first-fit walks would reach. A change usually moves a few entries inside one chunk; a
// full chunk splits in two, and a chunk that a removal leaves small joins its neighbour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace title::memory {

class FreeSpanIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  FreeSpanIndex();
  // Inserts the block at `key`, or gives it the new span.
  void Set(uint32_t key, uint32_t span);
  void Erase(uint32_t key);
  // Gives the block at `from` the key `to` and the span in place. The caller knows that no
  // other key lies between the two and that `to` is not a key: a free block whose start moves
  // within its own gap, or one that takes in the gap just below it.
  void Rekey(uint32_t from, uint32_t to, uint32_t span);
  uint32_t SpanOf(uint32_t key) const;  // 0 when absent
  uint32_t size() const { return count_; }

  // The lowest key not below `from` whose span is at least `need`, or kNone.
  uint32_t FirstFit(uint32_t need, uint32_t from = 0) const;
  // The highest key not above `to` whose span is at least `need`, or kNone.
  uint32_t LastFit(uint32_t need, uint32_t to = 0xFFFFFFFE) const;
  // The highest key below `key`, or kNone; with `above`, the lowest key above it as well.
  uint32_t Below(uint32_t key, uint32_t* above = nullptr) const;

  // Keys in ascending order (tests).
  std::vector<uint32_t> Keys() const;
  // Empty when the order, the chunks' first keys, the bounds on their spans and the count
  // hold; else the first fault.
  const char* Check() const;

 private:
  static constexpr uint32_t kChunk = 64;
  // Entries past the count hold key kNone and span 0, so that searches may read all 64.
  struct alignas(64) Chunk {
    Chunk();
    uint32_t keys[kChunk];
    uint32_t spans[kChunk];
    uint32_t count = 0;
  };
  // The position (in key order) of the chunk a key belongs in: the last whose first key is not
  // above it, or the first. Tries the position found last before searching.
  uint32_t PositionOf(uint32_t key) const;
  // Where `key` is or would go: its position and its entry in the chunk there (the first entry
  // not below it). Tries the place the last search answered first, and remembers its own
  // answer: the heaps change the block they just found, or ask about a block and then change
  // it or its neighbours. True when the key is there.
  bool Locate(uint32_t key, uint32_t& position, uint32_t& entry) const;
  Chunk& At(uint32_t position) { return chunks_[order_[position]]; }
  const Chunk& At(uint32_t position) const { return chunks_[order_[position]]; }
  static uint32_t Lower(const Chunk& c, uint32_t key);  // first entry not below key
  static uint32_t LargestSpan(const Chunk& c);
  // Bit j set when entry 16 * group + j exists and its span is at least `need`.
  static uint32_t FitMask(const Chunk& c, uint32_t group, uint32_t need);
  // The chunk at `position` after its span `before` became `after`.
  // A span of the chunk at `position` grew or shrank to `span`: its bound rises with it; a
  // smaller span leaves the bound as it is (a search that finds the bound too high lowers it).
  void SpanChanged(uint32_t position, uint32_t span) {
    if (span > max_[position]) max_[position] = span;
  }
  // The first position from p on whose bound reaches `need`, or the count of positions.
  uint32_t NextBoundReaching(uint32_t p, uint32_t need) const;
  void SplitChunk(uint32_t position);
  void RemovePosition(uint32_t position);
  // Joins the chunk at `position` and the one after it when together they fill at most half.
  void JoinIfSmall(uint32_t position);

  std::vector<Chunk> chunks_;
  std::vector<uint32_t> spare_;  // chunks no position uses
  // By position, in key order: the chunk, its first key, and a bound on its spans (never below
  // the largest; a search that meets no fit below the bound sets it to the largest). There is
  // always one position; only a sole chunk may be empty.
  std::vector<uint32_t> order_;
  std::vector<uint32_t> first_;
  mutable std::vector<uint32_t> max_;
  uint32_t count_ = 0;
  mutable uint32_t hint_ = 0;
  mutable uint32_t found_position_ = kNone;  // the last search's answer (checked before use)
  mutable uint32_t found_entry_ = 0;
};

}  // namespace title::memory
