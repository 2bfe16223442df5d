#include "title/core/memory/free_span_index.h"

namespace title::core {

FreeSpanIndex::FreeSpanIndex() { nodes_.resize(1); }

uint32_t FreeSpanIndex::NewNode(uint32_t key, uint32_t span) {
  // xorshift: the priorities only need to look random to the keys.
  seed_ ^= seed_ << 13;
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

void FreeSpanIndex::Set(uint32_t key, uint32_t span) {
  // Walk down to the key; on the way back the largest spans are brought up to date.
  path_.clear();
  uint32_t n = root_;
  while (n && nodes_[n].key != key) {
    path_.push_back(n);
    n = key < nodes_[n].key ? nodes_[n].left : nodes_[n].right;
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
  path_.clear();
  uint32_t* link = &root_;
  while (*link && nodes_[*link].key != key) {
    path_.push_back(*link);
    link = key < nodes_[*link].key ? &nodes_[*link].left : &nodes_[*link].right;
  }
  const uint32_t n = *link;
  if (!n) return;
  *link = Merge(nodes_[n].left, nodes_[n].right);
  UpdatePath();
  spare_.push_back(n);
  --count_;
}

void FreeSpanIndex::Move(uint32_t from, uint32_t to, uint32_t span) {
  path_.clear();
  uint32_t n = root_;
  while (n && nodes_[n].key != from) {
    path_.push_back(n);
    n = from < nodes_[n].key ? nodes_[n].left : nodes_[n].right;
  }
  if (!n) {
    Set(to, span);
    return;
  }
  // The new key keeps the order when it stays on the same side of every ancestor and of
  // the nearest keys in the node's own subtrees.
  bool in_place = true;
  for (uint32_t a : path_) {
    const uint32_t k = nodes_[a].key;
    if ((from < k) != (to < k) || to == k) in_place = false;
  }
  if (in_place && nodes_[n].left) {
    uint32_t m = nodes_[n].left;
    while (nodes_[m].right) m = nodes_[m].right;
    if (nodes_[m].key >= to) in_place = false;
  }
  if (in_place && nodes_[n].right) {
    uint32_t m = nodes_[n].right;
    while (nodes_[m].left) m = nodes_[m].left;
    if (nodes_[m].key <= to) in_place = false;
  }
  if (!in_place) {
    Erase(from);
    Set(to, span);
    return;
  }
  nodes_[n].key = to;
  nodes_[n].span = span;
  Update(n);
  UpdatePath();
}

uint32_t FreeSpanIndex::FirstFitIn(uint32_t n, uint32_t need, uint32_t from) const {
  while (n) {
    const Node& x = nodes_[n];
    if (x.max < need) return kNone;
    if (x.key < from) {
      n = x.right;
      continue;
    }
    if (x.left && nodes_[x.left].max >= need) {
      const uint32_t found = FirstFitIn(x.left, need, from);
      if (found != kNone) return found;
    }
    if (x.span >= need) return x.key;
    n = x.right;
  }
  return kNone;
}

uint32_t FreeSpanIndex::LastFitIn(uint32_t n, uint32_t need, uint32_t to) const {
  while (n) {
    const Node& x = nodes_[n];
    if (x.max < need) return kNone;
    if (x.key > to) {
      n = x.left;
      continue;
    }
    if (x.right && nodes_[x.right].max >= need) {
      const uint32_t found = LastFitIn(x.right, need, to);
      if (found != kNone) return found;
    }
    if (x.span >= need) return x.key;
    n = x.left;
  }
  return kNone;
}

uint32_t FreeSpanIndex::FirstFit(uint32_t need, uint32_t from) const { return FirstFitIn(root_, need, from); }

uint32_t FreeSpanIndex::LastFit(uint32_t need, uint32_t to) const { return LastFitIn(root_, need, to); }

uint32_t FreeSpanIndex::Below(uint32_t key) const {
  uint32_t best = kNone;
  for (uint32_t n = root_; n;) {
    if (nodes_[n].key < key) {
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
