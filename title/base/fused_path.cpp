// Alone in its file so that a test program can link its own choice in its place and run the
// library build on any processor.
#include "title/base/fused_path.h"

namespace title::base::fused_choice {

FusedPath g_path = __builtin_cpu_supports("fma") ? FusedPath::kFma3 : FusedPath::kLibrary;

}  // namespace title::base::fused_choice
