// The PowerPC register context that translated title functions work on.
#pragma once

#include <cstdint>

namespace rex::ppc {

// A condition-register field: four bytes lt, gt, eq, so, each 0 or 1.
struct CRField {
  uint8_t lt;
  uint8_t gt;
  uint8_t eq;
  uint8_t so;
};

// A 128-bit vector register, bytes in the reverse of the PowerPC order: host byte j is
// PowerPC byte 15 - j, so PowerPC element 0 of a four-element vector is the last host lane.
struct alignas(16) Vec128 {
  union {
    uint8_t u8[16];
    uint16_t u16[8];
    uint32_t u32[4];
    uint64_t u64[2];
    float f32[4];
  };
};

struct XER {
  uint8_t so;  // summary overflow
  uint8_t ov;
  uint8_t ca;
};

struct PPCContext {
  uint64_t r[32];
  double f[32];
  Vec128 v[128];
  CRField cr[8];
  XER xer;
  uint64_t lr;
  uint64_t ctr;
  uint64_t fpscr;
  uint32_t mxcsr_shadow;  // copy of the host MXCSR register
  uint64_t reserve_value; // raw big-endian word read by the last load-reserved
  uint8_t vscr_sat;       // vector saturation
  uint8_t vscr_nj;        // vector non-Java mode

  // Argument registers r3.. as the calling convention places them.
  uint32_t Arg32(int index) const { return static_cast<uint32_t>(r[3 + index]); }
  // Writes a 32-bit argument zero-extended to 64 bits.
  void SetArg32(int index, uint32_t value) { r[3 + index] = value; }
  uint32_t Result32() const { return static_cast<uint32_t>(r[3]); }
  void SetResult32(uint32_t value) { r[3] = value; }
};

// A translated title function (or a host override with the same shape).
using GuestFunction = void (*)(PPCContext& ctx, uint8_t* base);

}  // namespace rex::ppc
