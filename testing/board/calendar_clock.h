// The machine's calendar clock for tests. A test program that links
// testing_board_calendar_clock gets its title::board::CalendarSeconds in place of the machine's
// own (title/board/machine/calendar_clock.cpp): the clock set here, else the system's.
#pragma once

#include <cstdint>

namespace test::board {

// The clock the run record reads (seconds since 1970); null: the system's clock again.
void SetCalendarClock(uint64_t (*clock)());

}  // namespace test::board
