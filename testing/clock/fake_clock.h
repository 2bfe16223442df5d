// A clock source for tests that moves only when told.
#pragma once

#include <atomic>
#include <cstdint>

#include "rex/clock/clock.h"

namespace rex {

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
