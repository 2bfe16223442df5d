// Alone in its file so that a test program can link its own choice in its place and run the
// library build on any processor.
#include "title/core/base/fused_path.h"

namespace title::core::base::fused_choice {

FusedPath g_path = __builtin_cpu_supports("fma") ? FusedPath::kFma3 : FusedPath::kLibrary;

}  // namespace title::core::base::fused_choice
