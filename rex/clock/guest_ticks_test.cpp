// The program's own guest clock (rex/clock/guest_ticks.cpp): this test program links no test
// clock in its place.
#include "rex/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rex {
namespace {

// The count runs at 50 MHz of the host's monotonic clock: over a stretch it advances 50 ticks
// for each microsecond the host clock does, and it never goes back.
TEST(ProgramClock, CountsAtFiftyMegahertzOfTheMonotonicClock) {
  uint64_t last = Clock::QueryGuestTickCount();
  const uint64_t ticks0 = last, us0 = Clock::QueryHostMicroseconds();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const uint64_t now = Clock::QueryGuestTickCount();
    ASSERT_GE(now, last);
    last = now;
  }
  const double host_us = static_cast<double>(Clock::QueryHostMicroseconds() - us0);
  const double guest_us = static_cast<double>(Clock::QueryGuestTickCount() - ticks0) / 50.0;
  EXPECT_NEAR(guest_us, host_us, host_us * 0.02 + 200);
}

}  // namespace
}  // namespace rex
