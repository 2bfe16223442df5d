/*
 * Passes each reported comparison straight on to the installed callback, within the reporting call
 * itself, and drops it when none is installed, as at program start.
 */
#include "testing/startup_checks/check_observer.h"

#include "title/startup_checks/check_observer.h"

namespace test::startup_checks {
namespace {
CheckObserver g_observer = nullptr;
}  // namespace

void SetCheckObserver(CheckObserver observer) { g_observer = observer; }

}  // namespace test::startup_checks

namespace title::startup_checks {

void ObserveComparison(const char* check, int32_t step, bool held) {
  if (test::startup_checks::g_observer != nullptr) test::startup_checks::g_observer(check, step, held);
}

}  // namespace title::startup_checks
