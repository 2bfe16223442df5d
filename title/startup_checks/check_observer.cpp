#include "title/startup_checks/check_observer.h"

#if ZQR_STARTUP_CHECKS_OBSERVE
namespace title::startup_checks {
namespace {
CheckObserver g_observer = nullptr;
}  // namespace

void SetCheckObserver(CheckObserver observer) { g_observer = observer; }

void ObserveComparison(const char* check, int32_t step, bool held) {
  if (g_observer != nullptr) g_observer(check, step, held);
}
}  // namespace title::startup_checks
#endif
