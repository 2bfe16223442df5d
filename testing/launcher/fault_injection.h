// Faults at the launcher's fault points (launcher/fs_util.h): root bypasses permissions, so
// tests make file operations and background jobs fail through a hook instead. Linked into a
// test program, fault_injection.cpp provides launcher::CheckFault in place of the launcher's
// own, which lets every operation go on.
#pragma once

#include <filesystem>
#include <functional>

#include "launcher/fs_util.h"

namespace test::launcher {

// Returns 0 to go on, an errno value to fail, or throws to make the surrounding background
// job end abnormally.
using FaultHook = std::function<int(::launcher::FaultPoint, const std::filesystem::path&)>;

// Installs the hook every fault point asks (nullptr: none).
void SetFaultHook(FaultHook hook);

// Installs a hook for the lifetime of the object.
class FaultScope {
 public:
  explicit FaultScope(FaultHook hook) { SetFaultHook(std::move(hook)); }
  ~FaultScope() { SetFaultHook(nullptr); }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

}  // namespace test::launcher
