/*
 * Answers the guest tick counter from an installed source, else the host; the release store pairs
 * with the acquire load across threads.
 */
#include "testing/clock/fake_clock.h"

namespace test::clock {
namespace {
std::atomic<ClockSource*> g_source{nullptr};
}  // namespace

void UseClockSource(ClockSource* source) { g_source.store(source, std::memory_order_release); }

}  // namespace test::clock

namespace rex {

uint64_t Clock::QueryGuestTickCount() {
  if (test::clock::ClockSource* s = test::clock::g_source.load(std::memory_order_acquire)) return s->Ticks();
  return detail::HostGuestTicks();
}

}  // namespace rex
