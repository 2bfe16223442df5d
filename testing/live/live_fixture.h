// Fixture of the Live layer's tests: fresh heaps and task manager, the Live state at its load
// values with both task objects built, the scripted system services (with their fake clock)
// and the call journal and message texts fresh; the game side's standard title values installed.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testing/frontend/message_table.h"
#include "testing/live/live_records.h"
#include "testing/title_values/game_values.h"
#include "testing/xam/fake_services.h"
#include "title/core/app/app.h"
#include "testing/memory/memory_fixture.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::live {

class LiveTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    memory::MemoryTest::SetUp();
    memory::InitMemoryManager();
    test::journal::ResetJournal();
    base::AcquireTaskManager();
    base::InitFrameTiming();
    test::live::ResetLiveState();
    ConstructMessageBoxTask();
    ConstructSignInCheckTask();
    xam_ = std::make_unique<test::xam::FakeServices>();
  }
  void TearDown() override {
    while (base::TaskManagerUseCount() > 0) base::ReleaseTaskManager();
    DestroySignInCheckTask();
    DestroyMessageBoxTask();
    xam_.reset();
    test::live::ResetLiveState();
    texts_.Remove();
    test::journal::ResetJournal();
    memory::MemoryTest::TearDown();
  }

  test::xam::FakeServices& xam() { return *xam_; }
  // The message texts the test gives (no table until it gives one).
  test::frontend::MessageTable& texts() { return texts_; }

  // The sign-in listener opened as the start-up opens it (bounds 1 and 1, one pane).
  void StartListener(uint32_t online_only = 0) { InitSigninNotifications(1, 1, online_only, 1); }
  // One frame as the application runs it: the platform pump, the listener, the tasks.
  uint32_t Frame() {
    PumpConsoleServices();
    const uint32_t r = HandleSigninNotifications();
    base::RunTasks();
    return r;
  }
  // Blocks in use on the title's heaps.
  static uint32_t BlocksInUse() {
    uint32_t n = 0;
    for (uint32_t kind : {0u, 2u, 4u, 6u}) {
      if (memory::Heap* heap = memory::GetHeap(kind)) {
        memory::HeapWalk walk;
        heap->CheckInvariants(&walk);
        n += walk.in_use_count;
      }
    }
    return n;
  }

 private:
  std::unique_ptr<test::xam::FakeServices> xam_;
  test::frontend::MessageTable texts_;
  test::title_values::ScopedStandardGameValues game_values_;
};

}  // namespace title::live
