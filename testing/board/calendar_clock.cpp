/*
 * Defines CalendarSeconds on top of a replaceable function pointer.
 */
#include "testing/board/calendar_clock.h"

#include <ctime>

#include "title/board/machine/machine.h"

namespace test::board {
namespace {
uint64_t (*g_clock)() = nullptr;
}  // namespace

void SetCalendarClock(uint64_t (*clock)()) { g_clock = clock; }

}  // namespace test::board

namespace title::board {

uint64_t CalendarSeconds() {
  if (test::board::g_clock != nullptr) return test::board::g_clock();
  const std::time_t now = std::time(nullptr);
  // std::time returns -1 on failure; cast directly, that would become a huge unsigned count.
  return now > 0 ? static_cast<uint64_t>(now) : 0;
}

}  // namespace title::board
