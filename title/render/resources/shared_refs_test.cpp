#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "testing/memory/memory_fixture.h"
#include "title/render/render.h"

namespace title::render {
namespace {

std::vector<std::string> g_events;

class Probe final : public SharedObject {
 public:
  explicit Probe(std::string name) : name_(std::move(name)) {}
  ~Probe() override { g_events.push_back("destroy " + name_); }

 private:
  std::string name_;
};

class SharedRefTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InstallAllocationHooks();
    g_events.clear();
  }
  SharedRef Make(const std::string& name) {
    SharedRef r;
    r.object = memory::TitleNew<Probe>(name);
    MakeSharedRef(&r.block, static_cast<Probe*>(r.object));
    return r;
  }
  // Free bytes of heap kind 6 (shared with kind 7, the title's new).
  uint64_t Free() {
    memory::HeapWalk walk;
    EXPECT_EQ(memory::GetHeap(6)->CheckInvariants(&walk), "");
    return walk.free_bytes;
  }
};

void RecordBlockDelete(memory::SharedRefBlock* block) {
  g_events.push_back("free block");
  memory::DeleteSharedRefBlock(block);
}

TEST_F(SharedRefTest, UseAndReleaseRules) {
  const uint64_t before = Free();
  {
    // A new reference: one use, one weak count; the last release destroys, then frees.
    SharedRef a = Make("a");
    ASSERT_NE(a.block, nullptr);
    EXPECT_EQ(a.block->use_count, 1u);
    EXPECT_EQ(a.block->weak_count, 1u);
    EXPECT_EQ(a.block->object, a.object);
    EXPECT_EQ(a.block->destroy_function, &DeleteSharedObject);
    a.block->delete_function = RecordBlockDelete;
    memory::ReleaseSharedRef(a.block);
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy a", "free block"}));
  }
  g_events.clear();
  {
    // Assignment to itself, or between references of one block, changes no count.
    SharedRef a = Make("a");
    SharedRef b;
    AssignSharedRef(b, a);
    EXPECT_EQ(b.object, a.object);
    EXPECT_EQ(b.block, a.block);
    EXPECT_EQ(a.block->use_count, 2u);
    AssignSharedRef(a, a);
    AssignSharedRef(b, a);
    EXPECT_EQ(a.block->use_count, 2u);
    EXPECT_EQ(AssignSharedRef(&b.block, &a.block), &b.block);

    // Assigning over the last use of another block destroys that object during the assignment.
    SharedRef c = Make("c");
    AssignSharedRef(c, a);
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy c"}));
    EXPECT_EQ(a.block->use_count, 3u);

    // A use taken around a call keeps the object alive through releases of every other use.
    memory::SharedRefBlock* block = a.block;
    TakeSharedRefUse(block);
    memory::ReleaseSharedRef(a.block);
    memory::ReleaseSharedRef(b.block);
    memory::ReleaseSharedRef(c.block);
    EXPECT_EQ(g_events.size(), 1u);
    EXPECT_EQ(block->use_count, 1u);
    memory::ReleaseSharedRef(block);
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy c", "destroy a"}));
  }
  // Empty references and no object do nothing.
  TakeSharedRefUse(nullptr);
  memory::ReleaseSharedRef(nullptr);
  DeleteSharedObject(nullptr, nullptr);
  SharedRef empty, other;
  AssignSharedRef(empty, other);
  EXPECT_EQ(empty.block, nullptr);
  EXPECT_EQ(Free(), before);
}

// When the block cannot be had the object is deleted and the failure goes on to the caller.
TEST_F(SharedRefTest, AFailedBlockDeletesTheObject) {
  Probe* probe = memory::TitleNew<Probe>("p");
  memory::SetAllocHook([](uint32_t, uint32_t) -> uint32_t { return 0; });
  memory::SharedRefBlock* block = reinterpret_cast<memory::SharedRefBlock*>(1);
  EXPECT_THROW(MakeSharedRef(&block, probe), std::bad_alloc);
  memory::SetAllocHook(memory::NewHookAllocate);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy p"}));
}

TEST_F(SharedRefTest, AudioKitMemoryComesFromHeapSix) {
  const uint64_t before = Free();
  const uint32_t empty = AudioKitAlloc(0, 0);
  const uint32_t one = AudioKitAlloc(0, 1);
  const uint32_t big = AudioKitAlloc(0, 1u << 20);
  ASSERT_NE(one, 0u);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(memory::FindHeapOfAddress(one), 6u);
  EXPECT_EQ(memory::FindHeapOfAddress(big), 6u);
  EXPECT_LE(Free() + (1u << 20) + 1, before);
  AudioKitFree(0, big);
  AudioKitFree(0, one);
  AudioKitFree(0, empty);
  AudioKitFree(0, 0);
  EXPECT_EQ(Free(), before);
  // More than the heap holds: the heap's answer, 0, unchanged.
  EXPECT_EQ(AudioKitAlloc(0, 64u << 20), 0u);
}

}  // namespace
}  // namespace title::render
