// Linked into every fuzz target: the log is silenced before the first input, so that a target
// whose parser reports each bad input does not write a line per execution (a run of minutes
// would write gigabytes and spend its time formatting them).
#include "rex/base/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rex::log::SetConsoleEnabled(false);
  rex::log::SetThreshold(rex::log::Level::kOff);
  return 0;
}
