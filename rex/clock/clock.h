// The guest tick counter: the console's 50 MHz time base, on the host's monotonic clock (read
// through the processor's invariant time-stamp counter where there is one, which is much
// cheaper). QueryGuestTickCount stands alone in guest_ticks.cpp, so that a test program can link
// its own (testing/clock/fake_clock.h).
#pragma once

#include <atomic>
#include <cstdint>

namespace rex {

class Clock {
 public:
  static constexpr uint64_t kGuestTickFrequency = 50'000'000;
  static uint64_t QueryGuestTickCount();
  static uint64_t QueryGuestTickFrequency() { return kGuestTickFrequency; }
  // Host microseconds since an arbitrary start (monotonic).
  static uint64_t QueryHostMicroseconds();
};

namespace detail {
// Host nanoseconds on the monotonic clock's scale (the time-stamp counter where it can be read).
uint64_t HostNanoseconds();
// Host time in guest ticks (HostNanoseconds at kGuestTickFrequency): the program's count, and a
// test clock's when no source is installed.
uint64_t HostGuestTicks();
}  // namespace detail

}  // namespace rex
