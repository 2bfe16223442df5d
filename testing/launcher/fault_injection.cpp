#include "testing/launcher/fault_injection.h"

#include <mutex>

namespace test::launcher {
namespace {

std::mutex g_fault_mutex;
FaultHook g_fault_hook;

}  // namespace

void SetFaultHook(FaultHook hook) {
  std::lock_guard lock(g_fault_mutex);
  g_fault_hook = std::move(hook);
}

}  // namespace test::launcher

namespace launcher {

int CheckFault(FaultPoint point, const fs::path& path) {
  test::launcher::FaultHook hook;
  {
    std::lock_guard lock(test::launcher::g_fault_mutex);
    if (!test::launcher::g_fault_hook) return 0;
    hook = test::launcher::g_fault_hook;
  }
  return hook(point, path);
}

}  // namespace launcher
