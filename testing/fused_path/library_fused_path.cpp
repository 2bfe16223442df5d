// A link seam: a test program that links this object takes the library build of the fused
// steps on every processor, so the same tests cover both builds.
#include "title/core/base/fused_path.h"

namespace title::core::base::fused_choice {

FusedPath g_path = FusedPath::kLibrary;

}  // namespace title::core::base::fused_choice
