// A small i960 assembler for tests, so that interpreter tests read as programs.
//
// One statement per line; '#' or ';' starts a comment; "name:" defines a label. Operands are
// r0-r15, g0-g15 (pfp, sp, rip, fp as aliases), literals 0-31 and expressions (numbers,
// labels, label+number). Memory operands:
//   exp            offset (exp < 4096) or displacement
//   (reg)          abase
//   exp(reg)       abase+offset (exp < 4096) or abase+displacement
//   exp(ip)        IP+displacement, exp being the target address
//   (reg)[reg*s]   abase+index;  exp(reg)[reg*s] abase+index+displacement
//   exp[reg*s]     index+displacement
// An expression that names a label always takes a displacement form. Directives:
// .word exp[, exp...], .space n, .align n; "hook n" emits the hook trap of hook n.
// Errors throw std::runtime_error naming the line.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "title/board/cpu/memory_format.h"

namespace test::i960 {

struct Program {
  uint32_t origin = 0;
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t, std::less<>> labels;

  // Address of a label; throws when it is not defined.
  uint32_t Label(std::string_view name) const;
};

Program Assemble(std::string_view source, uint32_t origin = 0);

// Copies the program into the board's program image at its origin.
void LoadIntoProgramImage(const Program& program);

// Encoders for tests that need an exact encoding.
uint32_t EncodeReg(uint32_t opcode12, uint32_t src1, uint32_t src2, uint32_t dst,
                   bool src1_literal = false, bool src2_literal = false, bool dst_literal = false);
// The instruction word and the displacement word (the latter only for the 8-byte forms;
// for the MEMA forms `value` is the 12-bit offset).
std::array<uint32_t, 2> EncodeMem(uint32_t opcode, title::board::MemForm form, uint32_t reg,
                                  uint32_t abase, uint32_t index, uint32_t scale, uint32_t value);
uint32_t EncodeHook(uint32_t index);

// Register number of r0-r15 / g0-g15 (and pfp, sp, rip, fp), or none.
std::optional<uint32_t> RegisterNumber(std::string_view name);

}  // namespace test::i960
