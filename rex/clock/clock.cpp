#include "rex/clock/clock.h"

#include <chrono>

namespace rex {
namespace {
std::atomic<ClockSource*> g_source{nullptr};
}

uint64_t Clock::QueryHostMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t Clock::QueryGuestTickCount() {
  if (ClockSource* s = g_source.load(std::memory_order_acquire)) return s->Ticks();
  using namespace std::chrono;
  uint64_t ns = static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
  return ns / 20;  // 50 MHz
}

void Clock::SetSource(ClockSource* source) { g_source.store(source, std::memory_order_release); }

}  // namespace rex
