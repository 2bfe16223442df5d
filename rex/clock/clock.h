// The guest tick counter: the console's 50 MHz time base, on the host's monotonic clock (read
// through the processor's invariant time-stamp counter where there is one, which is much
// cheaper), or from a fake source in tests.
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

// A clock that moves only when told; installs itself for its lifetime.
class FakeClockSource final : public ClockSource {
 public:
  explicit FakeClockSource(uint64_t start = 0) : ticks_(start) { Clock::SetSource(this); }
  ~FakeClockSource() override { Clock::SetSource(nullptr); }
  uint64_t Ticks() override { return ticks_.load(); }
  void Set(uint64_t ticks) { ticks_.store(ticks); }
  void Advance(uint64_t ticks) { ticks_.fetch_add(ticks); }
  void AdvanceMicroseconds(uint64_t us) { Advance(us * (Clock::kGuestTickFrequency / 1'000'000)); }

 private:
  std::atomic<uint64_t> ticks_;
};

}  // namespace rex
