/*
 * Checks that repeated calls under one name log a single error line and still return the neutral
 * value each time.
 */
#include "title/base/outside_lifetime.h"

#include <gtest/gtest.h>

#include "rex/base/log.h"

namespace title::base {
namespace {

using rex::log::Level;

TEST(OutsideLifetimeTest, EachCallNameLogsOneErrorLineAndAnswersTheNeutralValue) {
  rex::log::ScopedCapture capture;
  // The set of reported names lasts as long as the process, so no earlier test may have reported
  // these names.
  EXPECT_EQ(OutsideLifetime("StartSomeScreen"), 0u);
  EXPECT_EQ(OutsideLifetime("StartSomeScreen"), 0u);
  EXPECT_EQ(OutsideLifetime("IsSomeScreenIdle", 1, "2 3"), 1u);
  EXPECT_EQ(OutsideLifetime("IsSomeScreenIdle", 1, "4 5"), 1u);
  EXPECT_EQ(capture.sink().Count("title", Level::kError), 2u);
  const std::vector<std::string> lines = capture.sink().Messages("title");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("StartSomeScreen"), std::string::npos);
  EXPECT_NE(lines[1].find("IsSomeScreenIdle (2 3)"), std::string::npos);
}

}  // namespace
}  // namespace title::base
