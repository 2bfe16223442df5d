// Register-format (REG) instructions: operand slots and the integer, logic, bit, shift,
// compare, long-operand, atomic and processor-control handlers.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/cpu/cpu_state.h"
#include "title/board/board_values.h"

namespace title::board {

// Operand slots of a REG word: the five-bit field plus 32 times its mode bit.
constexpr uint32_t Src1Slot(uint32_t w) { return (w & 31) | ((w >> 6) & 32); }   // bit 11
constexpr uint32_t Src2Slot(uint32_t w) { return ((w >> 14) & 31) | ((w >> 7) & 32); }  // bit 12
constexpr uint32_t DstSlot(uint32_t w) { return ((w >> 19) & 31) | ((w >> 8) & 32); }   // bit 13

// Entry (n AND 0x0FFFFFFF) of the operand table; indices past the table's 32 entries give
// entry 0 instead of reading beyond it.
const OperandTableEntry& GetOperandTableEntry(uint32_t n);

#define ZQR_REG_HANDLERS(X)                                                               \
  X(Addo) X(Addc) X(Subc) X(Subo) X(Mulo) X(Emul) X(Divo) X(Remo) X(Divi) X(Modi) X(Remi) \
  X(Dsubc) X(Daddc) X(Dmovt) X(Mov) X(Movl) X(Movt) X(Movq) X(Ediv)                      \
  X(And) X(Andnot) X(Notand) X(Nand) X(Nor) X(Or) X(Xor) X(Xnor) X(Not) X(Notor) X(Ornot) \
  X(Setbit) X(Clrbit) X(Notbit) X(Alterbit) X(Chkbit) X(Scanbit) X(Spanbit) X(Scanbyte)   \
  X(Extract) X(Modify) X(Rotate) X(Shlo) X(Shro) X(Shri) X(Shrdi)                         \
  X(Cmpo) X(Cmpi) X(Cmpinco) X(Cmpinci) X(Cmpdeco) X(Cmpdeci) X(Concmpo) X(Concmpi)       \
  X(Modac) X(Atmod) X(Atadd) X(Synmov) X(Synmovl) X(Modpc)

#define ZQR_DECLARE_HANDLER(Name) uint32_t Execute##Name(MainCpuState& cpu, uint32_t w, uint32_t next_word);
ZQR_REG_HANDLERS(ZQR_DECLARE_HANDLER)
#undef ZQR_DECLARE_HANDLER

}  // namespace title::board
