// The code with fused multiply-adds is built twice: once calling the C library's fmaf, and
// once for processors with FMA3, where each fused step is one instruction. A fused step is
// exact by definition, so both builds give the same bits; the program takes the FMA3 build
// when the processor has it, decided once.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace title::base {

enum class FusedPath : uint8_t { kLibrary, kFma3 };

namespace fused_choice {
// The build in use, set before the program's first statement from the processor (kLibrary, the
// zero value, until then: a build any processor runs). Defined in fused_path.cpp, alone in its
// file, so that a test program can link its own choice in its place.
extern FusedPath g_path;
}  // namespace fused_choice

// The build this process uses: kFma3 when the processor has FMA3, else kLibrary; every call
// answers the same. Inline: a dispatch costs one load.
inline FusedPath HostFusedPath() { return fused_choice::g_path; }

// The fused step of each build, for the code built twice: each build's namespace takes one of
// these by a using-declaration and calls Fma(a, b, c). Both give the same bits on every input,
// NaNs included, so that two processors of either kind play alike. The FMA3 build's is one
// vfmadd213ss with its operands in fixed places: a compiler left to place std::fma itself may
// fold a negation around the step into it (fnmsub, fmsub), which changes the sign of an exact
// zero or a NaN. The library build's is the C library's fmaf for numbers, but it passes on
// the NaN that instruction passes on, as fmaf does not: fmaf's own choice of NaN differs
// between its software path (the addend's first) and its FMA path.
namespace fused_steps {
namespace library {
// When an operand is a NaN, vfmadd213ss (a = b * a + c) answers the first NaN among b, a and c
// in that order, quieted (the quiet bit set; its sign and payload kept); a signalling NaN has
// no precedence over a quiet one. A NaN the step makes itself (infinity times zero, or
// infinities of opposite signs added) is the default NaN on both builds.
// Not inlined: a call, as fmaf was, so that the code around each step keeps its shape.
[[gnu::noinline]] inline float Fma(float a, float b, float c) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(c)) [[unlikely]] {
    const float first = std::isnan(b) ? b : (std::isnan(a) ? a : c);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(first) | 0x00400000u);
  }
  return std::fma(a, b, c);
}
}  // namespace library
namespace fma3 {
[[gnu::always_inline]] inline float Fma(float a, float b, float c) {
#if defined(__x86_64__) || defined(__i386__)
  // a = a * b + c, a the first operand, as fmaf's vfmadd213ss.
  asm("vfmadd213ss %2, %1, %0" : "+x"(a) : "x"(b), "xm"(c));
  return a;
#else
  return std::fma(a, b, c);
#endif
}
}  // namespace fma3
}  // namespace fused_steps

}  // namespace title::base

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
  (::title::base::HostFusedPath() == ::title::base::FusedPath::kFma3 ? fused_fma3::call \
                                                                                  : fused_library::call)
