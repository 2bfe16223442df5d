// Pooled node lists: a doubly linked list with a sentinel whose nodes come from a fixed pool
// inside the list object, with an allocation bitmap (bit i of word i / 32 set while pool node
// i is in use). Adding and removing never touch a heap; the free node with the lowest index
// is always taken. Two lists of the match transport share the design: the peer roster (8
// nodes, the players of a match session; its first node is this console) and the shared list
// (96 entries, the title-wide cache of host round-trip times, oldest first).
//
// A list holds pointers into itself, so it is neither copied nor moved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "title/net/net.h"

namespace title::net {

// The index of the first clear bit at or after `start` among the first `bits` bits of the
// bitmap (`words` u32 words), or -1. Bits above `bits` in the last word count as in use.
int32_t FindClearBit(const uint32_t* bitmap, uint32_t words, uint32_t bits, int32_t start);
int32_t FindClearBit8(const uint32_t* bitmap, int32_t start);
int32_t FindClearBit96(const uint32_t* bitmap, int32_t start);

struct ListLinks {
  ListLinks* next = nullptr;
  ListLinks* prev = nullptr;
};

template <class Entry, uint32_t N>
class PooledList {
 public:
  static constexpr uint32_t kNodes = N;
  static constexpr uint32_t kWords = (N + 31) / 32;

  struct Node : ListLinks {
    Entry entry{};
  };

  PooledList() { Reset(); }
  PooledList(const PooledList&) = delete;
  PooledList& operator=(const PooledList&) = delete;

  // Marks every pool node free. The links and the count are the caller's to reset.
  void ReleaseAllNodes() {
    for (uint32_t& w : bitmap_) w = 0;
  }
  // The free node with the lowest index, marked in use; nullptr when every node is in use.
  Node* AllocateNode() {
    const int32_t index = FindClearBit(bitmap_, kWords, N, 0);
    if (index < 0) return nullptr;
    bitmap_[index / 32] |= 1u << (index % 32);
    return &pool_[index];
  }
  // Frees a node of the pool; a pointer outside the pool is ignored.
  void FreeNode(const ListLinks* node) {
    const int32_t index = IndexOf(node);
    if (index >= 0) bitmap_[index / 32] &= ~(1u << (index % 32));
  }
  // Empties the list: every node free, the sentinel linked to itself, count 0. Node contents
  // are left as they are.
  void Reset() {
    ReleaseAllNodes();
    sentinel_.next = &sentinel_;
    sentinel_.prev = &sentinel_;
    count_ = 0;
  }

  // Takes a node and links it last; nullptr (nothing changed) when the pool is full.
  Node* PushBack() {
    Node* node = AllocateNode();
    if (node == nullptr) return nullptr;
    LinkBefore(&sentinel_, node);
    ++count_;
    return node;
  }
  // Unlinks a node of this list, frees it and lowers the count; returns the node that
  // followed it (the sentinel's successor when given the sentinel, which stays).
  ListLinks* Erase(ListLinks* node) {
    if (node == &sentinel_) return sentinel_.next;
    ListLinks* next = node->next;
    node->prev->next = next;
    next->prev = node->prev;
    node->next = node->prev = nullptr;
    FreeNode(node);
    if (count_ != 0) --count_;
    return next;
  }
  // Unlinks the oldest node (the first); nothing when empty.
  void PopFront() {
    if (sentinel_.next != &sentinel_) Erase(sentinel_.next);
  }

  uint32_t count() const { return count_; }
  bool empty() const { return sentinel_.next == &sentinel_; }
  ListLinks* sentinel() { return &sentinel_; }
  const ListLinks* sentinel() const { return &sentinel_; }
  Node* First() { return empty() ? nullptr : static_cast<Node*>(sentinel_.next); }
  Node* Last() { return empty() ? nullptr : static_cast<Node*>(sentinel_.prev); }
  // The node after `node`, or nullptr at the end.
  Node* Next(ListLinks* node) { return node->next == &sentinel_ ? nullptr : static_cast<Node*>(node->next); }
  const Node* Next(const ListLinks* node) const {
    return node->next == &sentinel_ ? nullptr : static_cast<const Node*>(node->next);
  }
  const Node* First() const { return empty() ? nullptr : static_cast<const Node*>(sentinel_.next); }
  // The node-th node from the first (0-based), or nullptr.
  Node* At(uint32_t index) {
    for (Node* n = First(); n != nullptr; n = Next(n)) {
      if (index-- == 0) return n;
    }
    return nullptr;
  }
  // True when the node is linked in this list (a node handed back to the pool is not).
  bool Contains(const ListLinks* node) const {
    for (const ListLinks* n = sentinel_.next; n != &sentinel_; n = n->next) {
      if (n == node) return true;
    }
    return false;
  }
  // Index of a pool node, or -1 for a pointer outside the pool.
  int32_t IndexOf(const ListLinks* node) const {
    const auto* p = reinterpret_cast<const unsigned char*>(node);
    const auto* begin = reinterpret_cast<const unsigned char*>(&pool_[0]);
    const auto* end = reinterpret_cast<const unsigned char*>(&pool_[N]);
    if (p < begin || p >= end) return -1;
    const size_t offset = static_cast<size_t>(p - begin);
    if (offset % sizeof(Node) != 0) return -1;
    return static_cast<int32_t>(offset / sizeof(Node));
  }
  const uint32_t* bitmap() const { return bitmap_; }

 private:
  static void LinkBefore(ListLinks* at, ListLinks* node) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
  }

  ListLinks sentinel_;
  uint32_t count_ = 0;
  Node pool_[N];
  uint32_t bitmap_[kWords] = {};
};

// The peer roster of a match session: 8 pooled nodes over the session core's player entry.
inline constexpr uint32_t kPeerRosterNodes = 8;
template <class Entry>
using PeerRoster = PooledList<Entry, kPeerRosterNodes>;

// --- the shared list ---------------------------------------------------------------------------

// One entry: a key (never 0 when stored) and two values (the second never 0xFFFF when stored).
struct SharedListEntry {
  uint64_t key = 0;
  uint16_t first = 0;
  uint16_t second = 0;
};

inline constexpr uint32_t kSharedListEntries = 96;
inline constexpr uint16_t kSharedListNoValue = 0xFFFF;

class SharedList {
 public:
  // Adds (key, first, second) as the newest entry, evicting the oldest while the list is full.
  // Nothing is added for key 0 or a second value of 0xFFFF. A key already present is added
  // again, not replaced.
  void Add(uint64_t key, uint16_t first, uint16_t second);
  // The values of the oldest entry with the key: true and the values, or false (key 0 never
  // matches).
  bool Find(uint64_t key, uint16_t* first, uint16_t* second) const;
  void Reset() { list_.Reset(); }
  uint32_t count() const { return list_.count(); }
  PooledList<SharedListEntry, kSharedListEntries>& list() { return list_; }

 private:
  PooledList<SharedListEntry, kSharedListEntries> list_;
};

// The title's one shared list, built by its row of the initialiser table (ConstructSharedList
// in title/net/net.h: empty, its pool zeroed; nothing to release at exit). nullptr before that
// row ran.
SharedList* GetSharedList();

// The operations of the title's one list; with no list they do nothing (Find: 0).
void AddSharedListEntry(uint64_t key, const uint16_t* values);
uint8_t FindSharedListEntry(uint64_t key, uint16_t* values);
// ResetSharedListA and ResetSharedListB (title/net/net.h) empty it.

}  // namespace title::net
