// The start-up checks' comparisons for tests. A test program that links
// testing_startup_checks_observer gets its title::startup_checks::ObserveComparison in place of
// the library's own (title/startup_checks/check_observer.cpp), which hands each comparison of
// the program's build of the checks to the observer set here.
#pragma once

#include <cstdint>

namespace test::startup_checks {

// One comparison of a check: the check's name, the comparison's number within the check, and
// whether it held.
using CheckObserver = void (*)(const char* check, int32_t step, bool held);

// The observer the comparisons go to (null: nowhere).
void SetCheckObserver(CheckObserver observer);

}  // namespace test::startup_checks
