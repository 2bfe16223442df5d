/*
 * Emulates the board's interrupt entry, its interrupt controller and its four timers. A request
 * reaches CheckPendingInterrupt, which drops it, enters the handler or posts it in the interrupt
 * table; ServicePendingInterrupts takes posted ones back out once the processor priority has
 * fallen. Both entry paths end in EnterInterruptHandler, and ActiveVector, zero when nothing is in
 * service, keeps either from nesting handlers. Emulated programs reach the controller, timers and
 * latch through bus handlers that choose the target by address, while TickTimers counts down and
 * raises requests itself.
 */
#include "title/board/cpu/interrupts.h"

#include <cmath>

#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"

namespace title::board {
namespace {

float g_read_scale = kTimerReadScale;
float g_write_scale = kTimerWriteScale;

// The priority is bits 16-20 of PC: 0x001F0002 gives 31.
inline uint32_t Priority(const MainCpuState& cpu) { return (cpu.registers.PC >> 16) & 31; }

// The interrupt table must hold the pending area and the vector's entry.
bool TableHas(MainCpuState& cpu, uint32_t bytes, const char* what) {
  if (cpu.InterruptTablePointer.Has(0, bytes)) return true;
  HaltMainCpu(cpu, what, bytes);
  return false;
}

}  // namespace

// The range tests must come before the cast, because converting an out-of-range floating value to
// an integer is undefined in C++.
int32_t SaturateToInt32(double v) {
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

namespace {

// The word timer register i reads: the countdown in the board's units, or 0xFFFFF when the
// timer is stopped (or there is no such timer).
inline uint32_t TimerRegisterWord(const MainCpuState& cpu, uint32_t i) {
  if (i >= 4 || !cpu.timers[i].TimerActive) return 0xFFFFFu;
  return RunningTimerWord(cpu.timers[i].TimerCountdown, g_read_scale);
}

}  // namespace

const float& TimerReadScale() { return g_read_scale; }

// Only the word changes here. After lowering the priority, a caller must pass the old one to
// CheckInterruptsAfterPriorityChange, or posted interrupts stay waiting.
uint32_t ModifyProcessControls(MainCpuState& cpu, uint32_t value, uint32_t mask) {
  const uint32_t old = cpu.registers.PC;
  cpu.registers.PC = (old & ~mask) | (value & mask);
  return old;
}

uint32_t ModifyArithmeticControls(MainCpuState& cpu, uint32_t value, uint32_t mask) {
  const uint32_t old = cpu.registers.AC;
  cpu.registers.AC = (old & ~mask) | (value & mask);
  return old;
}

void SetInterruptControlBytes(MainCpuState& cpu, uint32_t value) {
  for (uint32_t k = 0; k < 4; ++k) cpu.InterruptControlBytes[k] = static_cast<uint8_t>(value >> (8 * k));
}

void EnterInterruptHandler(MainCpuState& cpu, uint32_t handler, uint8_t vector) {
  auto& r = cpu.registers.slots;
  // Rounds to a 64-byte boundary at least 16 bytes above the stack address, leaving room for the
  // record below the frame: 0x200400 gives frame 0x200440 and record 0x200430.
  const uint32_t frame = (cpu.InterruptStackAddress + 0x4Fu) & ~0x3Fu;
  const rex::MutableByteView record = TranslateFetchAddress(cpu, frame - 16u);
  if (!record.Has(0, 12)) {
    HaltMainCpu(cpu, "interrupt stack outside the memory windows", frame - 16u);
    return;
  }
  const uint32_t fp = r[kSlotFp];
  const rex::MutableByteView save = TranslateFetchAddress(cpu, fp & ~63u);
  // Both destinations are checked before the first write, so a halt here leaves no half-written
  // record and the registers as they were.
  if (!save.Has(0, 64)) {
    HaltMainCpu(cpu, "frame outside the memory windows", fp & ~63u);
    return;
  }
  record.SetBe32(0, cpu.registers.PC);
  record.SetBe32(4, cpu.registers.AC);
  record.SetBe32(8, vector);
  cpu.ActiveVector = vector;
  // The return address must be in its slot before the loop saves the 16 registers, and the old pfp
  // must be saved before it is replaced below.
  r[kSlotRip] = GetIp(cpu);
  for (uint32_t k = 0; k < 16; ++k) save.SetBe32(4 * k, r[k]);
  // The record and the frame may lie in the image's RAM, over code.
  ForgetDecodedInstructions(record.data(), 12);
  ForgetDecodedInstructions(save.data(), 64);
  cpu.registers.PC |= 0x2000u;
  // The new priority is the vector divided by 8, placed at bit 16: vector 0x4A gives 9, so PC 0x2
  // becomes 0x00092002.
  cpu.registers.PC = (cpu.registers.PC & ~0x1F0000u) | ((uint32_t{vector} & 0xF8u) << 13);
  // The low three bits, all set, mark an interrupt frame, which tells the return instruction to
  // restore PC and AC from the record as well.
  r[kSlotPfp] = (fp & ~63u) | (r[kSlotPfp] & 63u) | 7u;
  cpu.IpPointer = handler;
  r[kSlotFp] = frame | (fp & 63u);
  r[kSlotSp] = frame + 64u;
  ++cpu.InterruptCallDepth;
}

void CheckPendingInterrupt(MainCpuState& cpu, uint32_t input) {
  const uint8_t v = cpu.InterruptControlBytes[input & 3];
  if (v == cpu.ActiveVector) return;
  const uint32_t p = v >> 3;
  // The comparison is strict: vector 0x4A has priority 9 and is posted, not entered, when the
  // processor is already at 9.
  if (cpu.ActiveVector == 0 && p > Priority(cpu)) {
    // Handler entries follow the 36-byte pending area from vector 8 on, so vector v lies at 4 + 4v
    // and needs 8 + 4v bytes.
    if (!TableHas(cpu, 8u + 4u * v, "interrupt table entry outside the memory windows")) return;
    EnterInterruptHandler(cpu, cpu.InterruptTablePointer.Le32(4u + 4u * v), v);
    return;
  }
  if (!TableHas(cpu, 36, "interrupt table outside the memory windows")) return;
  const rex::MutableByteView table = cpu.InterruptTablePointer;
  // The first word has one bit per priority and the 32 bytes after it one bit per vector. Vector
  // 0x0B sets bit 1 of the word and bit 3 of byte 5.
  table.SetBe32(0, table.Be32(0) | (1u << p));
  table.SetU8(4 + p, static_cast<uint8_t>(table.U8(4 + p) | (1u << (v & 7))));
  ForgetDecodedInstructions(table.data(), 36);  // the table may lie in the image's RAM
}

uint32_t ServicePendingInterrupts(MainCpuState& cpu) {
  if (cpu.ActiveVector != 0) return 0;
  const rex::MutableByteView table = cpu.InterruptTablePointer;
  // Without an interrupt table nothing can have been posted.
  if (!table.Has(0, 36)) return 0;
  uint32_t priorities = table.Be32(0);
  // Only priority 1, vectors 8-15, is served here, hence bit 1 of the word and byte 5 of the
  // table.
  if (priorities == 0 || (priorities & 2u) == 0 || Priority(cpu) != 0) return 0;
  uint8_t pending = table.U8(5);
  for (uint32_t k = 0; k < 8; ++k) {
    if (!(pending & (1u << k))) continue;
    // The lowest vector goes first and one is entered per call. With 9 and 11 posted, the byte
    // goes from 0x0A to 0x08, and 11 waits for a later call.
    pending = static_cast<uint8_t>(pending & ~(1u << k));
    table.SetU8(5, pending);
    ForgetDecodedInstructions(table.data(), 36);
    const uint32_t vector = 8 + k;
    if (!TableHas(cpu, 8u + 4u * vector, "interrupt table entry outside the memory windows")) return 0;
    EnterInterruptHandler(cpu, table.Le32(4u + 4u * vector), static_cast<uint8_t>(vector));
    // The priority bit stays set while other vectors of this priority wait; otherwise the next
    // call would return early and miss them.
    if (pending == 0) {
      priorities = table.Be32(0) & ~2u;
      table.SetBe32(0, priorities);
    }
    return 1;
  }
  return 0;
}

uint32_t CheckInterruptsAfterPriorityChange(MainCpuState& cpu, uint32_t old_priority) {
  if (Priority(cpu) < old_priority) return ServicePendingInterrupts(cpu);
  return 0;
}

// A masked request is lost, not remembered. An unmasked one only sets flags, so that the running
// instruction can finish before the handler's return address is taken.
void RaiseInterruptZero(MainCpuState& cpu) {
  if (cpu.IMSK & 1) {
    cpu.IPND |= 1;
    cpu.InterruptCheckRequest = 1;
  }
}

void TickTimers(MainCpuState& cpu, uint32_t instructions) {
  const uint32_t mask = cpu.IMSK;
  for (uint32_t i = 0; i < 4; ++i) {
    CpuTimer& timer = cpu.timers[i];
    if (!timer.TimerActive) continue;
    // Countdowns come from saturated conversions; subtract without signed overflow.
    const int64_t left = int64_t{timer.TimerCountdown} - int64_t{instructions};
    timer.TimerCountdown = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
    // A timer fires once and stops until it is written again. A count of 250 ticked by 12 has 10
    // left after 20 ticks and expires on the 21st.
    if (timer.TimerCountdown <= 0) {
      timer.TimerActive = 0;
      if (mask & (4u << i)) {
        cpu.IPND |= 4u << i;
        // All four timers share input 2, and IPND bits 2-5 tell the handler which expired. A timer
        // whose mask bit is clear stops without leaving a pending bit.
        CheckPendingInterrupt(cpu, 2);
      }
    }
  }
}

void ReadInterruptRegisters(MainCpuState& cpu, uint32_t address, uint32_t* dst, uint32_t length) {
  for (uint32_t k = 0; k < length / 4; ++k) {
    const uint32_t a = address + 4 * k;
    dst[k] = a == 0xE80000u ? cpu.IPND : a == 0xE80004u ? cpu.IMSK : 0u;
  }
}

void WriteInterruptRegisters(MainCpuState& cpu, uint32_t address, const uint32_t* src, uint32_t length) {
  for (uint32_t k = 0; k < length / 4; ++k) {
    const uint32_t a = address + 4 * k;
    // Writing can only clear pending bits: a 0 in bits 0-11 clears, a 1 keeps, and higher bits are
    // unaffected. 0xFFF written with 0xFFFFFFFD becomes 0xFFD.
    if (a == 0xE80000u) cpu.IPND &= src[k] | ~0xFFFu;
    else if (a == 0xE80004u) cpu.IMSK = src[k];
  }
}

void ReadTimerRegisters(MainCpuState& cpu, uint32_t address, uint32_t* dst, uint32_t length) {
  const uint32_t first = (address - 0xF00000u) >> 2;
  for (uint32_t k = 0; k < length / 4; ++k) dst[k] = TimerRegisterWord(cpu, first + k);
}

void WriteTimerRegisters(MainCpuState& cpu, uint32_t address, const uint32_t* src, uint32_t length) {
  const uint32_t first = (address - 0xF00000u) >> 2;
  for (uint32_t k = 0; k < length / 4; ++k) {
    const uint32_t i = first + k;
    if (i >= 4) break;
    // Scaling happens at the write, so a later SetTimerScales leaves a running countdown alone but
    // changes what it reads as. At scale 2.5, writing 100 starts 250 instructions.
    const float product = static_cast<float>(src[k]) * g_write_scale;
    cpu.timers[i].TimerActive = 1;
    cpu.timers[i].TimerCountdown = SaturateToInt32(product);
  }
}

void SetTimerScales(float read_scale, float write_scale) {
  g_read_scale = read_scale;
  g_write_scale = write_scale;
}

namespace {

// The window of pages 14 and 15: interrupt registers, timers and the latch word, decided
// by the start address of the access; any other address is ignored.
enum class Window { kInterrupt, kTimer, kLatch, kNone };
inline Window WindowOf(uint32_t a) {
  // The subtraction is unsigned, so addresses below the base wrap to large values and fail the
  // single comparison. This range ends at 0xE80007.
  if (a - 0xE00000u < 0x80008u) return Window::kInterrupt;
  if (a - 0xF00000u < 0x18u) return Window::kTimer;
  if (a - 0xF80000u < 4u) return Window::kLatch;
  return Window::kNone;
}

// Bytes is the access size. An ignored address leaves dst untouched, and the latch fills only its
// first word, so callers must not expect the rest to be set.
template <uint32_t Bytes>
void WindowReadWords(uint32_t* dst, uint32_t a) {
  switch (WindowOf(a)) {
    case Window::kInterrupt: ReadInterruptRegisters(MainCpu(), a, dst, Bytes); break;
    case Window::kTimer:
      if constexpr (Bytes == 4) {
        dst[0] = TimerRegisterWord(MainCpu(), (a - 0xF00000u) >> 2);
      } else {
        ReadTimerRegisters(MainCpu(), a, dst, Bytes);
      }
      break;
    case Window::kLatch: dst[0] = LatchWord(); break;
    case Window::kNone: break;
  }
}
template <uint32_t Bytes>
void WindowWriteWords(uint32_t a, const uint32_t* src) {
  switch (WindowOf(a)) {
    case Window::kInterrupt: WriteInterruptRegisters(MainCpu(), a, src, Bytes); break;
    case Window::kTimer: WriteTimerRegisters(MainCpu(), a, src, Bytes); break;
    case Window::kLatch: LatchWord() = src[0]; break;
    case Window::kNone: break;
  }
}
// Byte and halfword accesses reach only the latch: the registers answer whole words.
void WindowRead8(uint8_t* dst, uint32_t a) {
  if (WindowOf(a) == Window::kLatch) *dst = static_cast<uint8_t>(LatchWord());
}
// The whole latch is replaced, whichever of its four addresses is used: after 0x7F is written, a
// word read gives 0x0000007F.
void WindowWrite8(uint32_t a, const uint8_t* src) {
  if (WindowOf(a) == Window::kLatch) LatchWord() = *src;
}
void WindowRead16(uint16_t* dst, uint32_t a) {
  if (WindowOf(a) == Window::kLatch) *dst = static_cast<uint16_t>(LatchWord());
}
void WindowWrite16(uint32_t a, const uint32_t* src) {
  if (WindowOf(a) == Window::kLatch) LatchWord() = *src & 0xFFFF;
}

}  // namespace

BusReadWordsFn InterruptWindowRead32() { return &WindowReadWords<4>; }

uint32_t ReadInterruptWindowWord(uint32_t address) {
  // Starts at zero because the read stores nothing for an address outside the three ranges.
  uint32_t word = 0;
  WindowReadWords<4>(&word, address);
  return word;
}

void InstallInterruptWindows() {
  // The order is positional: read and write pairs for 8, 16, 32, 64, 96 and 128 bits. Both pages
  // can share it because the handlers decode the full address.
  const BusPage page{&WindowRead8, &WindowWrite8, &WindowRead16, &WindowWrite16,
                     &WindowReadWords<4>, &WindowWriteWords<4>, &WindowReadWords<8>, &WindowWriteWords<8>,
                     &WindowReadWords<12>, &WindowWriteWords<12>, &WindowReadWords<16>, &WindowWriteWords<16>};
  SetBusPage(14, page);
  SetBusPage(15, page);
}

}  // namespace title::board
