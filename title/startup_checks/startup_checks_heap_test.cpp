// The checks over the title's real heaps: every block they take comes from the heaps and is
// given back once the checks and their exit functions have run.
#include <gtest/gtest.h>

#include "testing/startup_checks/system_time.h"
#include "rex/app/app.h"
#include "testing/memory/memory_fixture.h"
#include "title/startup_checks/datetime.h"
#include "title/startup_checks/startup_checks.h"
#include "title/startup_checks/text_parsers.h"
#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {
namespace {

class StartupChecksHeapTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    rex::app::RunExitFunctions();
    title::memory::InitMemoryManager();
    test::startup_checks::SetSystemTimeQuery([] { return SystemTimeFields{2009, 1, 4, 1, 0, 0, 0, 0}; });
  }
  void TearDown() override {
    test::startup_checks::SetSystemTimeQuery(nullptr);
    rex::app::RunExitFunctions();
    MemoryTest::TearDown();
  }
  uint32_t BlocksInUse() {
    title::memory::HeapWalk walk;
    EXPECT_EQ(title::memory::GetHeap(6)->CheckInvariants(&walk), "");
    return walk.in_use_count;
  }
};

TEST_F(StartupChecksHeapTest, HeapsHoldNothingOfTheChecksAfterTheExitFunctions) {
  ASSERT_TRUE(title::memory::IsMemoryManagerReady());
  {
    // A string of the checks' kind lives in the title heaps.
    const TitleString probe(100, 'q');
    EXPECT_TRUE(arena().Contains(probe.data()));
  }
  const uint32_t before = BlocksInUse();
  const int64_t outstanding = OutstandingTitleBlocks();
  for (const auto& entry : StartupCheckInitializers()) entry.init();
  // Only the two tokeniser strings outlive the checks, each with a heap block of its own
  // when its text outgrows the inline buffer (neither does here).
  EXPECT_EQ(rex::app::PendingExitFunctions(), 2u);
  rex::app::RunExitFunctions();
  EXPECT_EQ(BlocksInUse(), before);
  EXPECT_EQ(OutstandingTitleBlocks(), outstanding);
}

}  // namespace
}  // namespace title::startup_checks
