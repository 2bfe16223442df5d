/*
 * Starts g_path on the FMA3 build where the processor reports FMA3 and on the library build
 * elsewhere; UseFusedPath then replaces it.
 */
#include "testing/fused_path/switchable_fused_path.h"

namespace title::base::fused_choice {

FusedPath g_path = test::fused_path::ProcessorHasFma3() ? FusedPath::kFma3 : FusedPath::kLibrary;

}  // namespace title::base::fused_choice

namespace test::fused_path {

bool ProcessorHasFma3() { return __builtin_cpu_supports("fma"); }

void UseFusedPath(title::base::FusedPath path) { title::base::fused_choice::g_path = path; }

}  // namespace test::fused_path
