// The guest tick counter for tests. Every test program of the game program's code links
// testing_clock (zqr_link_test_doubles), whose rex::Clock::QueryGuestTickCount takes the place of
// the runtime's own (rex/clock/guest_ticks.cpp): the ticks of the source installed here, else the
// host clock's as there.
#pragma once

#include <atomic>
#include <cstdint>

#include "rex/clock/clock.h"

namespace test::clock {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual uint64_t Ticks() = 0;
};

// The source the guest tick counter reads (null: the host clock again).
void UseClockSource(ClockSource* source);

}  // namespace test::clock

namespace rex {

// A clock that moves only when told; installs itself for its lifetime.
class FakeClockSource final : public test::clock::ClockSource {
 public:
  explicit FakeClockSource(uint64_t start = 0) : ticks_(start) { test::clock::UseClockSource(this); }
  ~FakeClockSource() override { test::clock::UseClockSource(nullptr); }
  uint64_t Ticks() override { return ticks_.load(); }
  void Set(uint64_t ticks) { ticks_.store(ticks); }
  void Advance(uint64_t ticks) { ticks_.fetch_add(ticks); }
  void AdvanceMicroseconds(uint64_t us) { Advance(us * (Clock::kGuestTickFrequency / 1'000'000)); }

 private:
  std::atomic<uint64_t> ticks_;
};

}  // namespace rex
