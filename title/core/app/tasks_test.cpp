// Scripted scenarios of the task manager and the scheduler.
#include <gtest/gtest.h>

#include <memory>

#include "testing/core/app_fixture.h"
#include "testing/clock/fake_clock.h"
#include "title/core/flow/flow.h"
#include "title/frontend/frontend.h"
#include "title/frontend/scene/scene_object.h"

namespace title::core {
namespace {


class TasksTest : public CoreTest {
 protected:
  ScriptTask& Make(const std::string& id) {
    tasks_.push_back(std::make_unique<ScriptTask>(id, &log_));
    return *tasks_.back();
  }
  void Frame() {
    RunTasks();
  }
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<ScriptTask>> tasks_;
};

TEST_F(TasksTest, RequestPermissionTable) {
  ScriptTask& t = Make("t");
  struct Case {
    int32_t mode;
    int32_t request;
    uint8_t allowed;
  };
  const Case cases[] = {
      {kModeStopped, kRequestStart, 1},   {kModeSuspended, kRequestStart, 1}, {kModeStopped, kRequestEnd, 0},
      {kModeActive, kRequestEnd, 1},      {kModePaused, kRequestEnd, 1},      {kModeSuspended, kRequestEnd, 1},
      {kModeActive, kRequestPause, 1},    {kModeSuspended, kRequestPause, 1}, {kModePaused, kRequestPause, 0},
      {kModeActive, kRequestSuspend, 1},  {kModePaused, kRequestSuspend, 1},  {kModeSuspended, kRequestSuspend, 0},
      {kModePaused, kRequestResume, 1},   {kModeSuspended, kRequestResume, 1}, {kModeActive, kRequestResume, 0},
      {kModeActive, kRequestNone, 0},     {kModeActive, 6, 0},
  };
  for (const Case& c : cases) {
    t.mode = c.mode;
    EXPECT_EQ(CanRequestTask(t, c.request), c.allowed) << c.mode << " " << c.request;
  }
  TaskManagerInstance()->busy = 1;
  t.mode = kModeActive;
  EXPECT_EQ(CanRequestTask(t, kRequestStart), 0);
  TaskManagerInstance()->busy = 0;
}

TEST_F(TasksTest, StartingParentsNamesAndRefusals) {
  ScriptTask& a = Make("a");
  ScriptTask& child = Make("c");
  a.on_update = [&] { StartTask(child, "a child started from an update of its parent"); };
  ASSERT_EQ(StartTask(a, "a"), 1);
  EXPECT_EQ(a.state, kTaskStarting);
  EXPECT_EQ(a.mode, kModeActive);
  EXPECT_EQ(a.parent, nullptr);
  Frame();  // a: start, update (starts the child), child runs in the same pass
  EXPECT_EQ(child.parent, &a);
  EXPECT_STREQ(child.name, "a child started from an update ");  // 31 characters
  EXPECT_EQ(Joined(log_), "a.start a.update c.start c.update");
  // Starting an updating task is refused and drops its pending request.
  a.request = kRequestPause;
  EXPECT_EQ(StartTask(a, "again"), 0);
  EXPECT_EQ(a.request, kRequestNone);
  EXPECT_STREQ(a.name, "a");
  EXPECT_EQ(TaskManagerInstance()->count, 2u);
}

TEST_F(TasksTest, EndingAParentEndsItsTreeDeepestFirst) {
  ScriptTask& p = Make("p");
  ScriptTask& c = Make("c");
  ScriptTask& g = Make("g");
  StartTask(p, "p");
  StartChildTask(c, &p, "c");
  StartChildTask(g, &c, "g");
  c.end_after = 1;  // the child's end takes two passes
  Frame();
  log_.clear();
  EXPECT_EQ(EndTask(p), 1);
  EXPECT_EQ(g.state, kTaskEnding);
  EXPECT_EQ(c.state, kTaskEnding);
  EXPECT_EQ(p.state, kTaskEnding);
  // Same level: later list entries end first.
  Frame();
  EXPECT_EQ(Joined(log_), "g.end c.end p.end");
  EXPECT_TRUE(IsTaskAlive(p));  // still listed until the next pass drops it
  EXPECT_TRUE(IsTaskEnding(p));
  EXPECT_TRUE(AnyTaskEnding());
  Frame();
  EXPECT_EQ(Joined(log_), "c.end");
  EXPECT_FALSE(IsTaskListed(p));
  EXPECT_FALSE(IsTaskListed(g));
  Frame();
  EXPECT_EQ(TaskManagerInstance()->count, 0u);
  EXPECT_FALSE(AnyTaskEnding());
  ScriptTask stranger("s", &log_);
  EXPECT_EQ(EndTask(stranger), 0);
}

TEST_F(TasksTest, EndOfAStartingTaskWaitsForItsStart) {
  ScriptTask& t = Make("t");
  t.start_after = 1;  // OnStart reports true on its second call
  StartTask(t, "t");
  Frame();
  EXPECT_EQ(EndTask(t), 1);  // accepted, but the task is Starting: End waits
  EXPECT_EQ(t.state, kTaskStarting);
  Frame();  // start completes, then one update
  EXPECT_EQ(Joined(log_), "t.start t.start t.update");
  Frame();  // the apply pass ends it; the ending pass runs OnEnd
  EXPECT_EQ(Joined(log_), "t.end");
}

TEST_F(TasksTest, PauseSuspendResumeAndWhatRuns) {
  ScriptTask& p = Make("p");
  ScriptTask& c = Make("c");
  StartTask(p, "p");
  StartChildTask(c, &p, "c");
  Frame();
  EXPECT_EQ(ResumeTaskTree(p), 0);  // already active
  EXPECT_EQ(SuspendTaskTree(c), 1);
  Frame();
  EXPECT_EQ(c.mode, kModeSuspended);
  EXPECT_EQ(IsTaskSuspended(c), 1);
  EXPECT_EQ(SuspendTaskTree(c), 0);
  EXPECT_EQ(PauseTaskTree(p), 1);  // pause is permitted from suspended: the child follows
  EXPECT_EQ(p.mode, kModeActive);  // applied by the next pass only
  Frame();
  EXPECT_EQ(p.mode, kModePaused);
  EXPECT_EQ(c.mode, kModePaused);
  EXPECT_EQ(PauseTaskTree(p), 0);
  log_.clear();
  Frame();
  DrawTasks();
  RunLateTaskCalls();
  EXPECT_EQ(Joined(log_), "p.draw c.draw p.late c.late");  // paused: drawn, no updates
  SuspendTaskTree(p);
  Frame();
  DrawTasks();
  RunLateTaskCalls();
  EXPECT_EQ(Joined(log_), "");  // suspended: nothing
  EXPECT_EQ(EndTask(p), 1);    // ending a suspended task makes it Ending / Active at once
  EXPECT_EQ(p.state, kTaskEnding);
  EXPECT_EQ(p.mode, kModeActive);
}

TEST_F(TasksTest, LevelsOrderUpdatesDrawsAndEndings) {
  ScriptTask& a = Make("a4");
  ScriptTask& b = Make("b0");
  ScriptTask& c = Make("c2");
  ScriptTask& d = Make("d0");
  StartTaskAtLevel(a, "a", 4);
  StartTaskAtLevel(b, "b", 0);
  StartTaskAtLevel(c, "c", 2);
  StartTaskAtLevel(d, "d", 0);
  Frame();
  EXPECT_EQ(Joined(log_), "b0.start b0.update d0.start d0.update c2.start c2.update a4.start a4.update");
  DrawTasks();
  EXPECT_EQ(Joined(log_), "b0.draw d0.draw c2.draw a4.draw");
  EndAllTasks();
  Frame();
  EXPECT_EQ(Joined(log_), "a4.end c2.end d0.end b0.end");
}

TEST_F(TasksTest, EveryTickTasksRunOncePerDueTick) {
  ScriptTask& fixed = Make("f");
  ScriptTask& every = Make("e");
  StartTask(fixed, "f");
  StartTaskAtLevel(every, "e", 0);
  SetTaskEveryTick(every, 1);
  UpdateFrameTiming();  // one tick due
  Frame();
  log_.clear();
  struct Case {
    float factor;
    const char* expect;
  };
  for (Case c : {Case{0.5f, "f.update"}, Case{0.5f, "e.update f.update"}, Case{1.0f, "e.update f.update"},
                 Case{3.0f, "e.update e.update e.update f.update"}}) {
    StoreTimingFactor(c.factor);
    UpdateFrameTiming();
    Frame();
    EXPECT_EQ(Joined(log_), c.expect) << c.factor << " ticks " << GetFrameTimingCounter();
  }
}

// Each task's update and draw time is its own call's, to the microsecond, though one counter
// reading ends one task's time and starts the next's; the update time adds up the ticks.
TEST_F(TasksTest, EachTaskIsTimedForItsOwnCalls) {
  rex::FakeClockSource clock(1'000'000);
  struct Spend {
    const char* id;
    int32_t level;
    bool every_tick;
    uint64_t update_us, draw_us;
  } spends[] = {{"a", 0, false, 5, 11}, {"b", 0, true, 7, 0}, {"c", 2, false, 0, 3}, {"d", 4, true, 1000, 250}};
  std::vector<ScriptTask*> tasks;
  for (const Spend& sp : spends) {
    ScriptTask& t = Make(sp.id);
    t.on_update = [&clock, us = sp.update_us] { clock.AdvanceMicroseconds(us); };
    t.on_draw = [&clock, us = sp.draw_us] { clock.AdvanceMicroseconds(us); };
    StartTaskAtLevel(t, sp.id, sp.level);
    SetTaskEveryTick(t, sp.every_tick ? 1 : 0);
    tasks.push_back(&t);
  }
  UpdateFrameTiming();
  Frame();  // past the starts
  StoreTimingFactor(3.0f);
  UpdateFrameTiming();
  Frame();
  DrawTasks();
  for (size_t i = 0; i < tasks.size(); ++i) {
    const Spend& sp = spends[i];
    EXPECT_EQ(tasks[i]->update_time, sp.update_us * (sp.every_tick ? 3 : 1)) << sp.id;
    EXPECT_EQ(tasks[i]->draw_time, sp.draw_us) << sp.id;
  }
}

TEST_F(TasksTest, RestartOnEndKeepsThePlaceAndEndsTheChildren) {
  ScriptTask& first = Make("first");
  ScriptTask& t = Make("t");
  ScriptTask& child = Make("child");
  StartTask(first, "first");
  StartTask(t, "t");
  StartChildTask(child, &t, "child");
  Frame();
  log_.clear();
  EXPECT_EQ(EndTaskAndRestart(t), 1);
  Frame();
  EXPECT_EQ(Joined(log_), "child.end t.end first.update t.start t.update");
  EXPECT_EQ(t.restart_on_end, 0);
  Frame();
  EXPECT_FALSE(IsTaskListed(child));  // did not restart
  // t kept its list position, behind "first".
  TaskListNode* s = TaskManagerInstance()->sentinel;
  EXPECT_EQ(s->next->task, &first);
  EXPECT_EQ(s->next->next->task, &t);
}

TEST_F(TasksTest, NothingChangesWhileDrawing) {
  ScriptTask& a = Make("a");
  ScriptTask& b = Make("b");
  StartTask(a, "a");
  Frame();
  uint8_t results = 0;
  a.on_draw = [&] {
    results |= StartTask(b, "b") | EndTask(a) | PauseTaskTree(a) | SuspendTaskTree(a) | ResumeTaskTree(a);
  };
  DrawTasks();
  EXPECT_EQ(results, 0);
  EXPECT_EQ(a.state, kTaskUpdating);
  EXPECT_FALSE(IsTaskListed(b));
  EXPECT_EQ(TaskManagerInstance()->busy, 0);
}

TEST_F(TasksTest, TasksStartedDuringWalksAndByOnEnd) {
  ScriptTask& hi = Make("hi");
  ScriptTask& late = Make("late");
  ScriptTask& low = Make("low");
  ScriptTask& ender = Make("ender");
  ScriptTask& spawned = Make("spawned");
  StartTaskAtLevel(hi, "hi", 1);
  hi.on_start = [&] {
    StartTaskAtLevel(late, "late", 3);  // above the level walked: reached in this pass
    StartTaskAtLevel(low, "low", 0);    // below it: not reached in this pass
  };
  Frame();
  EXPECT_EQ(Joined(log_), "hi.start hi.update late.start late.update");
  StartTask(ender, "ender");
  ender.on_end = [&] { StartTask(spawned, "spawned"); };
  Frame();
  log_.clear();
  EndTask(ender);
  Frame();  // the ending pass does not visit the new task; the tick pass does
  EXPECT_EQ(Joined(log_), "ender.end low.update hi.update spawned.start spawned.update late.update");
}

TEST_F(TasksTest, FailedNodeAllocationLeavesTheTaskUnchanged) {
  ScriptTask& t = Make("t");
  OperatorDelete(OperatorNew(8));  // hooks installed
  SetAllocHook([](uint32_t, uint32_t) -> uint32_t { return 0; });
  EXPECT_THROW(StartTask(t, "t"), std::bad_alloc);
  SetAllocHook(NewHookAllocate);
  EXPECT_EQ(t.state, kTaskNew);
  EXPECT_EQ(t.mode, kModeStopped);
  EXPECT_FALSE(IsTaskListed(t));
  EXPECT_EQ(StartTask(t, "t"), 1);
  EXPECT_TRUE(IsTaskListed(t));
}

TEST_F(TasksTest, ManagerLivesFromFirstAcquireToLastRelease) {
  ScriptTask& t = Make("t");
  StartTask(t, "t");
  TaskManager* m = TaskManagerInstance();
  AcquireTaskManagerGuard();
  EXPECT_EQ(TaskManagerInstance(), m);
  EXPECT_EQ(TaskManagerUseCount(), 2);
  ReleaseTaskManagerGuard();
  EXPECT_EQ(TaskManagerInstance(), m);
  ClearTaskList();
  EXPECT_FALSE(IsTaskListed(t));
  ReleaseTaskManager();
  EXPECT_EQ(TaskManagerInstance(), nullptr);
  HeapWalk walk;
  ASSERT_TRUE(GetHeap(7)->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.in_use_count, 2u);  // every node, the sentinel and the manager went back
  AcquireTaskManager();  // for the fixture's tear-down
}

// The core's flow task B is the front end's save notice.
TEST_F(TasksTest, FlowTaskBStartsEndsAndTestsTheSaveNotice) {
  title::frontend::BuildSceneRegistry();  // the notice makes its icon at its start
  title::frontend::ConstructSaveNoticeDialog();
  const Task* notice = &title::frontend::GetSaveNoticeDialog();
  auto listed = [&] {
    int n = 0;
    TaskListNode* s = TaskManagerInstance()->sentinel;
    for (TaskListNode* node = s->next; node != s; node = node->next) n += node->task == notice ? 1 : 0;
    return n;
  };
  EXPECT_EQ(IsFlowTaskBAlive(), 0);
  EXPECT_EQ(StartFlowTaskB(), 1);
  EXPECT_STREQ(notice->name, kNoticeDialogTaskName);
  EXPECT_EQ(listed(), 1);
  EXPECT_EQ(StartFlowTaskB(), 0);  // still listed: refused
  EXPECT_EQ(listed(), 1);
  Frame();
  Frame();
  EXPECT_EQ(IsFlowTaskBAlive(), 1);
  EXPECT_EQ(EndFlowTaskB(), 1);
  Frame();
  Frame();
  EXPECT_EQ(IsFlowTaskBAlive(), 0);
  EXPECT_EQ(listed(), 0);
  EXPECT_EQ(EndFlowTaskB(), 0);
  title::frontend::DestroySaveNoticeDialog();
  title::frontend::DestroySceneRegistry();
}

}  // namespace
}  // namespace title::core
