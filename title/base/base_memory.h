// Where the base library allocates. Only the string results of the text helpers allocate;
// they do so through this one pair of functions, which the title's heaps will serve.
#pragma once

#include <cstddef>
#include <string>

namespace title::base {

// Allocates `size` bytes for the base library (never returns null: throws std::bad_alloc).
void* AllocateBaseMemory(size_t size);
// Frees a block of `size` bytes from AllocateBaseMemory.
void FreeBaseMemory(void* block, size_t size);

// Standard allocator over AllocateBaseMemory and FreeBaseMemory.
template <class T>
struct BaseAllocator {
  using value_type = T;
  BaseAllocator() = default;
  template <class U>
  BaseAllocator(const BaseAllocator<U>&) {}  // NOLINT: converting, as allocators are
  T* allocate(size_t n) { return static_cast<T*>(AllocateBaseMemory(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeBaseMemory(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BaseAllocator<U>&) const { return true; }
};

// The standard string class of the base library's string results.
using BaseString = std::basic_string<char, std::char_traits<char>, BaseAllocator<char>>;

}  // namespace title::base
