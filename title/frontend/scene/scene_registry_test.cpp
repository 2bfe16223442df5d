// The scene-object registry through the real task manager, frame by frame: handles and their
// wrap, the two deletion points, objects that end, hold or are released, frames without a tick,
// the pause flag and a pausable mode, objects made during a walk, the one-shot evaluation and
// the stop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/frontend/scene_fixture.h"
#include "title/core/app/app.h"
#include "title/memory/memory.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_object.h"

namespace title::frontend {
namespace {

using namespace test::frontend;

// An object kind that writes its calls to a log ("u1" update of handle 1's object, "d1", "a1",
// "x1" destroyed) and ends when told.
struct CallLog {
  std::vector<std::string> lines;
  std::string Joined() const {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " ") + l;
    return s;
  }
};

class Counting final : public SceneObjectBase {
 public:
  Counting(CallLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~Counting() override { log_.lines.push_back("x" + name_); }
  void UpdateSceneObject() override {
    log_.lines.push_back("u" + name_);
    if (on_update) on_update();
  }
  void DrawSceneObject() override { log_.lines.push_back("d" + name_); }
  bool AdvanceSceneObject() override {
    log_.lines.push_back("a" + name_);
    return ends;
  }
  bool ends = false;
  std::function<void()> on_update;

 private:
  CallLog& log_;
  std::string name_;
};

class SceneRegistryTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    base::InitFrameTiming();
    StartSceneTask();
    Frame();  // the task starts
    log_.lines.clear();
  }
  void TearDown() override {
    base::GlobalFrameTiming().pause_request = 0;
    SceneTest::TearDown();
  }
  Counting* Add(const std::string& name, SceneObjectHandle* handle = nullptr) {
    Counting* c = memory::TitleNew<Counting>(log_, name);
    const SceneObjectHandle h = RegisterSceneObject(c);
    if (handle) *handle = h;
    return c;
  }
  // One frame as the core runs it: the task stage (unless a pausable mode skips it) with
  // `ticks` due ticks, the draw queue's clear, the tasks' draws, the late calls unless paused.
  void Frame(int32_t ticks = 1, bool pause = false, bool task_stage = true) {
    base::GlobalFrameTiming().ticks_due = ticks;
    base::GlobalFrameTiming().pause_request = pause ? 1 : 0;
    if (task_stage) base::RunTasks();
    ClearDrawQueue();
    base::DrawTasks();
    if (!base::IsPauseRequested()) base::RunLateTaskCalls();
  }
  // An item whose range is 0..2 (rate 1, one step per frame).
  uint32_t ShortItem() {
    SceneItemSpec item;
    item.end = 3;
    return LoadItem(item);
  }
  CallLog log_;
};

TEST_F(SceneRegistryTest, TheSceneTaskRunsEveryTickAtLevelFour) {
  base::Task* task = SceneTaskObject();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->level, kSceneTaskLevel);
  EXPECT_EQ(task->every_tick, 1);
  EXPECT_STREQ(task->name, kSceneTaskName);
  EXPECT_EQ(task->state, base::kTaskUpdating);
}

TEST_F(SceneRegistryTest, HandlesCountUpSkipZeroAndLiveOnes) {
  SceneObjectHandle a, b, c;
  Add("1", &a);
  Add("2", &b);
  Add("3", &c);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);
  ReleaseSceneObject(c);
  Frame();
  SceneHandleCounter() = 0xFFFFFFFF;  // 1 and 2 are still live
  SceneObjectHandle d, e;
  Add("4", &d);
  Add("5", &e);
  EXPECT_EQ(d, 3u);
  EXPECT_EQ(e, 4u);
  // StartSceneTask starts the count over.
  StartSceneTask();
  EXPECT_EQ(SceneHandleCounter(), 0u);
}

TEST_F(SceneRegistryTest, TwoDeletionPointsAndTheReleaseList) {
  SceneObjectHandle a, b;
  Add("1", &a);
  Add("2", &b);
  ReleaseSceneObject(a);
  ReleaseSceneObject(a);  // twice is harmless
  ReleaseSceneObject(0);
  ReleaseSceneObject(77);
  EXPECT_NE(LookupSceneObject(a), nullptr);  // still registered until a deletion pass
  Frame();
  // The update's pass deleted it before the updates; the late call's pass found nothing more.
  EXPECT_EQ(log_.Joined(), "x1 u2 d2 a2");
  EXPECT_EQ(LookupSceneObject(a), nullptr);
  EXPECT_TRUE(SceneReleaseList()->empty());
  // Released after the task stage: deleted in the same frame's late call, after its draw.
  log_.lines.clear();
  base::GlobalFrameTiming().ticks_due = 1;
  base::RunTasks();
  ReleaseSceneObject(b);
  base::DrawTasks();
  base::RunLateTaskCalls();
  EXPECT_EQ(log_.Joined(), "u2 d2 a2 x2");
  EXPECT_EQ(CountSceneObjects(), 0u);
}

TEST_F(SceneRegistryTest, AnObjectThatEndsIsDeletedInTheLateCallOfItsLastFrame) {
  const uint32_t item = ShortItem();
  SceneObjectDesc d;
  d.itemId = item;
  const SceneObjectHandle h = CreateSceneObject(&d);
  ASSERT_EQ(h, 1u);
  for (float expect : {1.0f, 2.0f}) {
    Frame();
    ASSERT_NE(GetSceneObjectTimer(h), nullptr);
    EXPECT_EQ(*GetSceneObjectTimer(h), expect);
  }
  // The frame whose advance passes 2: drawn, then deleted in its late call.
  Counting* watcher = Add("w");
  watcher->on_update = [&] { EXPECT_NE(LookupSceneObject(h), nullptr); };
  Frame();
  EXPECT_EQ(LookupSceneObject(h), nullptr);
  EXPECT_EQ(GetSceneObjectTimer(h), nullptr);
  EXPECT_FALSE(IsSceneObjectDone(h));
}

TEST_F(SceneRegistryTest, HoldSetsDoneAndStays) {
  SceneObjectDesc d;
  d.itemId = ShortItem();
  d.flags = kSceneHoldAtEnd;
  const SceneObjectHandle h = CreateSceneObject(&d);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(IsSceneObjectDone(h));
  EXPECT_EQ(*GetSceneObjectTimer(h), 2.0f);
  ReleaseSceneObject(h);
  EXPECT_TRUE(IsSceneObjectDone(h));  // released, not yet deleted
  Frame();
  EXPECT_FALSE(IsSceneObjectDone(h));
}

TEST_F(SceneRegistryTest, FramesWithoutATickThePauseFlagAndAPausableMode) {
  SceneObjectHandle h;
  Add("1", &h);
  Frame(0);  // no tick due: drawn and advanced, not updated
  EXPECT_EQ(log_.Joined(), "d1 a1");
  log_.lines.clear();
  Frame(2);  // two ticks: updated twice
  EXPECT_EQ(log_.Joined(), "u1 u1 d1 a1");
  log_.lines.clear();
  Frame(1, true);  // the pause flag: drawn, not advanced
  EXPECT_EQ(log_.Joined(), "u1 d1");
  log_.lines.clear();
  // A pausable mode skips the task stage too: released handles stay valid.
  ReleaseSceneObject(h);
  Frame(1, true, false);
  Frame(1, true, false);
  EXPECT_EQ(log_.Joined(), "d1 d1");
  EXPECT_NE(LookupSceneObject(h), nullptr);
  Frame();
  EXPECT_EQ(LookupSceneObject(h), nullptr);
}

TEST_F(SceneRegistryTest, AnObjectMadeDuringAWalkIsVisitedInIt) {
  Counting* first = Add("1");
  bool made = false;
  first->on_update = [&] {
    if (!made) Add("2");
    made = true;
  };
  Frame();
  EXPECT_EQ(log_.Joined(), "u1 u2 d1 d2 a1 a2");
}

TEST_F(SceneRegistryTest, ByHandleOperationsOnLiveAndDeadHandles) {
  SceneObjectDesc d;
  d.itemId = ShortItem();
  d.flags = kSceneLoop;
  const SceneObjectHandle h = CreateSceneObject(&d);
  SceneObjectHandle counting;
  Add("c", &counting);  // not a SceneObject: the operations leave it alone
  SetSceneObjectHidden(h, true);
  EXPECT_TRUE(IsSceneObjectHidden(h));
  const Vector3 p = {4, 5, 6};
  SetSceneObjectPosition(h, &p);
  CallSceneObjectSlot31(h, 0.5f);
  auto* object = dynamic_cast<SceneObject*>(LookupSceneObject(h));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->position.y, 5.0f);
  EXPECT_EQ(object->speed, 0.5f);
  Frame();
  EXPECT_EQ(*GetSceneObjectTimer(h), 0.5f);  // hidden objects advance
  for (SceneObjectHandle dead : {counting, SceneObjectHandle{0}, SceneObjectHandle{99}}) {
    EXPECT_FALSE(IsSceneObjectHidden(dead));
    EXPECT_FALSE(IsSceneObjectDone(dead));
    EXPECT_EQ(GetSceneObjectTimer(dead), nullptr);
    SetSceneObjectHidden(dead, true);
    SetSceneObjectPosition(dead, &p);
    CallSceneObjectSlot31(dead, 0.5f);
  }
}

TEST_F(SceneRegistryTest, TheOneShotEvaluationLeavesTheRegistryAlone) {
  Add("1");
  ReleaseSceneObject(5);
  const uint32_t counter = SceneHandleCounter();
  SceneObjectDesc d;
  d.itemId = ShortItem();
  AnchorMap anchors;
  DrawSceneDescriptorOnce(&d, &anchors);
  DrawSceneDescriptorOnce(&d, nullptr);
  DrawSceneDescriptorOnce(nullptr, &anchors);
  EXPECT_EQ(SceneHandleCounter(), counter);
  EXPECT_EQ(CountSceneObjects(), 1u);
  EXPECT_EQ(SceneReleaseList()->size(), 1u);
}

TEST_F(SceneRegistryTest, StopDeletesEveryObjectAndEmptiesTheReleaseList) {
  SceneObjectHandle a;
  Add("1", &a);
  Add("2");
  ReleaseSceneObject(a);
  memory::Heap* heap = memory::GetHeap(7);
  StopSceneTask();
  EXPECT_EQ(CountSceneObjects(), 0u);
  EXPECT_TRUE(SceneReleaseList()->empty());
  EXPECT_EQ(log_.Joined(), "x1 x2");
  EXPECT_EQ(heap->CheckInvariants(), "");
  Frame();  // the task ends: its OnEnd, then it leaves the list
  Frame();
  EXPECT_EQ(base::IsTaskListed(*SceneTaskObject()), 0);
  // A restarted game starts from handle 1 with nothing left over.
  StartSceneTask();
  Frame();
  SceneObjectHandle b;
  Add("3", &b);
  EXPECT_EQ(b, 1u);
}

}  // namespace
}  // namespace title::frontend
