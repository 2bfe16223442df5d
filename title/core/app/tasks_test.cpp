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
    base::RunTasks();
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
      {base::kModeStopped, base::kRequestStart, 1},   {base::kModeSuspended, base::kRequestStart, 1}, {base::kModeStopped, base::kRequestEnd, 0},
      {base::kModeActive, base::kRequestEnd, 1},      {base::kModePaused, base::kRequestEnd, 1},      {base::kModeSuspended, base::kRequestEnd, 1},
      {base::kModeActive, base::kRequestPause, 1},    {base::kModeSuspended, base::kRequestPause, 1}, {base::kModePaused, base::kRequestPause, 0},
      {base::kModeActive, base::kRequestSuspend, 1},  {base::kModePaused, base::kRequestSuspend, 1},  {base::kModeSuspended, base::kRequestSuspend, 0},
      {base::kModePaused, base::kRequestResume, 1},   {base::kModeSuspended, base::kRequestResume, 1}, {base::kModeActive, base::kRequestResume, 0},
      {base::kModeActive, base::kRequestNone, 0},     {base::kModeActive, 6, 0},
  };
  for (const Case& c : cases) {
    t.mode = c.mode;
    EXPECT_EQ(base::CanRequestTask(t, c.request), c.allowed) << c.mode << " " << c.request;
  }
  base::TaskManagerInstance()->busy = 1;
  t.mode = base::kModeActive;
  EXPECT_EQ(base::CanRequestTask(t, base::kRequestStart), 0);
  base::TaskManagerInstance()->busy = 0;
}

TEST_F(TasksTest, StartingParentsNamesAndRefusals) {
  ScriptTask& a = Make("a");
  ScriptTask& child = Make("c");
  a.on_update = [&] { base::StartTask(child, "a child started from an update of its parent"); };
  ASSERT_EQ(base::StartTask(a, "a"), 1);
  EXPECT_EQ(a.state, base::kTaskStarting);
  EXPECT_EQ(a.mode, base::kModeActive);
  EXPECT_EQ(a.parent, nullptr);
  Frame();  // a: start, update (starts the child), child runs in the same pass
  EXPECT_EQ(child.parent, &a);
  EXPECT_STREQ(child.name, "a child started from an update ");  // 31 characters
  EXPECT_EQ(Joined(log_), "a.start a.update c.start c.update");
  // Starting an updating task is refused and drops its pending request.
  a.request = base::kRequestPause;
  EXPECT_EQ(base::StartTask(a, "again"), 0);
  EXPECT_EQ(a.request, base::kRequestNone);
  EXPECT_STREQ(a.name, "a");
  EXPECT_EQ(base::TaskManagerInstance()->count, 2u);
}

TEST_F(TasksTest, EndingAParentEndsItsTreeDeepestFirst) {
  ScriptTask& p = Make("p");
  ScriptTask& c = Make("c");
  ScriptTask& g = Make("g");
  base::StartTask(p, "p");
  base::StartChildTask(c, &p, "c");
  base::StartChildTask(g, &c, "g");
  c.end_after = 1;  // the child's end takes two passes
  Frame();
  log_.clear();
  EXPECT_EQ(base::EndTask(p), 1);
  EXPECT_EQ(g.state, base::kTaskEnding);
  EXPECT_EQ(c.state, base::kTaskEnding);
  EXPECT_EQ(p.state, base::kTaskEnding);
  // Same level: later list entries end first.
  Frame();
  EXPECT_EQ(Joined(log_), "g.end c.end p.end");
  EXPECT_TRUE(base::IsTaskAlive(p));  // still listed until the next pass drops it
  EXPECT_TRUE(base::IsTaskEnding(p));
  EXPECT_TRUE(base::AnyTaskEnding());
  Frame();
  EXPECT_EQ(Joined(log_), "c.end");
  EXPECT_FALSE(base::IsTaskListed(p));
  EXPECT_FALSE(base::IsTaskListed(g));
  Frame();
  EXPECT_EQ(base::TaskManagerInstance()->count, 0u);
  EXPECT_FALSE(base::AnyTaskEnding());
  ScriptTask stranger("s", &log_);
  EXPECT_EQ(base::EndTask(stranger), 0);
}

TEST_F(TasksTest, EndOfAStartingTaskWaitsForItsStart) {
  ScriptTask& t = Make("t");
  t.start_after = 1;  // OnStart reports true on its second call
  base::StartTask(t, "t");
  Frame();
  EXPECT_EQ(base::EndTask(t), 1);  // accepted, but the task is Starting: End waits
  EXPECT_EQ(t.state, base::kTaskStarting);
  Frame();  // start completes, then one update
  EXPECT_EQ(Joined(log_), "t.start t.start t.update");
  Frame();  // the apply pass ends it; the ending pass runs OnEnd
  EXPECT_EQ(Joined(log_), "t.end");
}

TEST_F(TasksTest, PauseSuspendResumeAndWhatRuns) {
  ScriptTask& p = Make("p");
  ScriptTask& c = Make("c");
  base::StartTask(p, "p");
  base::StartChildTask(c, &p, "c");
  Frame();
  EXPECT_EQ(base::ResumeTaskTree(p), 0);  // already active
  EXPECT_EQ(base::SuspendTaskTree(c), 1);
  Frame();
  EXPECT_EQ(c.mode, base::kModeSuspended);
  EXPECT_EQ(base::IsTaskSuspended(c), 1);
  EXPECT_EQ(base::SuspendTaskTree(c), 0);
  EXPECT_EQ(base::PauseTaskTree(p), 1);  // pause is permitted from suspended: the child follows
  EXPECT_EQ(p.mode, base::kModeActive);  // applied by the next pass only
  Frame();
  EXPECT_EQ(p.mode, base::kModePaused);
  EXPECT_EQ(c.mode, base::kModePaused);
  EXPECT_EQ(base::PauseTaskTree(p), 0);
  log_.clear();
  Frame();
  base::DrawTasks();
  base::RunLateTaskCalls();
  EXPECT_EQ(Joined(log_), "p.draw c.draw p.late c.late");  // paused: drawn, no updates
  base::SuspendTaskTree(p);
  Frame();
  base::DrawTasks();
  base::RunLateTaskCalls();
  EXPECT_EQ(Joined(log_), "");  // suspended: nothing
  EXPECT_EQ(base::EndTask(p), 1);    // ending a suspended task makes it Ending / Active at once
  EXPECT_EQ(p.state, base::kTaskEnding);
  EXPECT_EQ(p.mode, base::kModeActive);
}

TEST_F(TasksTest, LevelsOrderUpdatesDrawsAndEndings) {
  ScriptTask& a = Make("a4");
  ScriptTask& b = Make("b0");
  ScriptTask& c = Make("c2");
  ScriptTask& d = Make("d0");
  base::StartTaskAtLevel(a, "a", 4);
  base::StartTaskAtLevel(b, "b", 0);
  base::StartTaskAtLevel(c, "c", 2);
  base::StartTaskAtLevel(d, "d", 0);
  Frame();
  EXPECT_EQ(Joined(log_), "b0.start b0.update d0.start d0.update c2.start c2.update a4.start a4.update");
  base::DrawTasks();
  EXPECT_EQ(Joined(log_), "b0.draw d0.draw c2.draw a4.draw");
  base::EndAllTasks();
  Frame();
  EXPECT_EQ(Joined(log_), "a4.end c2.end d0.end b0.end");
}

TEST_F(TasksTest, EveryTickTasksRunOncePerDueTick) {
  ScriptTask& fixed = Make("f");
  ScriptTask& every = Make("e");
  base::StartTask(fixed, "f");
  base::StartTaskAtLevel(every, "e", 0);
  base::SetTaskEveryTick(every, 1);
  base::UpdateFrameTiming();  // one tick due
  Frame();
  log_.clear();
  struct Case {
    float factor;
    const char* expect;
  };
  for (Case c : {Case{0.5f, "f.update"}, Case{0.5f, "e.update f.update"}, Case{1.0f, "e.update f.update"},
                 Case{3.0f, "e.update e.update e.update f.update"}}) {
    base::StoreTimingFactor(c.factor);
    base::UpdateFrameTiming();
    Frame();
    EXPECT_EQ(Joined(log_), c.expect) << c.factor << " ticks " << base::GetFrameTimingCounter();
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
    base::StartTaskAtLevel(t, sp.id, sp.level);
    base::SetTaskEveryTick(t, sp.every_tick ? 1 : 0);
    tasks.push_back(&t);
  }
  base::UpdateFrameTiming();
  Frame();  // past the starts
  base::StoreTimingFactor(3.0f);
  base::UpdateFrameTiming();
  Frame();
  base::DrawTasks();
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
  base::StartTask(first, "first");
  base::StartTask(t, "t");
  base::StartChildTask(child, &t, "child");
  Frame();
  log_.clear();
  EXPECT_EQ(base::EndTaskAndRestart(t), 1);
  Frame();
  EXPECT_EQ(Joined(log_), "child.end t.end first.update t.start t.update");
  EXPECT_EQ(t.restart_on_end, 0);
  Frame();
  EXPECT_FALSE(base::IsTaskListed(child));  // did not restart
  // t kept its list position, behind "first".
  base::TaskListNode* s = base::TaskManagerInstance()->sentinel;
  EXPECT_EQ(s->next->task, &first);
  EXPECT_EQ(s->next->next->task, &t);
}

TEST_F(TasksTest, NothingChangesWhileDrawing) {
  ScriptTask& a = Make("a");
  ScriptTask& b = Make("b");
  base::StartTask(a, "a");
  Frame();
  uint8_t results = 0;
  a.on_draw = [&] {
    results |= base::StartTask(b, "b") | base::EndTask(a) | base::PauseTaskTree(a) | base::SuspendTaskTree(a) | base::ResumeTaskTree(a);
  };
  base::DrawTasks();
  EXPECT_EQ(results, 0);
  EXPECT_EQ(a.state, base::kTaskUpdating);
  EXPECT_FALSE(base::IsTaskListed(b));
  EXPECT_EQ(base::TaskManagerInstance()->busy, 0);
}

TEST_F(TasksTest, TasksStartedDuringWalksAndByOnEnd) {
  ScriptTask& hi = Make("hi");
  ScriptTask& late = Make("late");
  ScriptTask& low = Make("low");
  ScriptTask& ender = Make("ender");
  ScriptTask& spawned = Make("spawned");
  base::StartTaskAtLevel(hi, "hi", 1);
  hi.on_start = [&] {
    base::StartTaskAtLevel(late, "late", 3);  // above the level walked: reached in this pass
    base::StartTaskAtLevel(low, "low", 0);    // below it: not reached in this pass
  };
  Frame();
  EXPECT_EQ(Joined(log_), "hi.start hi.update late.start late.update");
  base::StartTask(ender, "ender");
  ender.on_end = [&] { base::StartTask(spawned, "spawned"); };
  Frame();
  log_.clear();
  base::EndTask(ender);
  Frame();  // the ending pass does not visit the new task; the tick pass does
  EXPECT_EQ(Joined(log_), "ender.end low.update hi.update spawned.start spawned.update late.update");
}

TEST_F(TasksTest, FailedNodeAllocationLeavesTheTaskUnchanged) {
  ScriptTask& t = Make("t");
  memory::OperatorDelete(memory::OperatorNew(8));  // hooks installed
  memory::SetAllocHook([](uint32_t, uint32_t) -> uint32_t { return 0; });
  EXPECT_THROW(base::StartTask(t, "t"), std::bad_alloc);
  memory::SetAllocHook(memory::NewHookAllocate);
  EXPECT_EQ(t.state, base::kTaskNew);
  EXPECT_EQ(t.mode, base::kModeStopped);
  EXPECT_FALSE(base::IsTaskListed(t));
  EXPECT_EQ(base::StartTask(t, "t"), 1);
  EXPECT_TRUE(base::IsTaskListed(t));
}

TEST_F(TasksTest, ManagerLivesFromFirstAcquireToLastRelease) {
  ScriptTask& t = Make("t");
  base::StartTask(t, "t");
  base::TaskManager* m = base::TaskManagerInstance();
  base::AcquireTaskManagerGuard();
  EXPECT_EQ(base::TaskManagerInstance(), m);
  EXPECT_EQ(base::TaskManagerUseCount(), 2);
  base::ReleaseTaskManagerGuard();
  EXPECT_EQ(base::TaskManagerInstance(), m);
  base::ClearTaskList();
  EXPECT_FALSE(base::IsTaskListed(t));
  base::ReleaseTaskManager();
  EXPECT_EQ(base::TaskManagerInstance(), nullptr);
  memory::HeapWalk walk;
  ASSERT_TRUE(memory::GetHeap(7)->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.in_use_count, 2u);  // every node, the sentinel and the manager went back
  base::AcquireTaskManager();  // for the fixture's tear-down
}

// The core's flow task B is the front end's save notice.
TEST_F(TasksTest, FlowTaskBStartsEndsAndTestsTheSaveNotice) {
  title::frontend::BuildSceneRegistry();  // the notice makes its icon at its start
  title::frontend::ConstructSaveNoticeDialog();
  const base::Task* notice = &title::frontend::GetSaveNoticeDialog();
  auto listed = [&] {
    int n = 0;
    base::TaskListNode* s = base::TaskManagerInstance()->sentinel;
    for (base::TaskListNode* node = s->next; node != s; node = node->next) n += node->task == notice ? 1 : 0;
    return n;
  };
  EXPECT_EQ(IsFlowTaskBAlive(), 0);
  EXPECT_EQ(StartFlowTaskB(), 1);
  EXPECT_STREQ(notice->name, memory::kNoticeDialogTaskName);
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
