// The host's system clock as the date library reads it. This file holds nothing else, so a test
// program that links its own QuerySystemTime (testing/startup_checks/system_time.h) never pulls
// it in.
#include "title/startup_checks/datetime.h"

namespace title::startup_checks {

SystemTimeFields QuerySystemTime() { return HostSystemTime(); }

}  // namespace title::startup_checks
