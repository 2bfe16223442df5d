// Where the start-up checks' comparisons go.
//
// The checks compute every comparison and drop the outcome: nothing in the title may depend on
// it. Each outcome is handed to ObserveComparison, which in the program does nothing; a test
// program links its own in place of it (testing/startup_checks/check_observer.h) and sees every
// comparison of the program's own build of the checks.
#pragma once

#include <cstdint>

namespace title::startup_checks {

// One comparison of a check: the check's name, the comparison's number within the check, and
// whether it held.
void ObserveComparison(const char* check, int32_t step, bool held);

#define ZQR_CHECK_OBSERVE(check, step, held) ::title::startup_checks::ObserveComparison((check), (step), (held))

}  // namespace title::startup_checks
