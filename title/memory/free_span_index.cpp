#include "title/memory/free_span_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include <emmintrin.h>

namespace title::memory {

FreeSpanIndex::FreeSpanIndex() : chunks_(1), order_{0}, first_{0}, max_{0} {}

uint32_t FreeSpanIndex::PositionOf(uint32_t key) const {
  const uint32_t positions = static_cast<uint32_t>(order_.size());
  // The first chunk is asked for often: the lowest fit is searched from the lowest key.
  if (positions == 1 || key < first_[1]) return hint_ = 0;
  const uint32_t h = hint_;
  if (h < positions && (h == 0 || first_[h] <= key) && (h + 1 == positions || key < first_[h + 1])) return h;
  // The last position whose first key is not above the key; the first when there is none:
  // the count of first keys after position 0 that are not above it, without branches.
  const uint32_t* base = first_.data() + 1;
  for (size_t n = positions - 1; n > 1;) {
    const size_t half = n / 2;
    base = base[half] <= key ? base + half : base;
    n -= half;
  }
  hint_ = static_cast<uint32_t>(base - (first_.data() + 1)) + (*base <= key ? 1 : 0);
  return hint_;
}

bool FreeSpanIndex::Locate(uint32_t key, uint32_t& position, uint32_t& entry) const {
  // The place the last search answered, checked by what it holds now, however the chunks moved
  // since: keys are unique, so an entry holding the key (there or just before) is its place, and
  // a key between the entry before and the entry there (or the next chunk's first key) goes
  // there. A heap asks about the block it just found, or about a block and then its neighbours.
  const uint32_t fp = found_position_, fi = found_entry_;
  if (fp < order_.size()) {
    const Chunk& c = At(fp);
    if (fi < c.count && c.keys[fi] == key) {
      position = fp;
      entry = fi;
      return true;
    }
    if (fi > 0 && fi <= c.count && c.keys[fi - 1] == key) {
      position = fp;
      entry = fi - 1;
      return true;
    }
    if (fi <= c.count && (fi > 0 ? c.keys[fi - 1] < key : fp == 0) &&
        (fi < c.count ? key < c.keys[fi] : fp + 1 == order_.size() || key < first_[fp + 1])) {
      position = fp;
      entry = fi;
      return false;
    }
  }
  position = PositionOf(key);
  const Chunk& c = At(position);
  entry = Lower(c, key);
  found_position_ = position;
  found_entry_ = entry;
  return entry < c.count && c.keys[entry] == key;
}

FreeSpanIndex::Chunk::Chunk() {
  std::fill(std::begin(keys), std::end(keys), kNone);
  std::fill(std::begin(spans), std::end(spans), 0u);
}

uint32_t FreeSpanIndex::Lower(const Chunk& c, uint32_t key) {
  // The keys are sorted, so the first entry not below the key is the count of keys below it:
  // counted over all 64 at once (their lines are asked for together, not one after the other as
  // a binary search would), the padding's kNone included, which no key is above.
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i k = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(key)), bias);
  uint64_t below = 0;  // bit j: key j is below the key
  for (uint32_t g = 0; g < kChunk / 4; ++g) {
    const __m128i v = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(c.keys + 4 * g)), bias);
    below |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(k, v)))) << (4 * g);
  }
  return static_cast<uint32_t>(std::popcount(below));
}

// SSE2 compares signed words: a span with its top bit flipped compares as the span would unsigned.
uint32_t FreeSpanIndex::LargestSpan(const Chunk& c) {
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  __m128i m = bias;
  for (uint32_t i = 0; i < c.count; i += 4) {
    const __m128i v = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(c.spans + i)), bias);
    const __m128i greater = _mm_cmpgt_epi32(v, m);
    m = _mm_or_si128(_mm_and_si128(greater, v), _mm_andnot_si128(greater, m));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
  const int32_t top = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  return static_cast<uint32_t>(top) ^ 0x80000000u;
}

uint32_t FreeSpanIndex::FitMask(const Chunk& c, uint32_t group, uint32_t need) {
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i n = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(need)), bias);
  const uint32_t start = 16 * group;
  uint32_t short_of = 0;  // bit j: the span of entry start + j is below the need
  for (uint32_t k = 0; k < 4; ++k) {
    const __m128i v =
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(c.spans + start + 4 * k)), bias);
    short_of |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(n, v)))) << (4 * k);
  }
  uint32_t mask = ~short_of & 0xFFFFu;
  if (c.count < start + 16) mask &= c.count > start ? (1u << (c.count - start)) - 1 : 0;
  return mask;
}

uint32_t FreeSpanIndex::NextBoundReaching(uint32_t p, uint32_t need) const {
  const uint32_t positions = static_cast<uint32_t>(max_.size());
  const uint32_t* bounds = max_.data();
  // Four bounds at a time: the same biased compare as FitMask.
  const __m128i bias = _mm_set1_epi32(INT32_MIN);
  const __m128i n = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(need)), bias);
  for (; p + 4 <= positions; p += 4) {
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bounds + p)), bias);
    const uint32_t short_of = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(n, v))));
    if (short_of != 0xF) return p + std::countr_one(short_of);
  }
  while (p < positions && bounds[p] < need) ++p;
  return p;
}

void FreeSpanIndex::SplitChunk(uint32_t position) {
  uint32_t id;
  if (!spare_.empty()) {
    id = spare_.back();
    spare_.pop_back();
  } else {
    id = static_cast<uint32_t>(chunks_.size());
    chunks_.emplace_back();
  }
  Chunk& low = At(position);
  Chunk& high = chunks_[id];
  constexpr uint32_t kHalf = kChunk / 2;
  high.count = low.count - kHalf;
  std::memcpy(high.keys, low.keys + kHalf, high.count * sizeof(uint32_t));
  std::memcpy(high.spans, low.spans + kHalf, high.count * sizeof(uint32_t));
  std::fill(low.keys + kHalf, low.keys + kChunk, kNone);
  std::fill(low.spans + kHalf, low.spans + kChunk, 0u);
  low.count = kHalf;
  order_.insert(order_.begin() + position + 1, id);
  first_.insert(first_.begin() + position + 1, high.keys[0]);
  max_.insert(max_.begin() + position + 1, LargestSpan(high));
  max_[position] = LargestSpan(low);
}

void FreeSpanIndex::RemovePosition(uint32_t position) {
  chunks_[order_[position]] = Chunk();
  spare_.push_back(order_[position]);
  order_.erase(order_.begin() + position);
  first_.erase(first_.begin() + position);
  max_.erase(max_.begin() + position);
}

void FreeSpanIndex::JoinIfSmall(uint32_t position) {
  if (position + 1 >= order_.size()) return;
  Chunk& low = At(position);
  const Chunk& high = At(position + 1);
  if (low.count + high.count > kChunk / 2) return;
  std::memcpy(low.keys + low.count, high.keys, high.count * sizeof(uint32_t));
  std::memcpy(low.spans + low.count, high.spans, high.count * sizeof(uint32_t));
  low.count += high.count;
  max_[position] = std::max(max_[position], max_[position + 1]);
  RemovePosition(position + 1);
}

void FreeSpanIndex::Set(uint32_t key, uint32_t span) {
  uint32_t p, i;
  if (Locate(key, p, i)) {
    Chunk& c = At(p);
    c.spans[i] = span;
    SpanChanged(p, span);
    return;
  }
  if (At(p).count == kChunk) {
    SplitChunk(p);
    if (i > kChunk / 2) {
      ++p;
      i -= kChunk / 2;
    }
  }
  Chunk& c = At(p);
  std::memmove(c.keys + i + 1, c.keys + i, (c.count - i) * sizeof(uint32_t));
  std::memmove(c.spans + i + 1, c.spans + i, (c.count - i) * sizeof(uint32_t));
  c.keys[i] = key;
  c.spans[i] = span;
  ++c.count;
  first_[p] = c.keys[0];
  max_[p] = std::max(max_[p], span);
  ++count_;
}

void FreeSpanIndex::Erase(uint32_t key) {
  uint32_t p, i;
  if (!Locate(key, p, i)) return;
  Chunk& c = At(p);
  std::memmove(c.keys + i, c.keys + i + 1, (c.count - i - 1) * sizeof(uint32_t));
  std::memmove(c.spans + i, c.spans + i + 1, (c.count - i - 1) * sizeof(uint32_t));
  --c.count;
  c.keys[c.count] = kNone;
  c.spans[c.count] = 0;
  --count_;
  if (c.count == 0) {
    if (order_.size() > 1) {
      RemovePosition(p);
    } else {
      max_[p] = 0;
    }
    return;
  }
  first_[p] = c.keys[0];
  JoinIfSmall(p);
  if (p > 0) JoinIfSmall(p - 1);
}

void FreeSpanIndex::Rekey(uint32_t from, uint32_t to, uint32_t span) {
  uint32_t p, i;
  if (!Locate(from, p, i)) {
    Set(to, span);
    return;
  }
  Chunk& c = At(p);
  c.keys[i] = to;
  c.spans[i] = span;
  if (i == 0) first_[p] = to;
  SpanChanged(p, span);
}

uint32_t FreeSpanIndex::SpanOf(uint32_t key) const {
  uint32_t p, i;
  return Locate(key, p, i) ? At(p).spans[i] : 0;
}

uint32_t FreeSpanIndex::FirstFit(uint32_t need, uint32_t from) const {
  const uint32_t positions = static_cast<uint32_t>(order_.size());
  uint32_t p = PositionOf(from);
  uint32_t i = from <= first_[p] ? 0 : Lower(At(p), from);
  for (;;) {
    if (max_[p] >= need) {
      const Chunk& c = At(p);
      for (uint32_t g = i / 16; 16 * g < c.count; ++g) {
        uint32_t mask = FitMask(c, g, need);
        if (g == i / 16) mask &= ~0u << (i % 16);
        if (mask != 0) {
          hint_ = found_position_ = p;
          found_entry_ = 16 * g + std::countr_zero(mask);
          return c.keys[found_entry_];
        }
      }
      if (i == 0) max_[p] = LargestSpan(c);  // the whole chunk holds no fit: its bound was high
    }
    // The next chunk that holds a fit, if any, has it at or after its first entry.
    p = NextBoundReaching(p + 1, need);
    if (p == positions) return kNone;
    i = 0;
  }
}

uint32_t FreeSpanIndex::LastFit(uint32_t need, uint32_t to) const {
  uint32_t p = PositionOf(to);
  const Chunk& start = At(p);
  // Entries below i are candidates: the keys not above `to`.
  uint32_t i = to == kNone ? start.count : Lower(start, to + 1);
  for (;;) {
    if (max_[p] >= need && i > 0) {
      const Chunk& c = At(p);
      const uint32_t last = i - 1;
      for (uint32_t g = last / 16 + 1; g-- > 0;) {
        uint32_t mask = FitMask(c, g, need);
        if (g == last / 16) mask &= (2u << (last % 16)) - 1;
        if (mask != 0) {
          hint_ = found_position_ = p;
          found_entry_ = 16 * g + 31 - std::countl_zero(mask);
          return c.keys[found_entry_];
        }
      }
      if (i == c.count) max_[p] = LargestSpan(c);
    }
    do {
      if (p-- == 0) return kNone;
    } while (max_[p] < need);
    i = At(p).count;
  }
}

uint32_t FreeSpanIndex::Below(uint32_t key, uint32_t* above) const {
  uint32_t p, i;
  const bool found = Locate(key, p, i);
  if (above != nullptr) {
    const uint32_t j = found ? i + 1 : i;
    *above = j < At(p).count ? At(p).keys[j] : p + 1 < order_.size() ? first_[p + 1] : kNone;
  }
  if (i > 0) return At(p).keys[i - 1];
  if (p == 0) return kNone;
  const Chunk& before = At(p - 1);
  return before.keys[before.count - 1];
}

std::vector<uint32_t> FreeSpanIndex::Keys() const {
  std::vector<uint32_t> out;
  for (uint32_t id : order_) out.insert(out.end(), chunks_[id].keys, chunks_[id].keys + chunks_[id].count);
  return out;
}

const char* FreeSpanIndex::Check() const {
  if (order_.empty() || first_.size() != order_.size() || max_.size() != order_.size()) return "positions damaged";
  if (order_.size() + spare_.size() != chunks_.size()) return "chunks lost";
  uint32_t seen = 0;
  bool any = false;
  uint32_t last = 0;
  for (uint32_t p = 0; p < order_.size(); ++p) {
    const Chunk& c = At(p);
    if (c.count > kChunk) return "chunk overfull";
    if (c.count == 0 && order_.size() > 1) return "empty chunk kept";
    for (uint32_t i = 0; i < c.count; ++i) {
      if (any && c.keys[i] <= last) return "key order broken";
      last = c.keys[i];
      any = true;
    }
    if (c.count > 0 && first_[p] != c.keys[0]) return "first key of a chunk wrong";
    if (max_[p] < LargestSpan(c)) return "bound of a chunk below its largest span";
    seen += c.count;
  }
  if (seen != count_) return "count wrong";
  return nullptr;
}

}  // namespace title::memory
