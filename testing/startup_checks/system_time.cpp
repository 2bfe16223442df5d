/*
 * Answers each clock query from the function a test has set, or from the host's clock when none
 * is; the choice is made afresh at every call.
 */
#include "testing/startup_checks/system_time.h"

namespace test::startup_checks {
namespace {

title::startup_checks::SystemTimeFields (*g_query)() = nullptr;

}  // namespace

void SetSystemTimeQuery(title::startup_checks::SystemTimeFields (*query)()) { g_query = query; }

}  // namespace test::startup_checks

namespace title::startup_checks {

SystemTimeFields QuerySystemTime() {
  return test::startup_checks::g_query != nullptr ? test::startup_checks::g_query()
                                                  : HostSystemTime();
}

}  // namespace title::startup_checks
