// An index of a heap's free blocks beside its own lists: free blocks keyed by address, each
// subtree holding the largest span in it, so that the lowest (or highest) free block whose
// span reaches a size is found in logarithmic time, and so is a block's neighbour below.
// The heaps keep their lists and headers exactly as before; the index only finds the
// candidates their first-fit walks would reach. A treap over a node pool that grows as
// needed; no node is ever handed out twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace title::core {

class FreeSpanIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  FreeSpanIndex();
  // Inserts the block at `key`, or gives it the new span.
  void Set(uint32_t key, uint32_t span);
  void Erase(uint32_t key);
  // Gives the block at `from` the key `to` and the span in place, in one walk. The caller knows
  // that no other key lies between the two and that `to` is not a key: a free block whose start
  // moves within its own gap, or one that takes in the gap just below it.
  void Rekey(uint32_t from, uint32_t to, uint32_t span);
  uint32_t SpanOf(uint32_t key) const;  // 0 when absent
  uint32_t size() const { return count_; }

  // The lowest key not below `from` whose span is at least `need`, or kNone.
  uint32_t FirstFit(uint32_t need, uint32_t from = 0) const;
  // The highest key not above `to` whose span is at least `need`, or kNone.
  uint32_t LastFit(uint32_t need, uint32_t to = 0xFFFFFFFE) const;
  // The highest key below `key`, or kNone.
  uint32_t Below(uint32_t key) const;

  // Keys in ascending order (tests).
  std::vector<uint32_t> Keys() const;
  // Empty when every subtree's largest span and the heap order hold; else the first fault.
  const char* Check() const;

 private:
  struct Node {
    uint32_t key = 0;
    uint32_t span = 0;
    uint32_t max = 0;   // largest span in the subtree
    uint32_t prio = 0;  // heap order: a parent's priority is not below its children's
    uint32_t left = 0;
    uint32_t right = 0;
  };
  uint32_t NewNode(uint32_t key, uint32_t span);
  void Update(uint32_t n) {
    Node& x = nodes_[n];
    uint32_t m = x.span;
    if (x.left && nodes_[x.left].max > m) m = nodes_[x.left].max;
    if (x.right && nodes_[x.right].max > m) m = nodes_[x.right].max;
    x.max = m;
  }
  // Brings the largest spans of the walk's ancestors (path_) up to date from the deepest up,
  // stopping at the first whose largest span stays: the ones above it cannot change either.
  void UpdatePath() {
    for (size_t i = path_.size(); i-- > 0;) {
      const uint32_t before = nodes_[path_[i]].max;
      Update(path_[i]);
      if (nodes_[path_[i]].max == before) return;
    }
  }
  // Splits the tree at n into keys below `key` (left) and the rest (right).
  void Split(uint32_t n, uint32_t key, uint32_t& left, uint32_t& right);
  uint32_t Merge(uint32_t left, uint32_t right);
  uint32_t Find(uint32_t key) const;
  uint32_t FirstFitIn(uint32_t n, uint32_t need, uint32_t from) const;
  uint32_t LastFitIn(uint32_t n, uint32_t need, uint32_t to) const;
  // The node a search found last and its ancestors, kept until the next change, so that the
  // change the heaps make to the block they found (a new key or span, or its removal) needs no
  // second walk. Fills path_ and answers the node (0 when the key is not the one found).
  uint32_t FoundPath(uint32_t key);
  void Forget() { found_ = 0; }

  std::vector<Node> nodes_;   // [0] is nil
  std::vector<uint32_t> spare_;
  std::vector<uint32_t> path_;  // Set's way down, kept to save its allocation
  mutable std::vector<uint32_t> found_path_;
  mutable uint32_t found_ = 0;
  uint32_t root_ = 0;
  uint32_t count_ = 0;
  uint32_t seed_ = 0x9E3779B9u;
};

}  // namespace title::core
