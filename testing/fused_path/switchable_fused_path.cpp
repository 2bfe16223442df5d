#include "testing/fused_path/switchable_fused_path.h"

#include <atomic>

namespace test::fused_path {
namespace {

using title::core::base::FusedPath;

std::atomic<FusedPath>& Chosen() {
  static std::atomic<FusedPath> path{ProcessorHasFma3() ? FusedPath::kFma3 : FusedPath::kLibrary};
  return path;
}

}  // namespace

bool ProcessorHasFma3() { return __builtin_cpu_supports("fma"); }

void UseFusedPath(FusedPath path) { Chosen().store(path); }

}  // namespace test::fused_path

namespace title::core::base {

FusedPath HostFusedPath() { return test::fused_path::Chosen().load(std::memory_order_relaxed); }

}  // namespace title::core::base
