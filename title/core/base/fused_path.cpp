// Alone in its file so that a test program can link its own answer in its place and run the
// library build on any processor.
#include "title/core/base/fused_path.h"

namespace title::core::base {

FusedPath HostFusedPath() {
  static const FusedPath path = __builtin_cpu_supports("fma") ? FusedPath::kFma3 : FusedPath::kLibrary;
  return path;
}

}  // namespace title::core::base
