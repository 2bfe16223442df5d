// The draw queue and its pass: slot and queue order, the layer arithmetic, layers no pass
// draws, the pass frame around the items, the clear inside one free batch of the object heap,
// and items the queue cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/frontend/overlay_fixture.h"
#include "title/memory/memory.h"
#include "title/frontend/overlay/overlay.h"

namespace title::frontend {
namespace {

// An item kind that logs its draws and destructions, and whether the object heap was inside a
// free batch when it was destroyed.
struct Log {
  std::vector<std::string> drawn;
  std::vector<std::string> destroyed;
  int in_batch = 0;
};

class TestItem final : public OverlayItem {
 public:
  TestItem(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~TestItem() override {
    log_.destroyed.push_back(name_);
    if (auto* heap = dynamic_cast<memory::HeapClassA*>(memory::GetHeap(7)); heap != nullptr && heap->batching())
      ++log_.in_batch;
  }
  void Draw() override { log_.drawn.push_back(name_); }

 private:
  Log& log_;
  std::string name_;
};

class DrawQueueTest : public test::frontend::OverlayTest {
 protected:
  void Queue(const char* name, int32_t slot, int32_t offset = 0, int32_t layer = -1) {
    AddToDrawQueue(memory::TitleNew<TestItem>(log_, name), slot, offset, layer);
  }
  Log log_;
};

TEST_F(DrawQueueTest, SlotsInOrderQueueOrderWithinASlot) {
  Queue("b1", 2);
  Queue("a1", 1);
  Queue("c31", 31);
  Queue("a2", 1);
  Queue("z0", 0);
  Queue("b2", 2);
  DrawOverlayPass(0);
  EXPECT_EQ(log_.drawn, (std::vector<std::string>{"z0", "a1", "a2", "b1", "b2", "c31"}));
  // The pass leaves the items queued: a second pass of the layer draws them again.
  DrawOverlayPass(0);
  EXPECT_EQ(log_.drawn.size(), 12u);
  EXPECT_EQ(CountQueuedItems(), 6u);
}

TEST_F(DrawQueueTest, LayerArithmetic) {
  struct Case {
    int32_t slot, offset, layer;
    size_t list;
  };
  const Case cases[] = {
      {6, 0, -1, 6},        // -1 is the base layer 0
      {6, 1, -1, 32 + 6},   // offset 1 from the base layer
      {6, 1, 1, 64 + 6},    // layer 1 + 1
      {0, 0, 2, 64},        // layer 2, slot 0
      {31, -1, 2, 32 + 31}, // a negative offset
  };
  for (const Case& c : cases) {
    Queue("x", c.slot, c.offset, c.layer);
    DrawQueue* q = GetDrawQueue();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->lists[c.list].size(), 1u) << c.slot << " " << c.offset << " " << c.layer;
    ClearDrawQueue();
  }
}

TEST_F(DrawQueueTest, EachPassDrawsItsLayerAndNoPassLayerTwo) {
  Queue("l0", 3, 0, -1);
  Queue("l1", 3, 1, -1);
  Queue("l2", 3, 2, -1);
  DrawOverlayPass(0);
  DrawOverlayPass(1);
  EXPECT_EQ(log_.drawn, (std::vector<std::string>{"l0", "l1"}));
  ClearDrawQueue();
  EXPECT_EQ(log_.destroyed, (std::vector<std::string>{"l0", "l1", "l2"}));  // layer 2 destroyed undrawn
  EXPECT_EQ(CountQueuedItems(), 0u);
}

TEST_F(DrawQueueTest, EmptyPassResetsTwiceAroundTheIdentity) {
  DrawOverlayPass(0);
  const std::vector<std::string> t = TakeTrace();
  ResetOverlayRenderStates();
  const std::vector<std::string> reset = TakeTrace();
  ASSERT_EQ(t.size(), 2 * reset.size() + 2);
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + reset.size()), reset);
  EXPECT_EQ(t[reset.size()], "SelectMatrixStack 378");
  EXPECT_EQ(t[reset.size() + 1], "LoadIdentityMatrix");
  EXPECT_EQ(std::vector<std::string>(t.end() - reset.size(), t.end()), reset);
  EXPECT_EQ(device().draws().size(), 0u);
}

TEST_F(DrawQueueTest, ClearDestroysEveryItemInsideOneFreeBatch) {
  memory::Heap* heap = memory::GetHeap(7);
  ASSERT_NE(heap, nullptr);
  const uint32_t free_before = heap->RefreshStatistics().words[14];
  for (int32_t layer = 0; layer < 3; ++layer)
    for (int32_t slot = 0; slot < 32; slot += 5) Queue("x", slot, 0, layer);
  const size_t n = CountQueuedItems();
  EXPECT_EQ(n, 3u * 7u);
  EXPECT_LT(heap->RefreshStatistics().words[14], free_before);
  ClearDrawQueue();
  EXPECT_EQ(log_.destroyed.size(), n);
  EXPECT_EQ(log_.in_batch, static_cast<int>(n));
  EXPECT_EQ(heap->RefreshStatistics().words[14], free_before);  // every item's memory is back
  EXPECT_EQ(heap->CheckInvariants(), "");
  // The lists keep their storage for the next frame.
  EXPECT_GT(GetDrawQueue()->lists[0].capacity(), 0u);
  // An empty queue clears as well.
  ClearDrawQueue();
  ClearDrawQueueOnRelease();
}

TEST_F(DrawQueueTest, ItemsOutsideTheListsAreDestroyedAndLogged) {
  rex::log::ScopedCapture capture;
  Queue("slot32", 32);
  Queue("slot-1", -1);
  Queue("layer3", 0, 1, 2);
  Queue("layer-2", 0, -1, -1);
  Queue("huge", 0, 0x7FFFFFFF, 1);
  EXPECT_EQ(CountQueuedItems(), 0u);
  EXPECT_EQ(log_.destroyed.size(), 5u);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kWarning), 5u);
  // Without a queue nothing can be queued either.
  DestroyDrawQueue();
  Queue("late", 0);
  EXPECT_EQ(log_.destroyed.size(), 6u);
  DrawOverlayPass(0);  // resets only
  ClearDrawQueue();
  InstallOverlayPassServices();
  BuildDrawQueue(calls_);
}

TEST_F(DrawQueueTest, ScreenSpaceFromTheDisplayMode) {
  ConstructScreenSpace2D();
  EXPECT_EQ(GetScreenSpace2D().width, 0.0f);
  render::SetVideoModes(2, 16);  // 848 x 480
  SetUp2DScreenSpace();
  const ScreenSpace2D& s = GetScreenSpace2D();
  EXPECT_EQ(s.displayModeIndex, 2);
  EXPECT_EQ(s.x, 0.0f);
  EXPECT_EQ(s.y, 0.0f);
  EXPECT_EQ(s.width, 848.0f);
  EXPECT_EQ(s.height, 480.0f);
}

}  // namespace
}  // namespace title::frontend
