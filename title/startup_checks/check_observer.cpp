// The program's end of the checks' comparisons: nothing looks at them. Alone in its object, so
// that a program that links its own ObserveComparison (testing/startup_checks/check_observer.h)
// never pulls this one.
#include "title/startup_checks/check_observer.h"

namespace title::startup_checks {

void ObserveComparison(const char*, int32_t, bool) {}

}  // namespace title::startup_checks
