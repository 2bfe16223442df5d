/*
 * Executes the emulated main processor's branches, calls, returns, condition tests and
 * compare-and-branch instructions. A handler returns the displacement to move the instruction
 * pointer by: 4 falls through to the next instruction, and 0 means the pointer has already been
 * dealt with. Comparisons and bit branches leave a three-bit code in the low bits of AC, which the
 * conditional branches and tests match against a mask. Calls store the sixteen local registers in
 * the caller's frame in emulated memory, and returns load them back from there, so both must agree
 * on the frame layout and on the low bits of the frame pointers.
 */
#include "title/board/cpu/control_transfer.h"

#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/reg_format.h"

namespace title::board {
namespace {

// The unsigned subtraction checks both ends of the range at once, as smaller targets wrap to huge
// values. 0x200010 becomes 0x10, and 0xF0112345 becomes 0x12345.
inline uint32_t FoldTarget(uint32_t t) {
  if (t - 0x200000u < 0x40000u) return t - 0x200000u;
  if (t >= 0xF0000000u) return t & 0xFFFFFu;
  return t;
}

// The 64-byte save area of the frame at fp (bits 5-0 cleared), or an empty view (after a
// halt with a log line) when it lies outside the memory windows.
rex::MutableByteView FrameArea(MainCpuState& cpu, uint32_t frame) {
  rex::MutableByteView area = TranslateFetchAddress(cpu, frame);
  if (!area.Has(0, 64)) {
    HaltMainCpu(cpu, "frame outside the memory windows", frame);
    return {};
  }
  return area;
}

// Slot k goes to byte 4*k, big-endian. CollectCallChain relies on this when it reads the previous
// frame pointer at 0 and the return address at 8.
inline void SaveLocals(const MainCpuState& cpu, rex::MutableByteView area) {
  for (uint32_t k = 0; k < 16; ++k) rex::StoreBe32(area.data() + 4 * k, cpu.registers.slots[k]);
  ForgetDecodedInstructions(area.data(), 64);  // a frame in the image's RAM may lie over code
}
inline void RestoreLocals(MainCpuState& cpu, rex::ByteView area) {
  for (uint32_t k = 0; k < 16; ++k) cpu.registers.slots[k] = rex::LoadBe32(area.data() + 4 * k);
}

inline uint32_t& R(MainCpuState& cpu, uint32_t slot) { return cpu.registers.slots[slot]; }

// Mask 0 holds only when no condition bit is set; another mask holds when it shares a bit with the
// code.
inline bool Condition(const MainCpuState& cpu, uint32_t mask) {
  const uint32_t cc = cpu.registers.AC & 7;
  return mask == 0 ? cc == 0 : (cc & mask) != 0;
}

// Instruction bit 13 becomes bit 5 of the slot number, so this operand can reach slots 32 to 63,
// unlike CobrSrc2.
inline uint32_t CobrSrc1(const MainCpuState& cpu, uint32_t w) {
  return cpu.registers.slots[((w >> 19) & 31) | ((w >> 8) & 32)];
}
inline uint32_t CobrSrc2(const MainCpuState& cpu, uint32_t w) { return cpu.registers.slots[(w >> 14) & 31]; }

// 4 is less, 2 equal, 1 greater; exactly one bit is set.
inline uint32_t CompareCode(bool less, bool equal) { return less ? 4u : equal ? 2u : 1u; }

inline uint32_t BranchIf(const MainCpuState& cpu, uint32_t w, uint32_t mask) {
  return Condition(cpu, mask) ? CtrlDisplacement(w) : 4u;
}

inline uint32_t Test(MainCpuState& cpu, uint32_t w, uint32_t mask) {
  WriteSlot(cpu, ((w >> 19) & 31) | ((w >> 8) & 32), Condition(cpu, mask) ? 1u : 0u);
  return 4;
}

// The bit number is taken modulo 32: 35 tests bit 3. AC reports whether the branch was taken, not
// the bit's value, so a branch on a clear bit also leaves 2.
inline uint32_t BitBranch(MainCpuState& cpu, uint32_t w, bool branch_on_set) {
  const uint32_t bit = (CobrSrc2(cpu, w) >> (CobrSrc1(cpu, w) & 31)) & 1;
  cpu.registers.AC &= ~7u;
  if ((bit != 0) == branch_on_set) {
    cpu.registers.AC |= 2;
    return CobrDisplacement(w);
  }
  return 4;
}

}  // namespace

// The instruction pointer must already stand at the return address. It is put in the return slot
// before the locals are saved, so that it lands in the caller's frame, where the return finds it.
void CallProcedure(MainCpuState& cpu, uint32_t target) {
  const uint32_t t = FoldTarget(target);
  R(cpu, kSlotRip) = GetIp(cpu);
  const uint32_t fp = R(cpu, kSlotFp);
  // The new frame starts at the stack pointer rounded up to 64: 0x1041 gives 0x1080, while 0x1040
  // stays.
  const uint32_t frame = (R(cpu, kSlotSp) + 63u) & ~63u;
  const rex::MutableByteView area = FrameArea(cpu, fp & ~63u);
  if (area.size() == 0) return;
  SaveLocals(cpu, area);
  // The same PC bit picks the counter in ReturnFromProcedure, which keeps the two counts paired.
  if (cpu.registers.PC & 0x2000u) {
    ++cpu.InterruptCallDepth;
  } else {
    ++cpu.CallDepth;
  }
  // Clearing the low three bits marks an ordinary call for the return. This must follow
  // SaveLocals, because the old value belongs to the caller's frame.
  R(cpu, kSlotPfp) = ((fp & ~63u) | (R(cpu, kSlotPfp) & 63u)) & ~7u;
  cpu.IpPointer = t;
  R(cpu, kSlotFp) = frame | (fp & 63u);
  // The first 64 bytes of the new frame are left free for its own locals, should it make a call.
  R(cpu, kSlotSp) = frame + 64u;
}

void ReturnFromProcedure(MainCpuState& cpu) {
  const uint32_t pfp = R(cpu, kSlotPfp);
  const uint32_t fp = R(cpu, kSlotFp);
  if ((pfp & 7u) == 0) {
    const uint32_t caller = (pfp & ~63u) | (fp & 63u);
    const rex::MutableByteView area = FrameArea(cpu, caller & ~63u);
    if (area.size() == 0) return;
    R(cpu, kSlotFp) = caller;
    // This overwrites the current previous-frame slot, so the caller's address was worked out
    // beforehand. The return address read below is the one just restored.
    RestoreLocals(cpu, area);
    if (cpu.registers.PC & 0x2000u) {
      --cpu.InterruptCallDepth;
    } else {
      --cpu.CallDepth;
    }
    cpu.IpPointer = R(cpu, kSlotRip);
    return;
  }
  // Interrupt return: the record lies in the 16 bytes below the handler's frame.
  const uint32_t record_address = (fp & ~63u) - 16u;
  const rex::MutableByteView record = TranslateFetchAddress(cpu, record_address);
  if (!record.Has(0, 8)) {
    HaltMainCpu(cpu, "interrupt record outside the memory windows", record_address);
    return;
  }
  const uint32_t caller = (pfp & ~63u) | (fp & 63u);
  // Both memory areas are checked before any register changes, so a halt here leaves the handler's
  // registers intact.
  const rex::MutableByteView area = FrameArea(cpu, caller & ~63u);
  if (area.size() == 0) return;
  cpu.registers.PC = record.Be32(0);
  cpu.registers.AC = record.Be32(4);
  R(cpu, kSlotFp) = caller;
  RestoreLocals(cpu, area);
  cpu.ActiveVector = 0;
  // Not chosen by the PC bit as above, since PC already holds the interrupted code's value.
  --cpu.InterruptCallDepth;
  cpu.IpPointer = R(cpu, kSlotRip);
  // Comes last, so that a further interrupt starts from the fully restored registers and
  // instruction pointer.
  ServicePendingInterrupts(cpu);
}

uint32_t ReturnFromHookedProcedure(MainCpuState& cpu) {
  ReturnFromProcedure(cpu);
  return 0;
}

// Lists return addresses, the current procedure's first, by following the saved frame pointers.
// The outermost call is left out, so a depth of 3 gives at most two, and a frame outside memory
// ends the walk early.
std::vector<uint32_t> CollectCallChain(const MainCpuState& cpu, uint32_t max_frames) {
  std::vector<uint32_t> rips;
  const uint32_t depth = cpu.CallDepth;
  // Outside interrupts CallDepth counts the outstanding calls; a wrapped (negative) count
  // walks nothing.
  const uint32_t frames = depth == 0 || depth > 0x80000000u ? 0 : depth - 1;
  uint32_t pfp = cpu.registers.slots[kSlotPfp];
  for (uint32_t k = 0; k < frames && k < max_frames; ++k) {
    const rex::ByteView area = TranslateFetchAddress(cpu, pfp & ~63u);
    if (!area.Has(0, 64)) break;
    rips.push_back(area.Be32(8));
    pfp = area.Be32(0);
  }
  return rips;
}

#define CTRL(Name) uint32_t Execute##Name(MainCpuState& cpu, uint32_t w, uint32_t)

CTRL(B) { (void)cpu; return CtrlDisplacement(w); }
CTRL(Call) {
  // The displacement counts from the call instruction itself, so the target is computed before the
  // pointer moves on to the return address.
  const uint32_t target = GetIp(cpu) + CtrlDisplacement(w);
  AdvanceIp(cpu, 4);
  CallProcedure(cpu, target);
  return 0;
}
CTRL(Ret) { (void)w; ReturnFromProcedure(cpu); return 0; }
// Links through a register only: no frame is made and no call is counted.
CTRL(Bal) {
  R(cpu, kSlotG14) = GetIp(cpu) + 4u;
  return CtrlDisplacement(w);
}
// Masks add up the comparison codes: 3 is greater or equal (1 + 2), and 5 is not equal (1 + 4).
CTRL(Bno) { return BranchIf(cpu, w, 0); }
CTRL(Bg) { return BranchIf(cpu, w, 1); }
CTRL(Be) { return BranchIf(cpu, w, 2); }
CTRL(Bge) { return BranchIf(cpu, w, 3); }
CTRL(Bl) { return BranchIf(cpu, w, 4); }
CTRL(Bne) { return BranchIf(cpu, w, 5); }
CTRL(Ble) { return BranchIf(cpu, w, 6); }
CTRL(Bo) { return BranchIf(cpu, w, 7); }

CTRL(Testno) { return Test(cpu, w, 0); }
CTRL(Testg) { return Test(cpu, w, 1); }
CTRL(Teste) { return Test(cpu, w, 2); }
CTRL(Testge) { return Test(cpu, w, 3); }
CTRL(Testl) { return Test(cpu, w, 4); }
CTRL(Testne) { return Test(cpu, w, 5); }
CTRL(Testle) { return Test(cpu, w, 6); }
CTRL(Testo) { return Test(cpu, w, 7); }

CTRL(Bbc) { return BitBranch(cpu, w, false); }
CTRL(Bbs) { return BitBranch(cpu, w, true); }

// Unsigned comparison: 0xFFFFFFFF against 1 is greater here and less in ExecuteCmpibCore. AC is
// updated whether or not the branch is taken.
uint32_t ExecuteCmpobCore(MainCpuState& cpu, uint32_t w, uint32_t mask) {
  const uint32_t a = CobrSrc1(cpu, w), b = CobrSrc2(cpu, w);
  cpu.registers.AC = (cpu.registers.AC & ~7u) | CompareCode(a < b, a == b);
  return (cpu.registers.AC & mask & 7u) ? CobrDisplacement(w) : 4u;
}

uint32_t ExecuteCmpibCore(MainCpuState& cpu, uint32_t w, uint32_t mask) {
  const int32_t a = static_cast<int32_t>(CobrSrc1(cpu, w)), b = static_cast<int32_t>(CobrSrc2(cpu, w));
  cpu.registers.AC = (cpu.registers.AC & ~7u) | CompareCode(a < b, a == b);
  return (cpu.registers.AC & mask & 7u) ? CobrDisplacement(w) : 4u;
}

CTRL(Cmpobg) { return ExecuteCmpobCore(cpu, w, 1); }
CTRL(Cmpobe) { return ExecuteCmpobCore(cpu, w, 2); }
CTRL(Cmpobge) { return ExecuteCmpobCore(cpu, w, 3); }
CTRL(Cmpobl) { return ExecuteCmpobCore(cpu, w, 4); }
CTRL(Cmpobne) { return ExecuteCmpobCore(cpu, w, 5); }
CTRL(Cmpoble) { return ExecuteCmpobCore(cpu, w, 6); }
// Unlike Bno, mask 0 never branches here, because the core has no special case for it; AC is still
// set. Mask 7 in Cmpibo always branches.
CTRL(Cmpibno) { return ExecuteCmpibCore(cpu, w, 0); }
CTRL(Cmpibg) { return ExecuteCmpibCore(cpu, w, 1); }
CTRL(Cmpibe) { return ExecuteCmpibCore(cpu, w, 2); }
CTRL(Cmpibge) { return ExecuteCmpibCore(cpu, w, 3); }
CTRL(Cmpibl) { return ExecuteCmpibCore(cpu, w, 4); }
CTRL(Cmpibne) { return ExecuteCmpibCore(cpu, w, 5); }
CTRL(Cmpible) { return ExecuteCmpibCore(cpu, w, 6); }
CTRL(Cmpibo) { return ExecuteCmpibCore(cpu, w, 7); }

#undef CTRL

}  // namespace title::board
