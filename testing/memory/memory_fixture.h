// Test fixture of the memory tests: a fresh guest arena, fresh kernel state and a memory
// manager built over small heaps.
#pragma once

#include <gtest/gtest.h>

#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"
#include "title/render/render.h"

namespace title::memory {

inline constexpr HeapDescriptor kSmallHeaps[4] = {
    {0, 1u << 20, 32, "test.system"},
    {2, 4u << 20, 32, kWriteCombinedHeapName},
    {4, 1u << 20, 128, "test.gpu"},
    {6, 4u << 20, 32, "test.main"},
};

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rex::kernel::ResetKernelForTest();
    ResetMemoryManager();
    title::render::ResetRenderAllocator();
    SetHeapDescriptors(kSmallHeaps);
  }
  void TearDown() override {
    ResetMemoryManager();
    rex::kernel::ResetKernelForTest();
  }
  rex::memory::GuestArena& arena() { return arena_.get(); }

 private:
  rex::memory::ScopedGuestArena arena_;
};

}  // namespace title::memory
