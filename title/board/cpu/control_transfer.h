// Procedure calls and returns with 64-byte frames, and the branch, compare-and-branch, test
// and indirect branch instructions.
#pragma once

#include <cstdint>
#include <vector>

#include "title/board/cpu/cpu_state.h"
#include "title/board/cpu/memory_format.h"

namespace title::board {

// The call: saves r0-r15 (most significant byte first) into the caller's frame, opens a new
// frame above sp and continues at the (mirror-folded) target. A frame outside the memory
// windows halts the processor with a log line.
void CallProcedure(MainCpuState& cpu, uint32_t target);
// The return: local (pfp status 0) or interrupt return (status 1-7, restoring PC and AC from
// the interrupt record and then serving posted interrupts).
void ReturnFromProcedure(MainCpuState& cpu);
// For hook handlers that replace a whole procedure: returns, and gives the increment 0.
uint32_t ReturnFromHookedProcedure(MainCpuState& cpu);

// The return addresses of the outstanding calls, innermost first, from the saved frames:
// at most CallDepth - 1 frames and never more than `max_frames`; the walk stops at a frame
// outside the memory windows.
std::vector<uint32_t> CollectCallChain(const MainCpuState& cpu, uint32_t max_frames);

inline uint32_t CtrlDisplacement(uint32_t w) {
  return (w & 0x00800000u) ? (w | 0xFF000000u) : (w & 0x00FFFFFFu);
}
inline uint32_t CobrDisplacement(uint32_t w) {
  const uint32_t d = w & 0x1FFCu;
  return (d & 0x1000u) ? (d | 0xFFFFE000u) : d;
}

#define ZQR_CONTROL_HANDLERS(X)                                                            \
  X(B) X(Call) X(Ret) X(Bal) X(Bno) X(Bg) X(Be) X(Bge) X(Bl) X(Bne) X(Ble) X(Bo)          \
  X(Testno) X(Testg) X(Teste) X(Testge) X(Testl) X(Testne) X(Testle) X(Testo)             \
  X(Bbc) X(Bbs) X(Cmpobg) X(Cmpobe) X(Cmpobge) X(Cmpobl) X(Cmpobne) X(Cmpoble)            \
  X(Cmpibno) X(Cmpibg) X(Cmpibe) X(Cmpibge) X(Cmpibl) X(Cmpibne) X(Cmpible) X(Cmpibo)

#define ZQR_DECLARE_HANDLER(Name) uint32_t Execute##Name(MainCpuState& cpu, uint32_t w, uint32_t next_word);
ZQR_CONTROL_HANDLERS(ZQR_DECLARE_HANDLER)
#undef ZQR_DECLARE_HANDLER

// The two compare-and-branch cores; each opcode's handler passes its mask.
uint32_t ExecuteCmpobCore(MainCpuState& cpu, uint32_t w, uint32_t mask);
uint32_t ExecuteCmpibCore(MainCpuState& cpu, uint32_t w, uint32_t mask);

enum class IndirectOp : uint8_t { kBx, kBalx, kCallx };

// bx, balx and callx, one handler per addressing form.
template <IndirectOp Op, MemForm F>
uint32_t ExecuteIndirect(MainCpuState& cpu, uint32_t w, uint32_t disp) {
  const uint32_t target = EffectiveAddress<F>(cpu, w, disp);
  if constexpr (Op == IndirectOp::kBx) {
    SetIp(cpu, target);
  } else if constexpr (Op == IndirectOp::kBalx) {
    WriteSlot(cpu, (w >> 19) & 31, GetIp(cpu) + MemFormLength(F));
    SetIp(cpu, target);
  } else {
    AdvanceIp(cpu, MemFormLength(F));
    CallProcedure(cpu, target);
  }
  return 0;
}

// The named handlers, Execute<Mnemonic><Form>.
#define ZQR_INDIRECT_FORMS(X, Name, Value)        \
  X(Name, Value, Offset, kOffset)                 \
  X(Name, Value, AbaseOffset, kAbaseOffset)       \
  X(Name, Value, Abase, kAbase)                   \
  X(Name, Value, IpDisp, kIpDisp)                 \
  X(Name, Value, AbaseIndex, kAbaseIndex)         \
  X(Name, Value, Disp, kDisp)                     \
  X(Name, Value, AbaseDisp, kAbaseDisp)           \
  X(Name, Value, IndexDisp, kIndexDisp)           \
  X(Name, Value, AbaseIndexDisp, kAbaseIndexDisp)
#define ZQR_INDIRECT_HANDLER(Name, Value, FormName, FormValue) \
  inline constexpr CpuHandler Execute##Name##FormName = &ExecuteIndirect<IndirectOp::Value, MemForm::FormValue>;
ZQR_INDIRECT_FORMS(ZQR_INDIRECT_HANDLER, Bx, kBx)
ZQR_INDIRECT_FORMS(ZQR_INDIRECT_HANDLER, Balx, kBalx)
ZQR_INDIRECT_FORMS(ZQR_INDIRECT_HANDLER, Callx, kCallx)
#undef ZQR_INDIRECT_HANDLER
#undef ZQR_INDIRECT_FORMS

}  // namespace title::board
