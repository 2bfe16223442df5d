// Text-line tasks through the task manager over the front-end scene set: when each kind draws,
// where the layout puts it, its frame, a restart without a reset, and its destruction.
#include <gtest/gtest.h>

#include "testing/frontend_widgets/widget_fixture.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/widgets/widgets.h"

namespace title::frontend {
namespace {

using test::frontend_widgets::Part;

class TextLineTest : public test::frontend_widgets::WidgetTest {
 protected:
  // Frames until the predicate holds (bounded); the frames it took.
  template <class F>
  int FramesUntil(F done, int limit = 60) {
    int frames = 0;
    while (!done() && frames < limit) {
      Frame();
      ++frames;
    }
    return frames;
  }
  static const OverlayShapeItem* FirstShape(int32_t slot) {
    const auto& list = GetDrawQueue()->lists[static_cast<size_t>(slot)];
    return list.empty() ? nullptr : dynamic_cast<const OverlayShapeItem*>(list.front());
  }
};

TEST_F(TextLineTest, AnUnframedLineShowsItsTextFromItsTenthUpdate) {
  PointTextLineTask line;
  InitTextLineTask(line);
  line.flags = kLineShown;  // no frame
  line.text = "hello";
  ASSERT_TRUE(base::StartTask(line, "line"));
  for (int frame = 0; frame < 14; ++frame) {
    Frame();
    EXPECT_EQ(QueuedAt(20) != 0, line.frameCounter >= 10) << "update " << line.frameCounter;
  }
  EXPECT_EQ(line.window.state, kWindowHidden);
  EXPECT_EQ(CountSceneObjects(), 0u);
  // The text ends at anchor 90's x, at anchor 89's y.
  EXPECT_EQ(line.x, Part(90).x);
  EXPECT_EQ(line.y, Part(89).y);
  const OverlayShapeItem* shape = FirstShape(20);
  ASSERT_NE(shape, nullptr);
  EXPECT_LT(shape->position.x, Part(90).x);
  // A line without text draws nothing; the end finishes at once without a frame.
  line.text = nullptr;
  Frame();
  EXPECT_EQ(QueuedAt(20), 0u);
  base::EndTask(line);
  Frames(2);
  EXPECT_FALSE(base::IsTaskListed(line));
}

TEST_F(TextLineTest, AFramedLineDrawsOnlyWhileItsFrameIsOpen) {
  PointTextLineTask line;
  InitTextLineTask(line);
  line.drawSlot = 17;
  line.text = "framed";
  ASSERT_TRUE(base::StartTask(line, "line"));
  Frame();
  EXPECT_EQ(line.window.kind, kPointLineWindowKind);
  EXPECT_EQ(line.window.drawSlot, 17);
  int frames = 0;
  for (; !IsWindowOpen(line.window) && frames < 20; ++frames) {
    EXPECT_EQ(QueuedAt(18), 0u);
    Frame();
  }
  EXPECT_GT(frames, 0);
  EXPECT_NE(QueuedAt(18), 0u);
  // The end closes the frame; the text goes as the closing starts, the line once it is hidden.
  base::EndTask(line);
  Frame();
  EXPECT_EQ(line.window.state, kWindowCloseRequested);
  EXPECT_NE(line.flags & kLineCloseRequested, 0);
  EXPECT_EQ(QueuedAt(18), 0u);
  EXPECT_GT(FramesUntil([&] { return !base::IsTaskListed(line); }), 2);
  EXPECT_EQ(line.window.state, kWindowHidden);
  Frame();
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(TextLineTest, TheBoxLineFillsTheBoxFromAnchor91To92) {
  BoxTextLineTask line;
  InitTextLineTask(line);
  line.text = "box";
  ASSERT_TRUE(base::StartTask(line, "line"));
  Frame();
  EXPECT_EQ(line.window.kind, kBoxLineWindowKind);
  EXPECT_EQ(line.x, Part(91).x);
  EXPECT_EQ(line.y, Part(91).y);
  EXPECT_EQ(line.boxWidth, Part(92).x - Part(91).x);
  EXPECT_EQ(line.boxHeight, Part(92).y - Part(91).y);
  FramesUntil([&] { return IsWindowOpen(line.window); });
  Frame();
  const OverlayShapeItem* shape = FirstShape(20);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->position.x, Part(91).x);
  EndTaskAndResetWindow(line);  // no closing: gone at the next end call
  EXPECT_EQ(line.window.state, kWindowHidden);
  Frames(2);
  EXPECT_FALSE(base::IsTaskListed(line));
}

TEST_F(TextLineTest, AStartAgainWithoutAResetLeavesNoNodeBehind) {
  PointTextLineTask line;
  InitTextLineTask(line);
  line.text = "again";
  ASSERT_TRUE(base::StartTask(line, "line"));
  FramesUntil([&] { return IsWindowOpen(line.window); });
  EXPECT_EQ(CountSceneObjects(), 1u);
  line.OnStart();  // as a restart of a line whose frame was never reset
  Frame();
  EXPECT_EQ(CountSceneObjects(), 1u);
  FramesUntil([&] { return IsWindowOpen(line.window); });
  EXPECT_EQ(CountSceneObjects(), 1u);
  EndTaskAndResetWindow(line);
  Frames(2);
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(TextLineTest, DestructionFreesOnlyWithBitZero) {
  const uint32_t blocks = BlocksInUse();
  // Flags 1: built in a block of the title's new, destroyed and freed.
  const uint32_t block = memory::OperatorNew(sizeof(BoxTextLineTask));
  auto* heap_line = ::new (memory::HostPointer(block)) BoxTextLineTask();
  heap_line->window.partCache[91] = {};
  EXPECT_EQ(BlocksInUse(), blocks + 1);
  EXPECT_EQ(DestroyTextLineTask(heap_line, 1), heap_line);
  EXPECT_EQ(BlocksInUse(), blocks);
  // Flags 0: destroyed in place, the storage stays the caller's.
  alignas(PointTextLineTask) unsigned char storage[sizeof(PointTextLineTask)];
  auto* line = ::new (static_cast<void*>(storage)) PointTextLineTask();
  line->window.partCache[91] = {};
  EXPECT_EQ(DestroyTextLineTask(line, 0), line);
  EXPECT_EQ(BlocksInUse(), blocks);
}

class TextLineLayoutTest : public TextLineTest {
 protected:
  TextLineLayoutTest() { scene_spec_.omittedParts = {89, 90, 91}; }
};

TEST_F(TextLineLayoutTest, MissingAnchorsLeaveTheirCoordinatesAtZero) {
  PointTextLineTask point;
  InitTextLineTask(point);
  BoxTextLineTask box;
  InitTextLineTask(box);
  ASSERT_TRUE(base::StartTask(point, "point"));
  ASSERT_TRUE(base::StartTask(box, "box"));
  Frame();
  EXPECT_EQ(point.x, 0.0f);
  EXPECT_EQ(point.y, 0.0f);
  // Without anchor 91 the box starts at (0, 0) and reaches anchor 92.
  EXPECT_EQ(box.x, 0.0f);
  EXPECT_EQ(box.boxWidth, Part(92).x);
  EXPECT_EQ(box.boxHeight, Part(92).y);
  EndTaskAndResetWindow(point);
  EndTaskAndResetWindow(box);
  Frames(2);
}

}  // namespace
}  // namespace title::frontend
