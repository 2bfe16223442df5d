// Test-only observation of the start-up checks' comparisons.
//
// The checks compute every comparison and drop the outcome: nothing in the title may depend on
// it. Builds with ZQR_STARTUP_CHECKS_OBSERVE (the test target) hand each outcome to an
// observer that a test installs; production builds compile the hand-over out, so a check's
// comparison still runs but goes nowhere.
#pragma once

#include <cstdint>

namespace title::startup_checks {

// One comparison of a check: the check's name, the comparison's number within the check, and
// whether it held.
using CheckObserver = void (*)(const char* check, int32_t step, bool held);

#if ZQR_STARTUP_CHECKS_OBSERVE
void SetCheckObserver(CheckObserver observer);
void ObserveComparison(const char* check, int32_t step, bool held);
#define ZQR_CHECK_OBSERVE(check, step, held) ::title::startup_checks::ObserveComparison((check), (step), (held))
#else
#define ZQR_CHECK_OBSERVE(check, step, held) \
  (static_cast<void>(check), static_cast<void>(step), static_cast<void>(held))
#endif

}  // namespace title::startup_checks
