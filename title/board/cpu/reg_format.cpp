/*
 * Executes register-format instructions of the emulated CPU on the registers held in MainCpuState.
 * A handler gets the instruction word, reads its operands through slot numbers that cover
 * registers and literals alike, and writes its register results through Out or WriteSlot.
 * Multi-word operands come from GroupSource instead, which takes literals from one replaceable,
 * process-wide operand table. Condition codes live in the low three bits of AC, where compares and
 * bit tests leave them for later handlers such as Alterbit and Concmpo. The return value is the
 * number of bytes to advance: 4, or 0 when Modpc has entered an interrupt.
 */
#include "title/board/cpu/reg_format.h"

#include <bit>

#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/interrupts.h"

namespace title::board {
namespace {

// Zero-extends literal n to four words, so that a group move of a literal gives n followed by
// zeros.
constexpr OperandTable LiteralOperandTable() {
  OperandTable table{};
  for (uint32_t n = 0; n < kOperandTableEntries; ++n) table[n] = {n, 0, 0, 0};
  return table;
}
constexpr OperandTable kLiteralOperandTable = LiteralOperandTable();
// Not null at any time, so readers skip the check. It affects group operands only; one-word
// operands read literals from the register slots.
const OperandTable* g_operand_table = &kLiteralOperandTable;

// Slots 32 to 63 hold the literals 0 to 31, so field 5 with its mode bit set is slot 37 and reads
// as 5 without a branch.
inline uint32_t S1(const MainCpuState& cpu, uint32_t w) { return cpu.registers.slots[Src1Slot(w)]; }
inline uint32_t S2(const MainCpuState& cpu, uint32_t w) { return cpu.registers.slots[Src2Slot(w)]; }
inline uint32_t D(const MainCpuState& cpu, uint32_t w) { return cpu.registers.slots[DstSlot(w)]; }
// The destination of a word whose src/dst mode bit is set would be a literal slot: dropped.
inline void Out(MainCpuState& cpu, uint32_t w, uint32_t value) {
  if (!(w & 0x2000)) cpu.registers.slots[(w >> 19) & 31] = value;
}

// Replaces all three code bits and keeps the rest of AC: 0x104 with code 2 becomes 0x102.
inline void SetConditionCode(MainCpuState& cpu, uint32_t cc) {
  cpu.registers.AC = (cpu.registers.AC & ~7u) | cc;
}
inline uint32_t Carry(const MainCpuState& cpu) { return (cpu.registers.AC >> 1) & 1; }

constexpr uint32_t CompareCode(bool less, bool equal) { return less ? 4u : equal ? 2u : 1u; }

inline bool Negative(uint32_t v) { return (v & 0x80000000u) != 0; }
// Negating as unsigned avoids signed overflow: 0x80000000 maps to itself, which is 2^31 when read
// unsigned.
inline uint32_t Magnitude(uint32_t v) { return Negative(v) ? 0u - v : v; }

// Truncated signed quotient of s2 / s1 (s1 not 0), defined for every input: the magnitudes
// are divided unsigned, so -2^31 / -1 gives -2^31.
inline uint32_t SignedQuotient(uint32_t s2, uint32_t s1) {
  const uint32_t q = Magnitude(s2) / Magnitude(s1);
  // The sign is applied after dividing: 7 / -2 divides 7 by 2 and negates 3 to 0xFFFFFFFD.
  return Negative(s2) != Negative(s1) ? 0u - q : q;
}

// A group operand of n words: registers from the field on when its mode bit is clear, the
// operand table's entry of the literal when it is set.
inline const uint32_t* GroupSource(const MainCpuState& cpu, uint32_t field, bool literal) {
  return literal ? (*g_operand_table)[field].data() : cpu.registers.slots.data() + field;
}

// Word k is read just before it is written, so overlapping groups behave as the hardware's
// word-by-word copy does.
inline void MoveGroup(MainCpuState& cpu, uint32_t w, uint32_t n) {
  const uint32_t* src = GroupSource(cpu, w & 31, (w >> 11) & 1);
  const uint32_t dst = DstSlot(w);
  // With movl r5, r6 the first step puts r5 in r6 and the second copies that new r6 to r7, so both
  // end up equal to the old r5. WriteSlot has to drop slots past g15.
  for (uint32_t k = 0; k < n; ++k) WriteSlot(cpu, dst + k, src[k]);
}

}  // namespace

// Keeps the pointer and not a copy, so the caller's table must outlive its use here.
void SetOperandTable(const OperandTable* table) { g_operand_table = table ? table : &kLiteralOperandTable; }
const OperandTable& CurrentOperandTable() { return *g_operand_table; }

const OperandTableEntry& GetOperandTableEntry(uint32_t n) {
  // The bound is needed because n is a full word here, unlike the five-bit fields GroupSource
  // indexes with.
  const uint32_t index = n & 0x0FFFFFFFu;
  return (*g_operand_table)[index < kOperandTableEntries ? index : 0];
}

// The unnamed third parameter is the word after the instruction, which no handler here uses.
#define REG(Name) uint32_t Execute##Name(MainCpuState& cpu, uint32_t w, uint32_t)

// --- arithmetic ---------------------------------------------------------------------------

REG(Addo) { Out(cpu, w, S2(cpu, w) + S1(cpu, w)); return 4; }
REG(Subo) { Out(cpu, w, S2(cpu, w) - S1(cpu, w)); return 4; }
REG(Mulo) { Out(cpu, w, S2(cpu, w) * S1(cpu, w)); return 4; }

REG(Addc) {
  const uint32_t s2 = S2(cpu, w);
  const uint32_t result = s2 + S1(cpu, w) + Carry(cpu);
  Out(cpu, w, result);
  // Bit 1 becomes result < s2, bit 0 is cleared and bit 2 is kept: 1 + 2 with ac=6 gives 4 and
  // ac=4.
  cpu.registers.AC = (cpu.registers.AC & ~3u) | (result < s2 ? 2u : 0u);
  return 4;
}

REG(Subc) {
  const uint32_t s2 = S2(cpu, w);
  // A set carry means no borrow is pending and cancels the -1: 5 - 5 gives 0 with carry set and
  // 0xFFFFFFFF with it clear.
  const uint32_t result = s2 - S1(cpu, w) - 1u + Carry(cpu);
  Out(cpu, w, result);
  cpu.registers.AC = (cpu.registers.AC & ~3u) | (result < s2 ? 2u : 0u);
  return 4;
}

REG(Emul) {
  // Widening before the multiplication keeps the high word. The product is complete before either
  // write, so the destination pair may overlap the sources.
  const uint64_t product = uint64_t{S1(cpu, w)} * uint64_t{S2(cpu, w)};
  const uint32_t dst = DstSlot(w);
  WriteSlot(cpu, dst, static_cast<uint32_t>(product));
  WriteSlot(cpu, dst + 1, static_cast<uint32_t>(product >> 32));
  return 4;
}

REG(Divo) {
  const uint32_t s1 = S1(cpu, w);
  // A zero divisor leaves the destination as it was, and the test also keeps the host from
  // dividing by zero.
  if (s1 != 0) Out(cpu, w, S2(cpu, w) / s1);
  return 4;
}

REG(Remo) {
  const uint32_t s1 = S1(cpu, w);
  if (s1 != 0) Out(cpu, w, S2(cpu, w) % s1);
  return 4;
}

REG(Divi) {
  const uint32_t s1 = S1(cpu, w);
  if (s1 != 0) Out(cpu, w, SignedQuotient(S2(cpu, w), s1));
  return 4;
}

REG(Modi) {
  const uint32_t s1 = S1(cpu, w);
  if (s1 == 0) return 4;
  const uint32_t s2 = S2(cpu, w);
  uint32_t remainder = s2 - SignedQuotient(s2, s1) * s1;
  // Moves the truncated remainder to the divisor's sign: for -7 and 3 the quotient is -2, the
  // remainder -1, and adding 3 gives 2.
  if (Negative(s2) != Negative(s1) && remainder != 0) remainder += s1;
  Out(cpu, w, remainder);
  return 4;
}

REG(Remi) {
  const uint32_t s1 = S1(cpu, w);
  if (s1 == 0) return 4;
  const uint32_t s2 = S2(cpu, w);
  const uint32_t r = Magnitude(s2) % Magnitude(s1);
  // The remainder takes the dividend's sign: -10 and 3 give -1, whatever the divisor's sign.
  Out(cpu, w, Negative(s2) ? 0u - r : r);
  return 4;
}

REG(Ediv) {
  const uint32_t s1 = S1(cpu, w);
  // A zero divisor leaves everything unchanged, as the one-word divides do.
  if (s1 == 0) return 4;
  const uint32_t* pair = GroupSource(cpu, (w >> 14) & 31, (w >> 12) & 1);
  // The lower-numbered register is the low word. Both words are read before the writes below,
  // since pair can point into the destination registers.
  const uint64_t dividend = uint64_t{pair[0]} | (uint64_t{pair[1]} << 32);
  const uint64_t q = dividend / s1;
  const uint32_t r = static_cast<uint32_t>(dividend - q * s1);
  const uint32_t dst = DstSlot(w);
  // Only the low 32 bits of the quotient are kept, which matters once the dividend's high word
  // reaches the divisor.
  WriteSlot(cpu, dst + 1, static_cast<uint32_t>(q));
  WriteSlot(cpu, dst, r);
  return 4;
}

// --- decimal ------------------------------------------------------------------------------

REG(Daddc) {
  const uint32_t s2 = S2(cpu, w);
  // Only the lowest digit is added; the upper 28 bits come from s2.
  uint32_t t = (S1(cpu, w) & 15) + (s2 & 15) + Carry(cpu);
  if (t >= 10) {
    t -= 10;
    cpu.registers.AC |= 2;
  }
  Out(cpu, w, (s2 & 0xFFFFFFF0u) + t);
  return 4;
}

REG(Dsubc) {
  const uint32_t s2 = S2(cpu, w);
  // Signed, so that a borrow shows as a negative digit: 3 - 5 with carry set gives -2, which
  // becomes 8.
  int32_t digit = static_cast<int32_t>(Carry(cpu) + (s2 & 15)) - static_cast<int32_t>(S1(cpu, w) & 15) - 1;
  if (digit < 0) {
    digit += 10;
    cpu.registers.AC |= 2;
  }
  Out(cpu, w, (s2 & 0xFFFFFFF0u) + static_cast<uint32_t>(digit));
  return 4;
}

REG(Dmovt) {
  const uint32_t s1 = S1(cpu, w);
  Out(cpu, w, s1);
  const uint32_t low = s1 & 0xFF;
  SetConditionCode(cpu, (low >= 0x30 && low <= 0x39) ? 2u : 0u);
  return 4;
}

// --- moves --------------------------------------------------------------------------------

REG(Mov) { Out(cpu, w, S1(cpu, w)); return 4; }
REG(Movl) { MoveGroup(cpu, w, 2); return 4; }
REG(Movt) { MoveGroup(cpu, w, 3); return 4; }
REG(Movq) { MoveGroup(cpu, w, 4); return 4; }

// --- logic --------------------------------------------------------------------------------

REG(And) { Out(cpu, w, S2(cpu, w) & S1(cpu, w)); return 4; }
REG(Andnot) { Out(cpu, w, S2(cpu, w) & ~S1(cpu, w)); return 4; }
// Inverts s2 where Andnot inverts s1: for s1=0x0F0F and s2=0xFFFF this gives 0 and Andnot 0xF0F0.
REG(Notand) { Out(cpu, w, S1(cpu, w) & ~S2(cpu, w)); return 4; }
REG(Nand) { Out(cpu, w, ~(S2(cpu, w) & S1(cpu, w))); return 4; }
REG(Nor) { Out(cpu, w, ~(S2(cpu, w) | S1(cpu, w))); return 4; }
REG(Or) { Out(cpu, w, S2(cpu, w) | S1(cpu, w)); return 4; }
REG(Xor) { Out(cpu, w, S2(cpu, w) ^ S1(cpu, w)); return 4; }
REG(Xnor) { Out(cpu, w, ~(S2(cpu, w) ^ S1(cpu, w))); return 4; }
REG(Not) { Out(cpu, w, ~S1(cpu, w)); return 4; }
REG(Notor) { Out(cpu, w, ~S2(cpu, w) | S1(cpu, w)); return 4; }
REG(Ornot) { Out(cpu, w, S2(cpu, w) | ~S1(cpu, w)); return 4; }

// --- bits ---------------------------------------------------------------------------------

REG(Setbit) { Out(cpu, w, S2(cpu, w) | (1u << (S1(cpu, w) & 31))); return 4; }
// The bit number is taken modulo 32, as a C++ shift by 32 or more is undefined: 35 clears bit 3.
REG(Clrbit) { Out(cpu, w, S2(cpu, w) & ~(1u << (S1(cpu, w) & 31))); return 4; }
REG(Notbit) { Out(cpu, w, S2(cpu, w) ^ (1u << (S1(cpu, w) & 31))); return 4; }

REG(Alterbit) {
  const uint32_t bit = 1u << (S1(cpu, w) & 31);
  const uint32_t s2 = S2(cpu, w);
  // Chkbit leaves the tested bit in the position Carry reads, so a Chkbit followed by this copies
  // one bit between registers.
  Out(cpu, w, Carry(cpu) ? (s2 | bit) : (s2 & ~bit));
  return 4;
}

REG(Chkbit) {
  SetConditionCode(cpu, ((S2(cpu, w) >> (S1(cpu, w) & 31)) & 1) ? 2u : 0u);
  return 4;
}

REG(Scanbit) {
  const uint32_t s1 = S1(cpu, w);
  // Zero needs its own branch for the condition code; the result 31 - 32 would wrap to the same
  // 0xFFFFFFFF.
  if (s1 == 0) {
    SetConditionCode(cpu, 0);
    Out(cpu, w, 0xFFFFFFFFu);
  } else {
    SetConditionCode(cpu, 2);
    Out(cpu, w, 31u - static_cast<uint32_t>(std::countl_zero(s1)));
  }
  return 4;
}

REG(Spanbit) {
  // The highest clear bit is the highest set bit of the complement: 0xBFFFFFFF gives 0x40000000,
  // hence 30.
  const uint32_t clear = ~S1(cpu, w);
  if (clear == 0) {
    SetConditionCode(cpu, 0);
    Out(cpu, w, 0xFFFFFFFFu);
  } else {
    SetConditionCode(cpu, 2);
    Out(cpu, w, 31u - static_cast<uint32_t>(std::countl_zero(clear)));
  }
  return 4;
}

REG(Scanbyte) {
  const uint32_t s1 = S1(cpu, w);
  const uint32_t s2 = S2(cpu, w);
  uint32_t cc = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    // Bytes are compared only at the same position, so equal bytes in different positions do not
    // match.
    if (((s1 >> (8 * k)) & 0xFF) == ((s2 >> (8 * k)) & 0xFF)) {
      cc = 2;
      break;
    }
  }
  SetConditionCode(cpu, cc);
  return 4;
}

REG(Extract) {
  const uint32_t length = S2(cpu, w);
  // The destination is also the source of the field: 0x12345678 at position 4 with length 8 gives
  // 0x67.
  uint32_t value = D(cpu, w) >> (S1(cpu, w) & 31);
  // A length of 32 or more keeps all the shifted bits, since the mask's shift would be undefined;
  // length 0 gives 0.
  if (length < 32) value &= (1u << length) - 1u;
  Out(cpu, w, value);
  return 4;
}

REG(Modify) {
  const uint32_t mask = S1(cpu, w);
  Out(cpu, w, (S2(cpu, w) & mask) | (D(cpu, w) & ~mask));
  return 4;
}

// --- shifts -------------------------------------------------------------------------------

REG(Rotate) {
  const uint32_t n = S1(cpu, w) & 31;
  const uint32_t s2 = S2(cpu, w);
  // A count of 0 is split off because s2 >> 32 would be undefined.
  Out(cpu, w, n == 0 ? s2 : (s2 << n) | (s2 >> (32 - n)));
  return 4;
}

REG(Shlo) {
  const uint32_t n = S1(cpu, w);
  // The count is not reduced modulo 32 as in Rotate: 32 and above shift everything out.
  Out(cpu, w, n < 32 ? S2(cpu, w) << n : 0u);
  return 4;
}

REG(Shro) {
  const uint32_t n = S1(cpu, w);
  Out(cpu, w, n < 32 ? S2(cpu, w) >> n : 0u);
  return 4;
}

REG(Shri) {
  const uint32_t n = S1(cpu, w);
  const uint32_t s2 = S2(cpu, w);
  if (n < 32) {
    Out(cpu, w, static_cast<uint32_t>(static_cast<int32_t>(s2) >> n));
  } else {
    // Large counts leave only copies of the sign bit.
    Out(cpu, w, Negative(s2) ? 0xFFFFFFFFu : 0u);
  }
  return 4;
}

REG(Shrdi) {
  const uint32_t n = S1(cpu, w);
  if (n >= 32) {
    Out(cpu, w, 0);
    return 4;
  }
  // Division by the positive 2^n, truncated toward zero (also for n = 31).
  const int64_t q = int64_t{static_cast<int32_t>(S2(cpu, w))} / (int64_t{1} << n);
  // Differs from Shri on odd negative values: -7 by 1 gives -3 here, while an arithmetic shift
  // gives -4.
  Out(cpu, w, static_cast<uint32_t>(q));
  return 4;
}

// --- compares -----------------------------------------------------------------------------

REG(Cmpo) {
  const uint32_t s1 = S1(cpu, w), s2 = S2(cpu, w);
  SetConditionCode(cpu, CompareCode(s1 < s2, s1 == s2));
  return 4;
}

REG(Cmpi) {
  const int32_t s1 = static_cast<int32_t>(S1(cpu, w)), s2 = static_cast<int32_t>(S2(cpu, w));
  SetConditionCode(cpu, CompareCode(s1 < s2, s1 == s2));
  return 4;
}

REG(Cmpinco) {
  // Both operands are copied first, so the code reflects s2 before the increment even when it is
  // also the destination.
  const uint32_t s1 = S1(cpu, w), s2 = S2(cpu, w);
  SetConditionCode(cpu, CompareCode(s1 < s2, s1 == s2));
  Out(cpu, w, s2 + 1u);
  return 4;
}

REG(Cmpinci) {
  const uint32_t s1 = S1(cpu, w), s2 = S2(cpu, w);
  SetConditionCode(cpu, CompareCode(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
  Out(cpu, w, s2 + 1u);
  return 4;
}

REG(Cmpdeco) {
  const uint32_t s1 = S1(cpu, w), s2 = S2(cpu, w);
  SetConditionCode(cpu, CompareCode(s1 < s2, s1 == s2));
  Out(cpu, w, s2 - 1u);
  return 4;
}

REG(Cmpdeci) {
  const uint32_t s1 = S1(cpu, w), s2 = S2(cpu, w);
  SetConditionCode(cpu, CompareCode(static_cast<int32_t>(s1) < static_cast<int32_t>(s2), s1 == s2));
  Out(cpu, w, s2 - 1u);
  return 4;
}

REG(Concmpo) {
  // A set bit 2 means an earlier compare already found less, so its code is kept.
  if (cpu.registers.AC & 4) return 4;
  SetConditionCode(cpu, S1(cpu, w) <= S2(cpu, w) ? 2u : 1u);
  return 4;
}

REG(Concmpi) {
  if (cpu.registers.AC & 4) return 4;
  SetConditionCode(cpu, static_cast<int32_t>(S1(cpu, w)) <= static_cast<int32_t>(S2(cpu, w)) ? 2u : 1u);
  return 4;
}

// --- controls and synchronous memory --------------------------------------------------------

REG(Modac) {
  Out(cpu, w, ModifyArithmeticControls(cpu, S2(cpu, w), S1(cpu, w)));
  return 4;
}

REG(Atmod) {
  const uint32_t address = S1(cpu, w) & ~3u;
  const uint32_t mask = S2(cpu, w);
  uint32_t old = 0;
  BusRead32(&old, address);
  // Takes the destination's bits where the mask is 1. The register must be read here, before Out
  // replaces it with the old memory word.
  const uint32_t updated = (D(cpu, w) & mask) | (old & ~mask);
  BusWrite32(address, &updated);
  Out(cpu, w, old);
  return 4;
}

REG(Atadd) {
  // A literal address operand reads word 0 of its operand-table entry: the literal itself.
  const uint32_t address = GroupSource(cpu, w & 31, (w >> 11) & 1)[0] & ~3u;
  const uint32_t addend = S2(cpu, w);
  uint32_t old = 0;
  BusRead32(&old, address);
  const uint32_t sum = old + addend;
  BusWrite32(address, &sum);
  Out(cpu, w, old);
  return 4;
}

REG(Synmov) {
  const uint32_t destination = S1(cpu, w) & ~3u;
  uint32_t word = 0;
  BusRead32(&word, S2(cpu, w));
  // This address bypasses the bus and updates the CPU's own interrupt control bytes; clearing the
  // low bits first lets 0xFF000006 match too.
  if (destination == 0xFF000004u) {
    SetInterruptControlBytes(cpu, word);
  } else {
    BusWrite32(destination, &word);
  }
  return 4;
}

REG(Synmovl) {
  uint32_t word = 0;
  BusRead32(&word, S2(cpu, w));
  BusWrite32(S1(cpu, w) & ~7u, &word);
  return 4;
}

REG(Modpc) {
  const uint32_t mask = S2(cpu, w);
  // The destination register supplies the new bits and then receives the old process controls.
  const uint32_t old = ModifyProcessControls(cpu, D(cpu, w), mask);
  Out(cpu, w, old);
  // An interrupt let in by the lower priority is taken after this instruction: its record
  // returns to the next instruction, so modpc is not executed a second time.
  cpu.IpPointer += 4;
  const uint32_t entered = CheckInterruptsAfterPriorityChange(cpu, (old >> 16) & 31);
  // The pointer now belongs to the interrupt, so 0 keeps the caller from advancing it.
  if (entered & 0xFF) return 0;
  // No interrupt was entered, so the early advance is undone and left to the returned 4.
  cpu.IpPointer -= 4;
  return 4;
}

#undef REG

}  // namespace title::board
