// A link seam: a test program that links testing_switchable_fused_path chooses the build of the
// fused steps itself, so that one program can run the same work on the library build and on
// the FMA3 build and compare the bits.
#pragma once

#include "title/base/fused_path.h"

namespace test::fused_path {

bool ProcessorHasFma3();
// From now on HostFusedPath() answers `path`; until the first call, the processor's choice.
// kFma3 only where ProcessorHasFma3().
void UseFusedPath(title::base::FusedPath path);

}  // namespace test::fused_path
