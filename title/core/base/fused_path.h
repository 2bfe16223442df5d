// The code with fused multiply-adds is built twice: once calling the C library's fmaf, and
// once for processors with FMA3, where each fused step is one instruction. A fused step is
// exact by definition, so both builds give the same bits; the program takes the FMA3 build
// when the processor has it, decided once.
#pragma once

#include <cstdint>

namespace title::core::base {

enum class FusedPath : uint8_t { kLibrary, kFma3 };

// The build this process uses: kFma3 when the processor has FMA3, else kLibrary. Asked of the
// processor on the first call; every later call answers the same.
FusedPath HostFusedPath();

}  // namespace title::core::base

// Functions defined between these two lines are compiled for FMA3 (std::fma becomes an
// instruction); only call them on a processor that has it. Put no #include between them.
#if defined(__clang__)
#define ZQR_FMA3_BEGIN _Pragma("clang attribute push (__attribute__((target(\"fma\"))), apply_to = function)")
#define ZQR_FMA3_END _Pragma("clang attribute pop")
#else
#define ZQR_FMA3_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"fma\")")
#define ZQR_FMA3_END _Pragma("GCC pop_options")
#endif

// `call` through the build HostFusedPath() names: the functions of that name in the
// namespaces fused_fma3 and fused_library.
#define ZQR_FUSED_CALL(call)                                                                    \
  (::title::core::base::HostFusedPath() == ::title::core::base::FusedPath::kFma3 ? fused_fma3::call \
                                                                                  : fused_library::call)
