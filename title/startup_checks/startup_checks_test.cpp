// Runs the thirteen start-up checks with the observation hook on: every comparison of every
// check must hold, and after the exit functions nothing the checks took stays allocated.
#include "testing/startup_checks/check_observer.h"
#include "testing/startup_checks/system_time.h"
#include "title/startup_checks/startup_checks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "rex/app/app.h"
#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/datetime.h"
#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {
namespace {

struct Outcome {
  std::string check;
  int32_t step;
  bool held;
};

std::vector<Outcome>* g_outcomes = nullptr;

void Record(const char* check, int32_t step, bool held) { g_outcomes->push_back({check, step, held}); }

SystemTimeFields FixedClock() { return SystemTimeFields{2040, 3, 4, 6, 12, 34, 56, 789}; }

class StartupChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rex::app::RunExitFunctions();
    g_outcomes = &outcomes_;
    test::startup_checks::SetCheckObserver(&Record);
    test::startup_checks::SetSystemTimeQuery(&FixedClock);
  }
  void TearDown() override {
    test::startup_checks::SetCheckObserver(nullptr);
    test::startup_checks::SetSystemTimeQuery(nullptr);
    g_outcomes = nullptr;
    rex::app::RunExitFunctions();
  }
  std::vector<Outcome> outcomes_;
};

TEST_F(StartupChecksTest, EveryComparisonOfEveryCheckHolds) {
  const auto entries = StartupCheckInitializers();
  ASSERT_EQ(entries.size(), 13u);
  for (const auto& entry : entries) entry.init();

  std::map<std::string, int> per_check;
  for (const Outcome& o : outcomes_) {
    ++per_check[o.check];
    EXPECT_TRUE(o.held) << o.check << " comparison " << o.step;
  }
  // Every check that compares something reported its comparisons.
  EXPECT_EQ(per_check["SelfTestDateTime"], 24);
  EXPECT_EQ(per_check["SelfTestCompression"], 3);
  EXPECT_EQ(per_check["SelfTestTextParsers"], 18);
  EXPECT_EQ(per_check["SelfTestStringUtilities"], 14);
  EXPECT_EQ(per_check["SelfTestNarrowFloatParse"], 14);
  EXPECT_EQ(per_check["SelfTestWideFloatParse"], 14);
  EXPECT_EQ(per_check["SelfTestStringStream"], 3);
  EXPECT_EQ(per_check["SelfTestTimeConversion"], 2);
  EXPECT_EQ(per_check["SelfTestPrintFormatting"], 52);
  EXPECT_EQ(per_check["SelfTestUnicodeConversion"], 1);
}

TEST_F(StartupChecksTest, ChecksGiveBackEveryBlockOnceTheExitFunctionsRan) {
  const int64_t before = OutstandingTitleBlocks();
  for (const auto& entry : StartupCheckInitializers()) entry.init();
  // The tokeniser strings outlive the checks until the exit functions run.
  EXPECT_EQ(rex::app::PendingExitFunctions(), 2u);
  rex::app::RunExitFunctions();
  EXPECT_EQ(OutstandingTitleBlocks(), before);
  // Running the checks again builds the tokens again, and the exit list releases them again.
  for (const auto& entry : StartupCheckInitializers()) entry.init();
  rex::app::RunExitFunctions();
  EXPECT_EQ(OutstandingTitleBlocks(), before);
}

TEST_F(StartupChecksTest, ChecksRunInAnyOrderWithTheSameOutcomes) {
  const auto entries = StartupCheckInitializers();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) it->init();
  for (const Outcome& o : outcomes_) EXPECT_TRUE(o.held) << o.check << " comparison " << o.step;
  EXPECT_GT(outcomes_.size(), 100u);
}

}  // namespace
}  // namespace title::startup_checks
