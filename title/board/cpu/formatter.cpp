/*
 * Works out what the operands of one instruction refer to. The caller sets the registers,
 * instruction address and length in a DisassemblyState, then calls the function for the
 * instruction's format, which uses the descriptor flags to see which operands exist and stores a
 * reference for each. A reference says where a value lies, not what it is. Branch targets and
 * memory addresses share the computed_address field, and just the memory path writes text.
 */
#include "title/board/cpu/formatter.h"

#include "title/base/format.h"

namespace title::board {
namespace {

// Operand flags of an InstructionDescriptor.
// REG: 0xF000 src1 present (0x1000 integer), 0x0F00 src2 present (0x0100 integer), 0x00F0
// src/dst present (0x0010 integer). COBR: 0xF000 src1 present (0x8000 a destination), 0x0100
// src2 present, 0x0020 branch target. CTRL: 0x2000 branch target. MEM: 0x4000 / 0x8000
// operand 1 is the memory operand / the src/dst register, 0x0400 / 0x0800 likewise for
// operand 2.

constexpr const char* kRegisterNames[32] = {
    "pfp", "sp", "rip", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
    "g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10", "g11", "g12", "g13", "g14", "fp"};
constexpr uint32_t kScaleFactors[8] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr const char* kMinusSign = "-";
constexpr const char* kPlusSign = "";

// Shared by the callers of GetDisassemblyState, so a decode overwrites the operands of the one
// before it, while text and computed_address keep old contents when the new instruction does not
// set them.
DisassemblyState g_state;

OperandRef Register(uint32_t n) { return {OperandRef::Kind::kRegister, n}; }

// One REG operand: present flags, integer flag, field, mode bit; src/dst has no literals.
OperandRef RegOperand(uint16_t flags, uint16_t present, uint16_t integer, uint32_t field, bool mode,
                      bool destination) {
  if (!(flags & present)) return {};
  if (!mode) return Register(field);
  // This test must precede the floating rules: an integer operand takes any field from 0 to 31 as
  // a table index, whereas the lines below give 16, 22 and 0-3 meanings of their own.
  if (flags & integer) return {OperandRef::Kind::kOperandTable, field};
  if (!destination && field == 16) return {OperandRef::Kind::kFloatZero, 0};
  if (!destination && field == 22) return {OperandRef::Kind::kFloatOne, 0};
  if (field <= 3) return {OperandRef::Kind::kFpRegister, field};
  return {};
}

// Sign text and magnitude of a displacement.
std::pair<const char*, uint32_t> Signed(uint32_t x) {
  // Unsigned negation is defined for every input: 0xFFFFFFF0 becomes a minus sign with 0x10, and
  // 0x80000000 is its own magnitude.
  return (x & 0x80000000u) ? std::pair{kMinusSign, 0u - x} : std::pair{kPlusSign, x};
}

}  // namespace

DisassemblyState& GetDisassemblyState() { return g_state; }

void FormatOperandsA(DisassemblyState& s, const InstructionDescriptor& d, uint32_t w) {
  s.operand1 = RegOperand(d.flags, 0xF000, 0x1000, w & 31, (w >> 11) & 1, false);
  s.operand2 = RegOperand(d.flags, 0x0F00, 0x0100, (w >> 14) & 31, (w >> 12) & 1, false);
  s.operand3 = RegOperand(d.flags, 0x00F0, 0x0010, (w >> 19) & 31, (w >> 13) & 1, true);
}

void FormatRegisterOperands(DisassemblyState& s, const InstructionDescriptor& d, uint32_t w) {
  const uint32_t src1 = (w >> 19) & 31;
  if (!(d.flags & 0xF000)) {
    s.operand1 = {};
  } else if ((d.flags & 0x8000) || !(w & 0x2000)) {
    // A destination stays a register even when bit 13 is set; for a source the same bit selects a
    // literal.
    s.operand1 = Register(src1);
  } else {
    s.operand1 = {OperandRef::Kind::kOperandTable, src1};
  }
  s.operand2 = (d.flags & 0x0100) ? Register((w >> 14) & 31) : OperandRef{};
  if (d.flags & 0x0020) {
    // The displacement has 13 bits with its sign in bit 12. ORing in the high ones also covers the
    // opcode and register fields: low bits 0x1FF8 become 0xFFFFFFF8, or -8, and the addition below
    // wraps as intended for a backward branch.
    const uint32_t disp = (w & 0x1000) ? (w | 0xFFFFE000u) : (w & 0x1FFFu);
    s.computed_address = s.instruction_address + disp;
    s.operand3 = {OperandRef::Kind::kComputedAddress, 0};
  } else {
    s.operand3 = {};
  }
}

void FormatBranchOperand(DisassemblyState& s, const InstructionDescriptor& d, uint32_t w) {
  s.operand2 = {};
  s.operand3 = {};
  if (d.flags & 0x2000) {
    const uint32_t disp = (w & 0x00800000u) ? (w | 0xFF000000u) : (w & 0x00FFFFFFu);
    s.computed_address = s.instruction_address + disp;
    s.operand1 = {OperandRef::Kind::kComputedAddress, 0};
  } else {
    s.operand1 = {};
  }
}

void FormatMemoryOperands(DisassemblyState& s, const InstructionDescriptor& d, uint32_t w,
                          rex::ByteView instruction) {
  // Stands in when the caller gave no registers, so addresses are formed with zeros; static
  // storage keeps the reference below valid.
  static const CpuRegisterBlock kEmpty{};
  const auto& r = (s.registers ? *s.registers : kEmpty).slots;
  const uint32_t abase = (w >> 14) & 31, index = w & 31, scale = (w >> 7) & 7;
  const uint32_t offset = w & 0xFFF;
  // Becomes 0 when the second word is not supplied; the forms without a displacement ignore it.
  const uint32_t disp = instruction.Has(4, 4) ? instruction.Le32(4) : 0;
  const uint32_t factor = kScaleFactors[scale];
  char* text = s.text.data();
  const uint32_t size = static_cast<uint32_t>(s.text.size());
  if (!(w & 0x1000)) {
    if (w & 0x2000) {
      s.computed_address = r[abase] + offset;
      base::FormatStringBounded(text, size, "0x%x(%s)", offset, kRegisterNames[abase]);
    } else {
      s.computed_address = offset;
      base::FormatStringBounded(text, size, "0x%x", offset);
    }
  } else {
    // Bit 12 is set on this path, so the mode can be 4-7 or 12-15, and the default case is left
    // with just 6.
    switch ((w >> 10) & 15) {
      case 4:
        s.computed_address = r[abase];
        base::FormatStringBounded(text, size, "(%s)", kRegisterNames[abase]);
        break;
      case 5: {
        // The displacement counts from the end of this 8-byte instruction. At 0x100 with -16 the
        // address is 0x100 - 16 + 8 = 0xF8, and the text shows -0x8, relative to the instruction's
        // own address.
        s.computed_address = s.instruction_address + disp + 8u;
        // Counts the displacement word. The caller has to set length again before each decode, or
        // these additions pile up.
        s.length += 4;
        const auto [sign, magnitude] = Signed(disp + 8u);
        base::FormatStringBounded(text, size, "%s0x%x(ip)", sign, magnitude);
        break;
      }
      case 7:
        s.computed_address = r[abase] + r[index] * factor;
        base::FormatStringBounded(text, size, "(%s)[%s*%u]", kRegisterNames[abase], kRegisterNames[index], factor);
        break;
      case 12:
        s.computed_address = disp;
        s.length += 4;
        base::FormatStringBounded(text, size, "0x%x", disp);
        break;
      case 13: {
        s.computed_address = r[abase] + disp;
        s.length += 4;
        const auto [sign, magnitude] = Signed(disp);
        base::FormatStringBounded(text, size, "%s0x%x(%s)", sign, magnitude, kRegisterNames[abase]);
        break;
      }
      case 14: {
        s.computed_address = r[index] * factor + disp;
        s.length += 4;
        const auto [sign, magnitude] = Signed(disp);
        base::FormatStringBounded(text, size, "%s0x%x[%s*%u]", sign, magnitude, kRegisterNames[index], factor);
        break;
      }
      case 15: {
        s.computed_address = r[abase] + r[index] * factor + disp;
        s.length += 4;
        const auto [sign, magnitude] = Signed(disp);
        base::FormatStringBounded(text, size, "%s0x%x(%s)[%s*%u]", sign, magnitude, kRegisterNames[abase],
                                  kRegisterNames[index], factor);
        break;
      }
      default:  // reserved mode 6: no address, no text
        s.computed_address = 0;
        break;
    }
  }
  const uint32_t src_dst = (w >> 19) & 31;
  // Flags 0x4800 give the address first and the register second; 0x8400 gives the reverse.
  s.operand1 = (d.flags & 0x4000) ? OperandRef{OperandRef::Kind::kComputedAddress, 0}
             : (d.flags & 0x8000) ? Register(src_dst) : OperandRef{};
  s.operand2 = (d.flags & 0x0400) ? OperandRef{OperandRef::Kind::kComputedAddress, 0}
             : (d.flags & 0x0800) ? Register(src_dst) : OperandRef{};
  s.operand3 = {};
}

}  // namespace title::board
