/*
 * Checks that new and delete expressions arrive at the runtime's memory blocks with the right
 * size, alignment and kind, and that nothrow new reports failure as null. An observer on the
 * blocks appends events to a shared list while a flag is set. A test opens a recording, allocates
 * or releases, clears the flag and then reads the list by position, so the order of its statements
 * fixes the indices it expects.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "testing/memory/recording_blocks.h"
#include "host/zqr_vexo_app.h"
#include "rex/memory/blocks.h"

namespace {

using rex::memory::detail::AllocType;
using test::memory::BlockEvent;

std::vector<BlockEvent> g_events;
bool g_recording = false;

void Observe(const BlockEvent& e) {
  if (g_recording) g_events.push_back(e);
}

struct Recording {
  Recording() {
    g_events.clear();
    // Room is made before the observer is installed: growing the list while recording would itself
    // call operator new and add events of its own. 64 is well above the 10 events the first test
    // expects.
    g_events.reserve(64);
    test::memory::SetBlockObserver(Observe);
    g_recording = true;
  }
  ~Recording() {
    g_recording = false;
    test::memory::SetBlockObserver(nullptr);
  }
};

// Keeps the compiler from eliding a new/delete pair.
template <class T>
T* Escape(T* p) {
  // The empty assembly takes the pointer as an input and claims to touch memory, so the compiler
  // must assume the block is used.
  asm volatile("" : : "g"(p) : "memory");
  return p;
}

struct alignas(256) Wide {
  char bytes[256];
};

TEST(AllocationRouting, FormsReachTheRuntimeBlocks) {
  Recording r;
  int* one = Escape(new int(3));
  int* many = Escape(new int[10]);
  Wide* wide = Escape(new Wide);
  Wide* wides = Escape(new Wide[2]);
  int* maybe = Escape(new (std::nothrow) int);
  delete one;
  delete[] many;
  delete wide;
  delete[] wides;
  delete maybe;
  // Recording stops before the checks, since what they allocate must not join the list.
  g_recording = false;
  // Five allocations fill indices 0 to 4 and their releases 5 to 9 in the same order, so index 7
  // is the release of wide.
  ASSERT_EQ(g_events.size(), 10u);
  EXPECT_TRUE(g_events[0].is_new);
  EXPECT_EQ(g_events[0].size, sizeof(int));
  EXPECT_EQ(g_events[0].alignment, 0u);
  EXPECT_EQ(g_events[0].kind, AllocType::kScalar);
  EXPECT_EQ(g_events[1].kind, AllocType::kArray);
  EXPECT_EQ(g_events[2].alignment, 256u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g_events[2].block) % 256, 0u);
  EXPECT_EQ(g_events[3].alignment, 256u);
  EXPECT_EQ(g_events[3].kind, AllocType::kArray);
  // Releases: the size where the form has it, never the alignment.
  EXPECT_FALSE(g_events[5].is_new);
  EXPECT_EQ(g_events[5].size, sizeof(int));  // sized scalar delete
  EXPECT_EQ(g_events[7].size, sizeof(Wide));
  EXPECT_EQ(g_events[7].kind, AllocType::kScalar);
  EXPECT_EQ(g_events[8].kind, AllocType::kArray);
}

TEST(AllocationRouting, TheApplicationIsFreedWithItsSize) {
  auto* app = new host::ZqrVexoApp();
  void* address = app;
  Recording r;
  delete app;
  g_recording = false;
  ASSERT_FALSE(g_events.empty());
  // Members release their own blocks during destruction, before the object's storage goes, so the
  // application's block is the last event.
  const BlockEvent& last = g_events.back();
  EXPECT_FALSE(last.is_new);
  EXPECT_EQ(last.block, address);
  EXPECT_EQ(last.size, sizeof(host::ZqrVexoApp));
  EXPECT_EQ(last.kind, AllocType::kScalar);
}

TEST(AllocationRouting, NothrowFailureReturnsNull) {
  // Half of the largest size_t is more than can be allocated. Calling the operator directly, not
  // through a new expression, keeps the compiler from leaving the call out.
  void* p = operator new(static_cast<size_t>(-1) / 2, std::nothrow);
  EXPECT_EQ(p, nullptr);
  EXPECT_THROW((void)operator new(static_cast<size_t>(-1) / 2), std::bad_alloc);
}

}  // namespace
