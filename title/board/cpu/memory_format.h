// Memory-format instructions: the nine addressing forms, the loads, lda and the stores.
// Each instruction has one handler per form; the handler table picks it by the form's
// slot, so no handler looks at the mode bits.
#pragma once

#include <cstdint>

#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_state.h"

namespace title::board {

enum class MemForm : uint8_t {
  kOffset,
  kAbaseOffset,
  kAbase,
  kIpDisp,
  kAbaseIndex,
  kDisp,
  kAbaseDisp,
  kIndexDisp,
  kAbaseIndexDisp,
};

inline constexpr MemForm kAllMemForms[] = {
    MemForm::kOffset, MemForm::kAbaseOffset, MemForm::kAbase, MemForm::kIpDisp,
    MemForm::kAbaseIndex, MemForm::kDisp, MemForm::kAbaseDisp, MemForm::kIndexDisp,
    MemForm::kAbaseIndexDisp};

// The form's place in the handler table (low four bits of the index).
constexpr uint32_t MemFormSlot(MemForm f) {
  constexpr uint32_t kSlots[] = {0, 8, 4, 5, 7, 12, 13, 14, 15};
  return kSlots[static_cast<uint32_t>(f)];
}
// Instruction length: the forms with a displacement word take 8 bytes.
constexpr uint32_t MemFormLength(MemForm f) {
  return (f == MemForm::kIpDisp || f == MemForm::kDisp || f == MemForm::kAbaseDisp ||
          f == MemForm::kIndexDisp || f == MemForm::kAbaseIndexDisp)
             ? 8
             : 4;
}

// Effective address of one memory-format instruction, modulo 2^32. All eight scales are
// shifts (5-7 give 32, 64 and 128); the MEMA offset is never sign-extended.
template <MemForm F>
inline uint32_t EffectiveAddress(const MainCpuState& cpu, uint32_t w, uint32_t disp) {
  const auto& r = cpu.registers.slots;
  if constexpr (F == MemForm::kOffset) {
    return w & 0xFFFu;
  } else if constexpr (F == MemForm::kAbaseOffset) {
    return r[(w >> 14) & 31] + (w & 0xFFFu);
  } else if constexpr (F == MemForm::kAbase) {
    return r[(w >> 14) & 31];
  } else if constexpr (F == MemForm::kIpDisp) {
    return GetIp(cpu) + 8u + disp;
  } else if constexpr (F == MemForm::kAbaseIndex) {
    return r[(w >> 14) & 31] + (r[w & 31] << ((w >> 7) & 7));
  } else if constexpr (F == MemForm::kDisp) {
    return disp;
  } else if constexpr (F == MemForm::kAbaseDisp) {
    return r[(w >> 14) & 31] + disp;
  } else if constexpr (F == MemForm::kIndexDisp) {
    return (r[w & 31] << ((w >> 7) & 7)) + disp;
  } else {
    return r[(w >> 14) & 31] + (r[w & 31] << ((w >> 7) & 7)) + disp;
  }
}

enum class LoadOp : uint8_t { kLdob, kLdos, kLd, kLdl, kLdt, kLdq, kLdib, kLdis, kLda };
enum class StoreOp : uint8_t { kStob, kStos, kSt, kStl, kStt, kStq };

// A load reads its address operands first, makes exactly one bus read into a zeroed
// temporary (an address that nothing answers therefore loads 0) and writes the result
// through WriteSlot, so a register group that would pass g15 stops there.
template <LoadOp Op, MemForm F>
uint32_t ExecuteLoad(MainCpuState& cpu, uint32_t w, uint32_t disp) {
  const uint32_t ea = EffectiveAddress<F>(cpu, w, disp);
  const uint32_t dst = (w >> 19) & 31;
  auto& r = cpu.registers.slots;
  if constexpr (Op == LoadOp::kLdob || Op == LoadOp::kLdib) {
    uint8_t t = 0;
    BusRead8(&t, ea);
    r[dst] = Op == LoadOp::kLdob ? uint32_t{t} : static_cast<uint32_t>(int32_t{static_cast<int8_t>(t)});
  } else if constexpr (Op == LoadOp::kLdos || Op == LoadOp::kLdis) {
    uint16_t t = 0;
    BusRead16(&t, ea);
    r[dst] = Op == LoadOp::kLdos ? uint32_t{t} : static_cast<uint32_t>(int32_t{static_cast<int16_t>(t)});
  } else if constexpr (Op == LoadOp::kLd) {
    uint32_t t = 0;
    BusRead32(&t, ea);
    r[dst] = t;
  } else if constexpr (Op == LoadOp::kLdl) {
    uint32_t t[2] = {};
    BusRead64(t, ea);
    WriteSlots(cpu, dst, t, 2);
  } else if constexpr (Op == LoadOp::kLdt) {
    uint32_t t[3] = {};
    BusRead96(t, ea);
    WriteSlots(cpu, dst, t, 3);
  } else if constexpr (Op == LoadOp::kLdq) {
    uint32_t t[4] = {};
    BusRead128(t, ea);
    WriteSlots(cpu, dst, t, 4);
  } else {
    r[dst] = ea;
  }
  return MemFormLength(F);
}

// A store makes exactly one bus write; a wide store hands the run of source registers to
// the bus in one call. A run that passes g15 takes the literal slots that follow (they lie
// inside the register block).
template <StoreOp Op, MemForm F>
uint32_t ExecuteStore(MainCpuState& cpu, uint32_t w, uint32_t disp) {
  const uint32_t ea = EffectiveAddress<F>(cpu, w, disp);
  const uint32_t src = (w >> 19) & 31;
  const uint32_t* r = cpu.registers.slots.data() + src;
  if constexpr (Op == StoreOp::kStob) {
    const uint8_t b = static_cast<uint8_t>(*r);
    BusWrite8(ea, &b);
  } else if constexpr (Op == StoreOp::kStos) {
    BusWrite16(ea, r);  // the whole register; memory takes its low halfword
  } else if constexpr (Op == StoreOp::kSt) {
    BusWrite32(ea, r);
  } else if constexpr (Op == StoreOp::kStl) {
    BusWrite64(ea, r);
  } else if constexpr (Op == StoreOp::kStt) {
    BusWrite96(ea, r);
  } else {
    BusWrite128(ea, r);
  }
  return MemFormLength(F);
}

// The named handlers, Execute<Mnemonic><Form>. The byte stores stob and stib share the
// Stob handlers and the short stores stos and stis the Stos handlers.
#define ZQR_MEM_FORMS(X, Name, Kind, Value)           \
  X(Name, Kind, Value, Offset, kOffset)               \
  X(Name, Kind, Value, AbaseOffset, kAbaseOffset)     \
  X(Name, Kind, Value, Abase, kAbase)                 \
  X(Name, Kind, Value, IpDisp, kIpDisp)               \
  X(Name, Kind, Value, AbaseIndex, kAbaseIndex)       \
  X(Name, Kind, Value, Disp, kDisp)                   \
  X(Name, Kind, Value, AbaseDisp, kAbaseDisp)         \
  X(Name, Kind, Value, IndexDisp, kIndexDisp)         \
  X(Name, Kind, Value, AbaseIndexDisp, kAbaseIndexDisp)
#define ZQR_MEM_HANDLER(Name, Kind, Value, FormName, FormValue) \
  inline constexpr CpuHandler Execute##Name##FormName = &Execute##Kind<Kind##Op::Value, MemForm::FormValue>;
#define ZQR_LOAD(Name, OpValue) ZQR_MEM_FORMS(ZQR_MEM_HANDLER, Name, Load, OpValue)
#define ZQR_STORE(Name, OpValue) ZQR_MEM_FORMS(ZQR_MEM_HANDLER, Name, Store, OpValue)

ZQR_LOAD(Ldob, kLdob)
ZQR_LOAD(Ldos, kLdos)
ZQR_LOAD(Ld, kLd)
ZQR_LOAD(Ldl, kLdl)
ZQR_LOAD(Ldt, kLdt)
ZQR_LOAD(Ldq, kLdq)
ZQR_LOAD(Ldib, kLdib)
ZQR_LOAD(Ldis, kLdis)
ZQR_LOAD(Lda, kLda)
ZQR_STORE(Stob, kStob)
ZQR_STORE(Stos, kStos)
ZQR_STORE(St, kSt)
ZQR_STORE(Stl, kStl)
ZQR_STORE(Stt, kStt)
ZQR_STORE(Stq, kStq)

#undef ZQR_LOAD
#undef ZQR_STORE
#undef ZQR_MEM_HANDLER
#undef ZQR_MEM_FORMS

}  // namespace title::board
