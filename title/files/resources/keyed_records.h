// Keyed lists of the resource tables and the bank registry: filled once in file order, then
// sorted ascending by an unsigned 32-bit key (not stable, nothing removed), then only
// searched: the first element whose key is not less than the sought key, then an equality
// test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace title::files {

struct KeyedStringRecord {
  uint32_t key = 0;
  uint32_t value = 0;
  std::string name;
};

template <class T>
void SortByKey(std::vector<T>& list) {
  std::sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.key < b.key; });
}

// The element whose key equals `key`, or null.
template <class T>
const T* FindByKey(const std::vector<T>& list, uint32_t key) {
  auto it = std::lower_bound(list.begin(), list.end(), key,
                             [](const T& e, uint32_t k) { return e.key < k; });
  return it != list.end() && it->key == key ? &*it : nullptr;
}

}  // namespace title::files
