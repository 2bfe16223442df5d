// The date library's system clock for tests. A test program that links
// testing_startup_checks_system_time gets its title::startup_checks::QuerySystemTime in place of
// the library's own (title/startup_checks/system_time.cpp): the clock set here, else the host's.
#pragma once

#include "title/startup_checks/datetime.h"

namespace test::startup_checks {

// The clock SystemTimeMicroseconds reads (null: the host's system clock again).
void SetSystemTimeQuery(title::startup_checks::SystemTimeFields (*query)());

}  // namespace test::startup_checks
