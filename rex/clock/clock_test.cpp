#include "rex/clock/clock.h"

#include <gtest/gtest.h>

namespace rex {
namespace {

TEST(Clock, FakeSourceReplacesTheHostClock) {
  uint64_t before = Clock::QueryGuestTickCount();
  {
    FakeClockSource fake(1000);
    EXPECT_EQ(Clock::QueryGuestTickCount(), 1000u);
    fake.AdvanceMicroseconds(2);
    EXPECT_EQ(Clock::QueryGuestTickCount(), 1100u);
  }
  EXPECT_GE(Clock::QueryGuestTickCount(), before);
  EXPECT_EQ(Clock::QueryGuestTickFrequency(), 50'000'000u);
}

}  // namespace
}  // namespace rex
