// The program's own guest clock (rex/clock/guest_ticks.cpp): this test program links no test
// clock in its place.
#include "rex/clock/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rex {
namespace {

// A host clock reading between two guest ones.
struct Bracket {
  uint64_t guest_before, host_us, guest_after;
};
Bracket Read() {
  Bracket b;
  b.guest_before = Clock::QueryGuestTickCount();
  b.host_us = Clock::QueryHostMicroseconds();
  b.guest_after = Clock::QueryGuestTickCount();
  return b;
}

// The count runs at 50 MHz of the host's monotonic clock: over a stretch it advances 50 ticks
// for each microsecond the host clock does, and it never goes back. Each host reading is taken
// between two guest ones, so a pause of the test between reads widens the bounds and fails
// nothing.
TEST(ProgramClock, CountsAtFiftyMegahertzOfTheMonotonicClock) {
  const Bracket start = Read();
  uint64_t last = start.guest_after;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
  while (std::chrono::steady_clock::now() < until) {
    const uint64_t now = Clock::QueryGuestTickCount();
    ASSERT_GE(now, last);
    last = now;
  }
  const Bracket end = Read();
  const double host_us = static_cast<double>(end.host_us - start.host_us);
  const double shortest_us = static_cast<double>(end.guest_before - start.guest_after) / 50.0;
  const double longest_us = static_cast<double>(end.guest_after - start.guest_before) / 50.0;
  EXPECT_GE(host_us, shortest_us * 0.98 - 2);
  EXPECT_LE(host_us, longest_us * 1.02 + 2);
}

}  // namespace
}  // namespace rex
