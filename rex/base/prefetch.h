// Cache-line prefetches. The compiler's own builtin can be dropped as a statement without
// effect (g++ 12 drops it inside loops whose only work it is), so on x86-64 the instruction
// is written out.
#pragma once

namespace rex {

// Asks for the cache line holding `at`, to be read soon.
inline void PrefetchForRead(const void* at) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#else
  __builtin_prefetch(at, 0);
#endif
}

// Asks for the cache line holding `at`, to be written soon.
inline void PrefetchForWrite(const void* at) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(at)));
#else
  __builtin_prefetch(at, 1);
#endif
}

}  // namespace rex
