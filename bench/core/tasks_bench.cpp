// One frame of the task scheduler, RunTasks + DrawTasks, with 100 updating tasks (every third
// runs every tick) and 3 due ticks, against a baseline measured in the same run: a plain loop
// that makes the same virtual calls on the same tasks. Compare Scheduler over Baseline.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "rex/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "title/core/app/app.h"

namespace {

using namespace title::core;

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

void Baseline(benchmark::State& state) {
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

BENCHMARK(Baseline);
BENCHMARK(Scheduler);

}  // namespace
