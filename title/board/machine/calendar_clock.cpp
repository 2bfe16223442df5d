// The machine's calendar clock. This file holds nothing else, so a test program that links its
// own CalendarSeconds (testing/board/calendar_clock.h) never pulls it in.
#include <ctime>

#include "title/board/machine/machine.h"

namespace title::board {

uint64_t CalendarSeconds() {
  const std::time_t now = std::time(nullptr);
  return now > 0 ? static_cast<uint64_t>(now) : 0;
}

}  // namespace title::board
