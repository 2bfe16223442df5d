// The guest tick counter: the console's 50 MHz time base, on the host's monotonic clock (read
// through the processor's invariant time-stamp counter where there is one, which is much
// cheaper), or from a source that is installed in its place (SetSource).
#pragma once

#include <atomic>
#include <cstdint>

namespace rex {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual uint64_t Ticks() = 0;
};

class Clock {
 public:
  static constexpr uint64_t kGuestTickFrequency = 50'000'000;
  static uint64_t QueryGuestTickCount();
  static uint64_t QueryGuestTickFrequency() { return kGuestTickFrequency; }
  // Host microseconds since an arbitrary start (monotonic).
  static uint64_t QueryHostMicroseconds();
  // nullptr restores the host clock.
  static void SetSource(ClockSource* source);
};

}  // namespace rex
