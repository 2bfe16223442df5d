// The instruction operand formatter: decodes the operands of one instruction for display.
// Execution never uses it.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/cpu/cpu_state.h"

namespace title::board {

// Where an operand's value lies.
struct OperandRef {
  enum class Kind : uint8_t {
    kNone,
    kRegister,          // register slot `index` (0-31) of the register image
    kFpRegister,        // fp register `index` of the register image
    kOperandTable,      // OperandTable entry `index`
    kFloatZero,         // the floating literal +0.0
    kFloatOne,          // the floating literal +1.0
    kComputedAddress,   // the computed-address field of the DisassemblyState
  };
  Kind kind = Kind::kNone;
  uint32_t index = 0;
  friend bool operator==(const OperandRef&, const OperandRef&) = default;
};

struct DisassemblyState {
  const CpuRegisterBlock* registers = nullptr;  // set by the caller
  OperandRef operand1;
  OperandRef operand2;
  OperandRef operand3;
  uint32_t computed_address = 0;
  uint32_t instruction_address = 0;  // set by the caller
  uint32_t length = 4;               // set by the caller; the memory decoder adds 4
  std::array<char, 128> text{};
};

// The one formatter record.
DisassemblyState& GetDisassemblyState();

// The descriptor's first word: operand flags (see the formatter's source for their meaning
// per format).
struct InstructionDescriptor {
  uint16_t flags;
};

void FormatOperandsA(DisassemblyState& state, const InstructionDescriptor& descriptor, uint32_t word);
void FormatRegisterOperands(DisassemblyState& state, const InstructionDescriptor& descriptor, uint32_t word);
void FormatBranchOperand(DisassemblyState& state, const InstructionDescriptor& descriptor, uint32_t word);
// `instruction` holds the instruction word and, for the forms with one, the displacement.
void FormatMemoryOperands(DisassemblyState& state, const InstructionDescriptor& descriptor, uint32_t word,
                          rex::ByteView instruction);

}  // namespace title::board
