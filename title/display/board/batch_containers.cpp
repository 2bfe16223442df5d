// The board display's per-frame containers: the lists, the batches and the draw-list sort.
#include <algorithm>
#include <cmath>

#include "title/display/board/board_display.h"

namespace title::display {

void InitBatchContainers(DisplayBatchBlock& block) {
  block.stateRecords.Release();
  block.auxMatrices.Release();
  block.auxTriples.Release();
  block.batches.Release();
  block.polygonEntries.Release();
  for (auto& list : block.drawLists) list.Release();
  ClearDisplayBatchContainers(block);
}

void ClearDisplayBatchContainers(DisplayBatchBlock& block) {
  block.stateRecords.Clear();
  block.auxMatrices.Clear();
  block.auxTriples.Clear();
  block.batches.Clear();
  block.polygonEntries.Clear();
  for (auto& list : block.drawLists) list.Clear();
  block.vertexData = nullptr;
  block.vertexCount = 0;
  block.stateDirty = 0;
  block.perspective = 1;
  block.overflowLogged = 0;
}

void DestroyBatchContainers(DisplayBatchBlock& block) {
  for (uint32_t i = kDrawListCount; i-- > 0;) block.drawLists[i].Release();
  block.polygonEntries.Release();
  block.batches.Release();
  block.auxTriples.Release();
  block.auxMatrices.Release();
  block.stateRecords.Release();
}

uint32_t ChooseDrawList(uint32_t attribute_word) {
  const uint32_t a = attribute_word & 0xFFFFu;
  if ((a & 0x1000u) != 0) return 4;
  return ((a & 0xC000u) == 0x4000u ? 1u : 0u) + ((a & 0x400u) != 0 ? 2u : 0u);
}

namespace {

std::array<uint32_t, kDrawListCount> DrawListCounts(const DisplayBatchBlock& block) {
  std::array<uint32_t, kDrawListCount> counts{};
  for (uint32_t i = 0; i < kDrawListCount; ++i) counts[i] = block.drawLists[i].size();
  return counts;
}

// "a before b" in the sorted order: only ever asked as a greater-than of the keys.
inline bool Before(const DrawItem& a, const DrawItem& b) { return a.key > b.key; }

// Merges the sorted runs [first, middle) and [middle, last) with a buffer that holds the first
// run; an item of the second run moves ahead only when its key is greater, so ties stay.
void MergeBuffered(DrawItem* first, DrawItem* middle, DrawItem* last, DrawItem* buffer) {
  const size_t left = static_cast<size_t>(middle - first);
  std::copy(first, middle, buffer);
  DrawItem* a = buffer;
  DrawItem* a_end = buffer + left;
  DrawItem* b = middle;
  DrawItem* out = first;
  while (a != a_end && b != last) {
    if (Before(*b, *a)) {
      *out++ = *b++;
    } else {
      *out++ = *a++;
    }
  }
  std::copy(a, a_end, out);  // the rest of the second run is already in place
}

// First item of [first, last) that `value` goes before (upper bound for "value first").
DrawItem* FirstAfter(DrawItem* first, DrawItem* last, const DrawItem& value) {
  size_t count = static_cast<size_t>(last - first);
  while (count > 0) {
    const size_t half = count / 2;
    DrawItem* mid = first + half;
    if (Before(value, *mid)) {
      count = half;
    } else {
      first = mid + 1;
      count -= half + 1;
    }
  }
  return first;
}

// First item of [first, last) that does not go before `value` (lower bound).
DrawItem* FirstNotBefore(DrawItem* first, DrawItem* last, const DrawItem& value) {
  size_t count = static_cast<size_t>(last - first);
  while (count > 0) {
    const size_t half = count / 2;
    DrawItem* mid = first + half;
    if (Before(*mid, value)) {
      first = mid + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

// Stable merge of two adjacent sorted runs; with the buffer when the first run fits in it,
// else by splitting around a rotation (no memory needed). Depth is bounded by the log of the
// range's length, since each split halves the longer run.
void Merge(DrawItem* first, DrawItem* middle, DrawItem* last, DrawItem* buffer, size_t buffer_count) {
  const size_t left = static_cast<size_t>(middle - first);
  const size_t right = static_cast<size_t>(last - middle);
  if (left == 0 || right == 0) return;
  if (!Before(*middle, *(middle - 1))) return;  // already in order
  if (left + right == 2) {
    std::swap(*first, *middle);
    return;
  }
  if (left <= buffer_count) {
    MergeBuffered(first, middle, last, buffer);
    return;
  }
  DrawItem* cut_left;
  DrawItem* cut_right;
  if (left >= right) {
    cut_left = first + left / 2;
    cut_right = FirstNotBefore(middle, last, *cut_left);
  } else {
    cut_right = middle + right / 2;
    cut_left = FirstAfter(first, middle, *cut_right);
  }
  DrawItem* new_middle = std::rotate(cut_left, middle, cut_right);
  Merge(first, cut_left, new_middle, buffer, buffer_count);
  Merge(new_middle, cut_right, last, buffer, buffer_count);
}

// Stable insertion sort of a short range: each item moves ahead past the items whose keys it
// is greater than.
void InsertionSort(DrawItem* first, DrawItem* last) {
  for (DrawItem* i = first + 1; i < last; ++i) {
    const DrawItem item = *i;
    DrawItem* at = i;
    while (at != first && Before(item, *(at - 1))) {
      *at = *(at - 1);
      --at;
    }
    *at = item;
  }
}

// Ranges this short are sorted by insertion, but only when every key is a number: then the
// keys are totally ordered (with -0 equal to +0), every stable sort gives the same order, and
// the insertion gives the merge sort's. A NaN key, which is neither greater nor less than any
// other, leaves an order that depends on the comparisons made, so ranges with one keep the
// merge sort all the way down.
constexpr size_t kInsertionSortItems = 16;

void MergeSort(DrawItem* first, DrawItem* last, DrawItem* buffer, size_t buffer_count, bool numbers) {
  const size_t n = static_cast<size_t>(last - first);
  if (n < 2) return;
  if (numbers && n <= kInsertionSortItems) {
    InsertionSort(first, last);
    return;
  }
  DrawItem* middle = first + n / 2;
  MergeSort(first, middle, buffer, buffer_count, numbers);
  MergeSort(middle, last, buffer, buffer_count, numbers);
  Merge(first, middle, last, buffer, buffer_count);
}

}  // namespace

void OpenBatchRecord(DisplayBatchBlock& block, const FrameParameterBlock& parameters) {
  if (block.batches.size() >= kMaxBatchRecords) return;
  CloseBatchRecord(block);
  BatchRecord record{};
  record.startCounts = DrawListCounts(block);
  record.endCounts = record.startCounts;
  record.parameters = parameters;
  block.batches.Append(record);
}

void CloseBatchRecord(DisplayBatchBlock& block) {
  if (block.batches.empty()) return;
  BatchRecord& last = block.batches.back();
  last.endCounts = DrawListCounts(block);
  if (last.endCounts == last.startCounts) block.batches.RemoveLast();
}

namespace {

// What one look over a range finds: whether some item goes before the one ahead of it (else
// the range is already in order), whether some item goes after the one ahead of it (else the
// keys never fall: the range is in the reverse order, groups of equal keys aside) and whether
// every key is a number.
struct RangeOrder {
  bool ordered = true;
  bool rising = true;
  bool numbers = true;
};

RangeOrder LookOverRange(const DrawItem* first, const DrawItem* last) {
  RangeOrder order;
  for (const DrawItem* i = first; i < last; ++i) {
    if (std::isnan(i->key)) order.numbers = false;
    if (i != first && Before(*i, *(i - 1))) order.ordered = false;
    if (i != first && Before(*(i - 1), *i)) order.rising = false;
  }
  return order;
}

// Sorts a range of number keys that never fall: the groups of equal keys come out in the
// reverse order, each keeping its own (the order every stable sort gives it).
void ReverseRisingRange(DrawItem* first, DrawItem* last) {
  std::reverse(first, last);
  for (DrawItem* group = first; group < last;) {
    DrawItem* end = group + 1;
    while (end < last && !Before(*group, *end) && !Before(*end, *group)) ++end;
    std::reverse(group, end);
    group = end;
  }
}

// The sorts that need neither merges nor a buffer: an ordered range (left as it is by every
// merge of the sort, each finding its two runs in order, NaN keys or not), a rising range of
// number keys, and a short one. Gives whether the range is sorted.
bool SortWithoutMerges(DrawItem* first, DrawItem* last, RangeOrder& order) {
  order = LookOverRange(first, last);
  if (order.ordered) return true;
  if (!order.numbers) return false;
  if (order.rising) {
    ReverseRisingRange(first, last);
    return true;
  }
  if (static_cast<size_t>(last - first) <= kInsertionSortItems) {
    InsertionSort(first, last);
    return true;
  }
  return false;
}

}  // namespace

void SortDrawListRangeWithBuffer(DrawItem* first, DrawItem* last, DrawItem* buffer, uint32_t buffer_count) {
  if (first == nullptr || last - first < 2) return;
  RangeOrder order;
  if (SortWithoutMerges(first, last, order)) return;
  MergeSort(first, last, buffer, buffer == nullptr ? 0 : buffer_count, order.numbers);
}

void SortDrawListRange(DrawItem* first, DrawItem* last) {
  if (first == nullptr || last - first < 2) return;
  RangeOrder order;
  if (SortWithoutMerges(first, last, order)) return;
  const size_t n = static_cast<size_t>(last - first);
  // The merges hold at most the first half of a range in the buffer.
  const uint32_t wanted = static_cast<uint32_t>(n / 2);
  uint32_t block = 0;
  uint32_t count = wanted;
  while (count > 0 && (block = memory::OperatorNewNothrow(count * static_cast<uint32_t>(sizeof(DrawItem)))) == 0)
    count /= 2;  // less buffer, still sorted
  DrawItem* buffer = block != 0 ? reinterpret_cast<DrawItem*>(memory::HostPointer(block)) : nullptr;
  MergeSort(first, last, buffer, buffer != nullptr ? count : 0, order.numbers);
  if (block != 0) memory::OperatorDelete(block);
}

}  // namespace title::display
