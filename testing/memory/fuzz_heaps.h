// The title's four heaps, small, for a fuzz target whose code allocates through the memory
// manager: made once per process over a fresh guest arena.
#pragma once

#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"

namespace test::memory {

inline constexpr title::memory::HeapDescriptor kFuzzHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 8u << 20, 32, "fuzz.main"},
};

inline void InstallFuzzHeaps() {
  static const bool ready = [] {
    rex::memory::SetCurrentArena(new rex::memory::GuestArena());
    title::memory::SetHeapDescriptors(kFuzzHeaps);
    title::memory::InitMemoryManager();
    return true;
  }();
  (void)ready;
}

}  // namespace test::memory
