// One frame of the task scheduler, RunTasks + DrawTasks, with 100 updating tasks on five levels
// (every third runs every tick) and 3 due ticks, against two baselines measured in the same run:
//   Calls     the same virtual calls on the same tasks in a plain loop;
//   Passes    what the manager does besides timing: the request and ending passes, the removal
//             pass, the level walks, the run rules and membership checks, in the manager's
//             order, calling the same functions, only without a stopwatch around each call.
// Scheduler over Passes is the cost of the stopwatches; Scheduler over Calls the whole manager.
// SchedulerOnMonotonicClock is Scheduler with the counter read through the C library's
// monotonic clock (as the time base read it before it took the time-stamp counter): over
// Scheduler, what the cheaper counter saves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "testing/clock/fake_clock.h"
#include "rex/clock/clock.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "title/core/app/app.h"
#include "testing/memory/standard_heaps.h"

namespace {

using namespace title::core;
using namespace title::base;
using namespace title::memory;

class CountingTask final : public Task {
 public:
  uint8_t OnUpdate() override {
    benchmark::DoNotOptimize(++updates);
    return 0;
  }
  void OnDraw() override { benchmark::DoNotOptimize(++draws); }
  uint64_t updates = 0;
  uint64_t draws = 0;
};

struct World {
  rex::memory::ScopedGuestArena arena;
  std::vector<std::unique_ptr<CountingTask>> tasks;
  World() {
    rex::kernel::ResetKernelForTest();
    ResetMemoryManager();
    SetHeapDescriptors(test::memory::kStandardHeaps);
    AcquireTaskManager();
    InitFrameTiming();
    for (int i = 0; i < 100; ++i) {
      tasks.push_back(std::make_unique<CountingTask>());
      StartTaskAtLevel(*tasks.back(), "bench", i % 5);
      SetTaskEveryTick(*tasks.back(), i % 3 == 0);
    }
    StoreTimingFactor(3.0f);
    UpdateFrameTiming();
    RunTasks();  // every task past its start
  }
  ~World() {
    ReleaseTaskManager();
    ResetMemoryManager();
  }
};

void Scheduler(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    RunTasks();
    DrawTasks();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}

// The 50 MHz time base straight from the monotonic clock, installed for its lifetime.
class MonotonicSource final : public test::clock::ClockSource {
 public:
  MonotonicSource() { test::clock::UseClockSource(this); }
  ~MonotonicSource() override { test::clock::UseClockSource(nullptr); }
  uint64_t Ticks() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 20;
  }
};

void SchedulerOnMonotonicClock(benchmark::State& state) {
  MonotonicSource source;
  World world;
  for (auto _ : state) {
    RunTasks();
    DrawTasks();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}

void Calls(benchmark::State& state) {
  World world;
  std::vector<Task*> tasks;
  for (auto& t : world.tasks) tasks.push_back(t.get());
  for (auto _ : state) {
    for (int tick = 0; tick < 3; ++tick)
      for (Task* t : tasks)
        if (t->every_tick || tick == 2) t->OnUpdate();
    for (Task* t : tasks) t->OnDraw();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}

// The manager's walks over its own list, as RunTasks, RunTaskTick and DrawTasks make them.
template <class Fn>
void EachNode(Fn fn) {
  TaskListNode* s = TaskManagerInstance()->sentinel;
  for (TaskListNode* n = s->next; n != s;) {
    TaskListNode* next = n->next;
    fn(n);
    n = next;
  }
}

void Passes(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    TaskManager* m = TaskManagerInstance();
    TaskListNode* s = m->sentinel;
    EachNode([](TaskListNode* n) {
      ApplyTaskRequest(*n->task);
      n->task->update_time = 0;
    });
    for (int32_t level = 4; level >= 0; --level)
      for (TaskListNode* n = s->previous; n != s; n = n->previous)
        if (n->task->level == level && n->task->state == kTaskEnding) RunTask(*n->task);
    EachNode([](TaskListNode* n) {
      benchmark::DoNotOptimize(n->task->state != kTaskNew && n->task->mode == kModeStopped);
    });
    const int32_t due = GetFrameTimingCounter();
    for (int32_t tick = 1; tick <= due; ++tick) {
      const uint8_t catch_up = tick < due;
      for (int32_t level = 0; level <= 4; ++level) {
        EachNode([&](TaskListNode* n) {
          Task& t = *n->task;
          if (t.level != level || t.state == kTaskEnding) return;
          if (t.every_tick ? due > 0 : catch_up == 0) {
            m->running = &t;
            RunTask(t);
            m->running = nullptr;
          }
        });
      }
    }
    m->busy = 1;
    for (int32_t level = 0; level <= 4; ++level) {
      EachNode([&](TaskListNode* n) {
        Task& t = *n->task;
        if (t.level != level) return;
        if ((t.mode == kModeActive || t.mode == kModePaused) && t.state != kTaskStarting && t.state != kTaskEnding)
          t.OnDraw();
      });
    }
    m->busy = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}

BENCHMARK(Calls);
BENCHMARK(Passes);
BENCHMARK(Scheduler);
BENCHMARK(SchedulerOnMonotonicClock);

}  // namespace
