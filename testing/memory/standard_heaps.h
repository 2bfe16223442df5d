// The four heaps the game program runs with (16, 64, 16 and 96 MB): the standard title values'
// heaps, for tests and benchmarks whose code allocates through the memory manager at the sizes
// the program uses.
#pragma once

#include "title/memory/memory.h"

namespace test::memory {

inline constexpr title::memory::HeapDescriptor kStandardHeaps[4] = {
    {0, 16u << 20, 32, "heap.system"},
    {2, 64u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 16u << 20, 128, "heap.gpu"},
    {6, 96u << 20, 32, "heap.main"},
};

}  // namespace test::memory
