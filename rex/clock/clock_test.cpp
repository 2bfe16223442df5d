#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>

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

// Without a fake the count follows the host's monotonic clock, through the calibration of the
// cheaper counter and after it: it never goes back, and over a stretch it advances as the host
// clock does.
TEST(Clock, HostCountFollowsTheMonotonicClock) {
  uint64_t last = Clock::QueryGuestTickCount();
  const uint64_t ticks0 = last, us0 = Clock::QueryHostMicroseconds();
  for (int stretch = 0; stretch < 3; ++stretch) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until) {
      const uint64_t now = Clock::QueryGuestTickCount();
      ASSERT_GE(now, last);
      last = now;
    }
  }
  const double host_us = static_cast<double>(Clock::QueryHostMicroseconds() - us0);
  const double guest_us = static_cast<double>(Clock::QueryGuestTickCount() - ticks0) / 50.0;
  EXPECT_NEAR(guest_us, host_us, host_us * 0.02 + 200);
}

}  // namespace
}  // namespace rex
