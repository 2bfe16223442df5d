// The title's global allocation functions as the start-up checks and their libraries use them,
// and the standard strings and streams that allocate through them.
//
// Once the title's heaps are up (title/memory), blocks come from the title's operator new
// and go back through its operator delete; before that, and in tests that run without a
// title, the C++ heap serves. A block is freed by the route it came from, which its address
// tells: title blocks lie inside the guest arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace title::startup_checks {

// A block obtained through the title's allocation hook; raises std::bad_alloc, never null.
void* OperatorNew(size_t size);
// Gives back a block of OperatorNew; null is ignored.
void OperatorDelete(void* block);

// Blocks handed out by OperatorNew and not given back yet (both routes).
int64_t OutstandingTitleBlocks();

template <class T>
struct TitleAllocator {
  using value_type = T;
  TitleAllocator() noexcept = default;
  template <class U>
  TitleAllocator(const TitleAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(OperatorNew(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { OperatorDelete(p); }
  template <class U>
  bool operator==(const TitleAllocator<U>&) const noexcept { return true; }
};

using TitleString = std::basic_string<char, std::char_traits<char>, TitleAllocator<char>>;
using TitleWString = std::basic_string<char16_t, std::char_traits<char16_t>, TitleAllocator<char16_t>>;
using TitleOStringStream = std::basic_ostringstream<char, std::char_traits<char>, TitleAllocator<char>>;
using TitleIStringStream = std::basic_istringstream<char, std::char_traits<char>, TitleAllocator<char>>;
template <class T>
using TitleVector = std::vector<T, TitleAllocator<T>>;

}  // namespace title::startup_checks
