// The kit's bookkeeping memory: blocks from the allocation function the title installed with
// SetKitAllocFunction (a title address, used through the current guest arena) and given back
// through its free function; the host heap while none is installed. Main thread only: the
// title's heaps take locks that a device thread must never wait on.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>

namespace platform::audio {

// At least `size` bytes aligned to 16, or null.
void* KitAllocate(size_t size);
// Null is ignored.
void KitRelease(void* block);
// Blocks handed out and not yet given back (tests).
size_t LiveKitBlocks();

template <class T>
struct KitAllocator {
  using value_type = T;
  KitAllocator() = default;
  template <class U>
  KitAllocator(const KitAllocator<U>&) {}
  T* allocate(size_t n) {
    static_assert(alignof(T) <= 16);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = KitAllocate(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { KitRelease(p); }
  template <class U>
  bool operator==(const KitAllocator<U>&) const { return true; }
};

using KitString = std::basic_string<char, std::char_traits<char>, KitAllocator<char>>;

// An object in kit memory (null when the memory cannot be had), and its end.
template <class T, class... Args>
T* KitNew(Args&&... args) {
  static_assert(alignof(T) <= 16);
  void* p = KitAllocate(sizeof(T));
  if (!p) return nullptr;
  try {
    return ::new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    KitRelease(p);
    throw;
  }
}

template <class T>
void KitDelete(T* object) {
  if (!object) return;
  object->~T();
  KitRelease(object);
}

}  // namespace platform::audio
