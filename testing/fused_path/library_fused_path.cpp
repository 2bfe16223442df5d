// A link seam: a test program that links this object takes the library build of the fused
// steps on every processor, so the same tests cover both builds.
#include "title/base/fused_path.h"

namespace title::base::fused_choice {

FusedPath g_path = FusedPath::kLibrary;

}  // namespace title::base::fused_choice
