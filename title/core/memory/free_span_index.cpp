/*
 * Keeps the blocks in a binary tree ordered by key, balanced by pseudo-random priorities, whose
 * nodes refer to each other by pool index with 0 for none. A fit search leaves the node it found
 * and that node's ancestors behind; a Set, Erase or Rekey of the same key that comes next takes
 * them over, while other changes walk down from the root. After a change the cached largest spans
 * are repaired from the changed place upwards, since the searches rely on them to skip subtrees.
 */
#include "title/core/memory/free_span_index.h"

namespace title::core {

// Fills slot 0 so that the first real node gets index 1. Key 0 stays usable, because absence is
// told by the index and not by the key.
FreeSpanIndex::FreeSpanIndex() { nodes_.resize(1); }

uint32_t FreeSpanIndex::NewNode(uint32_t key, uint32_t span) {
  // xorshift: the priorities only need to look random to the keys.
  seed_ ^= seed_ << 13;
  // These steps never turn a non-zero seed into zero, so the sequence cannot get stuck there.
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  uint32_t n;
  if (!spare_.empty()) {
    n = spare_.back();
    spare_.pop_back();
  } else {
    n = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  // Each field is written anew, as a node from spare_ still carries its old links and priority. A
  // node without children has its own span as the largest.
  nodes_[n] = Node{key, span, span, seed_, 0, 0};
  return n;
}

uint32_t FreeSpanIndex::Find(uint32_t key) const {
  uint32_t n = root_;
  while (n && nodes_[n].key != key) n = key < nodes_[n].key ? nodes_[n].left : nodes_[n].right;
  return n;
}

uint32_t FreeSpanIndex::SpanOf(uint32_t key) const {
  const uint32_t n = Find(key);
  return n ? nodes_[n].span : 0;
}

// Follows a single path down and relinks the nodes on it, allocating nothing. Splitting keys 10,
// 20, 30 at 20 gives 10 on the left and 20, 30 on the right.
void FreeSpanIndex::Split(uint32_t n, uint32_t key, uint32_t& left, uint32_t& right) {
  if (!n) {
    left = right = 0;
    return;
  }
  if (nodes_[n].key < key) {
    uint32_t l, r;
    Split(nodes_[n].right, key, l, r);
    nodes_[n].right = l;
    Update(n);
    left = n;
    right = r;
  } else {
    uint32_t l, r;
    Split(nodes_[n].left, key, l, r);
    nodes_[n].left = r;
    Update(n);
    left = l;
    right = n;
  }
}

// Each key under left must be below each key under right, since only priorities are compared here.
// The higher priority becomes the root; a tie goes to left.
uint32_t FreeSpanIndex::Merge(uint32_t left, uint32_t right) {
  if (!left) return right;
  if (!right) return left;
  if (nodes_[left].prio >= nodes_[right].prio) {
    nodes_[left].right = Merge(nodes_[left].right, right);
    Update(left);
    return left;
  }
  nodes_[right].left = Merge(left, nodes_[right].left);
  Update(right);
  return right;
}

uint32_t FreeSpanIndex::FoundPath(uint32_t key) {
  const uint32_t n = found_;
  // Dropped even when the key turns out to be another one: the caller is about to change the tree,
  // and the remembered way might no longer be true afterwards.
  found_ = 0;
  if (n == 0 || nodes_[n].key != key) return 0;
  path_.swap(found_path_);
  return n;
}

void FreeSpanIndex::Set(uint32_t key, uint32_t span) {
  // Walk down to the key; on the way back the largest spans are brought up to date.
  uint32_t n = FoundPath(key);
  if (n == 0) {
    path_.clear();
    n = root_;
    while (n && nodes_[n].key != key) {
      path_.push_back(n);
      n = key < nodes_[n].key ? nodes_[n].left : nodes_[n].right;
    }
  }
  if (n) {
    nodes_[n].span = span;
    Update(n);
    UpdatePath();
    return;
  }
  // A new key: it goes where its priority puts it on the way down; the subtree it takes the
  // place of is split around it.
  const uint32_t fresh = NewNode(key, span);
  const uint32_t prio = nodes_[fresh].prio;
  path_.clear();
  // Taken only after NewNode, because growing nodes_ moves the nodes and would leave this pointer
  // dangling. Split does not grow the pool, so the link is still good when the fresh node is hung
  // on it.
  uint32_t* link = &root_;
  while (*link && nodes_[*link].prio >= prio) {
    path_.push_back(*link);
    link = key < nodes_[*link].key ? &nodes_[*link].left : &nodes_[*link].right;
  }
  Split(*link, key, nodes_[fresh].left, nodes_[fresh].right);
  Update(fresh);
  *link = fresh;
  UpdatePath();
  ++count_;
}

void FreeSpanIndex::Erase(uint32_t key) {
  uint32_t* link = &root_;
  if (FoundPath(key) != 0) {
    // An empty path means the node found is the root, and link already points at root_. Otherwise
    // the last entry is the parent, and comparing keys tells which of its links leads to the node.
    if (!path_.empty()) {
      Node& parent = nodes_[path_.back()];
      link = key < parent.key ? &parent.left : &parent.right;
    }
  } else {
    path_.clear();
    while (*link && nodes_[*link].key != key) {
      path_.push_back(*link);
      link = key < nodes_[*link].key ? &nodes_[*link].left : &nodes_[*link].right;
    }
  }
  const uint32_t n = *link;
  if (!n) return;
  *link = Merge(nodes_[n].left, nodes_[n].right);
  // Merge has updated the joined subtree itself, so only the ancestors are left to repair.
  UpdatePath();
  spare_.push_back(n);
  --count_;
}

void FreeSpanIndex::Rekey(uint32_t from, uint32_t to, uint32_t span) {
  uint32_t n = FoundPath(from);
  if (n == 0) {
    path_.clear();
    n = root_;
    while (n && nodes_[n].key != from) {
      path_.push_back(n);
      n = from < nodes_[n].key ? nodes_[n].left : nodes_[n].right;
    }
  }
  if (!n) {
    Set(to, span);
    return;
  }
  // The node keeps its place, which is right only while no other key is passed: among 10, 20, 30
  // the key 20 may become 15 but not 35.
  nodes_[n].key = to;
  nodes_[n].span = span;
  Update(n);
  UpdatePath();
}

// The searches keep the way down to the node they answer in found_path_ (ancestors, root
// first); a subtree that turns out to hold no fit is taken off the way again.
uint32_t FreeSpanIndex::FirstFitIn(uint32_t n, uint32_t need, uint32_t from) const {
  while (n) {
    const Node& x = nodes_[n];
    if (x.max < need) return 0;
    if (x.key < from) {
      found_path_.push_back(n);
      n = x.right;
      continue;
    }
    // Lower keys come first, so the left side is tried before the node itself. Its largest span
    // may belong to a key below `from`: with 20 (span 4) above 10 (span 8), a need of 8 from 15
    // goes left, finds nothing, and the path is cut back.
    if (x.left && nodes_[x.left].max >= need) {
      const size_t depth = found_path_.size();
      found_path_.push_back(n);
      const uint32_t found = FirstFitIn(x.left, need, from);
      if (found != 0) return found;
      found_path_.resize(depth);
    }
    if (x.span >= need) return n;
    found_path_.push_back(n);
    n = x.right;
  }
  return 0;
}

// The mirror of FirstFitIn: higher keys are tried first, and keys above `to` send the walk left.
uint32_t FreeSpanIndex::LastFitIn(uint32_t n, uint32_t need, uint32_t to) const {
  while (n) {
    const Node& x = nodes_[n];
    if (x.max < need) return 0;
    if (x.key > to) {
      found_path_.push_back(n);
      n = x.left;
      continue;
    }
    if (x.right && nodes_[x.right].max >= need) {
      const size_t depth = found_path_.size();
      found_path_.push_back(n);
      const uint32_t found = LastFitIn(x.right, need, to);
      if (found != 0) return found;
      found_path_.resize(depth);
    }
    if (x.span >= need) return n;
    found_path_.push_back(n);
    n = x.left;
  }
  return 0;
}

// Although const, a search overwrites found_ and found_path_, so only the latest one can spare the
// next change its walk.
uint32_t FreeSpanIndex::FirstFit(uint32_t need, uint32_t from) const {
  found_path_.clear();
  found_ = FirstFitIn(root_, need, from);
  return found_ != 0 ? nodes_[found_].key : kNone;
}

uint32_t FreeSpanIndex::LastFit(uint32_t need, uint32_t to) const {
  found_path_.clear();
  found_ = LastFitIn(root_, need, to);
  return found_ != 0 ? nodes_[found_].key : kNone;
}

uint32_t FreeSpanIndex::Below(uint32_t key) const {
  uint32_t best = kNone;
  for (uint32_t n = root_; n;) {
    if (nodes_[n].key < key) {
      // A candidate; anything better lies between it and `key`, hence to the right.
      best = nodes_[n].key;
      n = nodes_[n].right;
    } else {
      n = nodes_[n].left;
    }
  }
  return best;
}

std::vector<uint32_t> FreeSpanIndex::Keys() const {
  std::vector<uint32_t> out;
  std::vector<uint32_t> stack;
  for (uint32_t n = root_; n || !stack.empty();) {
    while (n) {
      stack.push_back(n);
      n = nodes_[n].left;
    }
    n = stack.back();
    stack.pop_back();
    out.push_back(nodes_[n].key);
    n = nodes_[n].right;
  }
  return out;
}

// Recomputes each largest span from the node and its children's stored values. Equal priorities
// between parent and child pass.
const char* FreeSpanIndex::Check() const {
  std::vector<uint32_t> stack;
  uint32_t seen = 0;
  if (root_) stack.push_back(root_);
  while (!stack.empty()) {
    const uint32_t n = stack.back();
    stack.pop_back();
    ++seen;
    const Node& x = nodes_[n];
    uint32_t m = x.span;
    for (uint32_t c : {x.left, x.right}) {
      if (!c) continue;
      if (nodes_[c].prio > x.prio) return "heap order broken";
      if (nodes_[c].max > m) m = nodes_[c].max;
      stack.push_back(c);
    }
    if (x.left && nodes_[x.left].key >= x.key) return "key order broken";
    if (x.right && nodes_[x.right].key <= x.key) return "key order broken";
    if (m != x.max) return "largest span of a subtree wrong";
  }
  if (seen != count_) return "count wrong";
  return nullptr;
}

}  // namespace title::core
