/*
 * Searches allocation bitmaps for a free node index and keeps the title's one shared list in
 * static storage. The entry functions at the end go through g_shared_list, which is null until
 * ConstructSharedList runs; before that, adds are dropped and finds miss. Each stored entry passes
 * through SharedList::Add, which makes room first and then fills a node from the pool.
 */
#include "title/net/session/pooled_list.h"

#include <bit>
#include <new>

namespace title::net {

int32_t FindClearBit(const uint32_t* bitmap, uint32_t words, uint32_t bits, int32_t start) {
  // A negative start turns into a huge unsigned number, so the range test below refuses it.
  const uint32_t s = static_cast<uint32_t>(start);
  if (s >= bits || bitmap == nullptr) return -1;
  // For a start on a word boundary no mask is built, because a shift by 32 would be undefined.
  uint32_t word = s / 32;
  // The bits below the start count as in use.
  const uint32_t below = (s % 32) == 0 ? 0 : (0xFFFFFFFFu >> (32 - s % 32));
  uint32_t w = bitmap[word] | below;
  while (true) {
    if (w != 0xFFFFFFFFu) {
      // With words {0xFFFFFFFF, 0x1FF, 0} and start 35, word is 1, w stays 0x1FF with nine
      // trailing ones, and the index is 32 + 9 = 41.
      const uint32_t index = word * 32 + static_cast<uint32_t>(std::countr_one(w));
      return index < bits ? static_cast<int32_t>(index) : -1;
    }
    if (++word >= words) return -1;
    w = bitmap[word];
  }
}

int32_t FindClearBit8(const uint32_t* bitmap, int32_t start) { return FindClearBit(bitmap, 1, 8, start); }
int32_t FindClearBit96(const uint32_t* bitmap, int32_t start) { return FindClearBit(bitmap, 3, 96, start); }

void SharedList::Add(uint64_t key, uint16_t first, uint16_t second) {
  // Tested before the eviction, so a refused entry does not cost a stored one.
  if (key == 0 || second == kSharedListNoValue) return;
  while (list_.count() >= kSharedListEntries && !list_.empty()) list_.PopFront();
  auto* node = list_.PushBack();
  if (node == nullptr) return;
  node->entry.key = key;
  node->entry.first = first;
  node->entry.second = second;
}

bool SharedList::Find(uint64_t key, uint16_t* first, uint16_t* second) const {
  if (key == 0) return false;
  for (auto* n = list_.First(); n != nullptr; n = list_.Next(n)) {
    if (n->entry.key != key) continue;
    if (first != nullptr) *first = n->entry.first;
    if (second != nullptr) *second = n->entry.second;
    return true;
  }
  return false;
}

namespace {
// Storage of the title's one list; the initialiser row builds it.
alignas(SharedList) constinit unsigned char g_shared_storage[sizeof(SharedList)] = {};
constinit SharedList* g_shared_list = nullptr;
}  // namespace

SharedList* GetSharedList() { return g_shared_list; }

void ConstructSharedList() {
  // Running this again starts a new empty list at the same address; earlier entries are gone.
  g_shared_list = ::new (static_cast<void*>(g_shared_storage)) SharedList();
}

void AddSharedListEntry(uint64_t key, const uint16_t* values) {
  if (g_shared_list == nullptr || values == nullptr) return;
  g_shared_list->Add(key, values[0], values[1]);
}

uint8_t FindSharedListEntry(uint64_t key, uint16_t* values) {
  if (g_shared_list == nullptr) return 0;
  uint16_t first = 0, second = 0;
  if (!g_shared_list->Find(key, &first, &second)) return 0;
  // A null values pointer only asks whether the key is present; on a miss the caller's values stay
  // untouched.
  if (values != nullptr) {
    values[0] = first;
    values[1] = second;
  }
  return 1;
}

uint8_t ResetSharedListA() {
  if (g_shared_list != nullptr) g_shared_list->Reset();
  return 1;
}

void ResetSharedListB() {
  if (g_shared_list != nullptr) g_shared_list->Reset();
}

}  // namespace title::net
