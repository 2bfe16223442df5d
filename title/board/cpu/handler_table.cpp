// The interpreter's 4096-entry handler table, laid out by the published i960 encoding.
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/memory_format.h"
#include "title/board/cpu/reg_format.h"

namespace zqr::board {
namespace {

using Table = std::array<CpuHandler, kHandlerTableSize>;

constexpr void Reg(Table& t, uint32_t opcode12, CpuHandler h) { t[opcode12] = h; }

template <LoadOp Op>
constexpr void LoadForms(Table& t, uint32_t opcode) {
  t[opcode * 16 + MemFormSlot(MemForm::kOffset)] = &ExecuteLoad<Op, MemForm::kOffset>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseOffset)] = &ExecuteLoad<Op, MemForm::kAbaseOffset>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbase)] = &ExecuteLoad<Op, MemForm::kAbase>;
  t[opcode * 16 + MemFormSlot(MemForm::kIpDisp)] = &ExecuteLoad<Op, MemForm::kIpDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseIndex)] = &ExecuteLoad<Op, MemForm::kAbaseIndex>;
  t[opcode * 16 + MemFormSlot(MemForm::kDisp)] = &ExecuteLoad<Op, MemForm::kDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseDisp)] = &ExecuteLoad<Op, MemForm::kAbaseDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kIndexDisp)] = &ExecuteLoad<Op, MemForm::kIndexDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseIndexDisp)] = &ExecuteLoad<Op, MemForm::kAbaseIndexDisp>;
}

template <StoreOp Op>
constexpr void StoreForms(Table& t, uint32_t opcode) {
  t[opcode * 16 + MemFormSlot(MemForm::kOffset)] = &ExecuteStore<Op, MemForm::kOffset>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseOffset)] = &ExecuteStore<Op, MemForm::kAbaseOffset>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbase)] = &ExecuteStore<Op, MemForm::kAbase>;
  t[opcode * 16 + MemFormSlot(MemForm::kIpDisp)] = &ExecuteStore<Op, MemForm::kIpDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseIndex)] = &ExecuteStore<Op, MemForm::kAbaseIndex>;
  t[opcode * 16 + MemFormSlot(MemForm::kDisp)] = &ExecuteStore<Op, MemForm::kDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseDisp)] = &ExecuteStore<Op, MemForm::kAbaseDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kIndexDisp)] = &ExecuteStore<Op, MemForm::kIndexDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseIndexDisp)] = &ExecuteStore<Op, MemForm::kAbaseIndexDisp>;
}

constexpr Table BuildHandlerTable() {
  Table t{};
  for (auto& h : t) h = &ExecuteUndefined;

  // CTRL
  t[0x04 * 16] = &ExecuteHookTrap;

  // Memory format. MEMB mode 6 is reserved and stays undefined.
  LoadForms<LoadOp::kLdob>(t, 0x80);
  StoreForms<StoreOp::kStob>(t, 0x82);
  LoadForms<LoadOp::kLdos>(t, 0x88);
  StoreForms<StoreOp::kStos>(t, 0x8A);
  LoadForms<LoadOp::kLda>(t, 0x8C);
  LoadForms<LoadOp::kLd>(t, 0x90);
  StoreForms<StoreOp::kSt>(t, 0x92);
  LoadForms<LoadOp::kLdl>(t, 0x98);
  StoreForms<StoreOp::kStl>(t, 0x9A);
  LoadForms<LoadOp::kLdt>(t, 0xA0);
  StoreForms<StoreOp::kStt>(t, 0xA2);
  LoadForms<LoadOp::kLdq>(t, 0xB0);
  StoreForms<StoreOp::kStq>(t, 0xB2);
  LoadForms<LoadOp::kLdib>(t, 0xC0);
  StoreForms<StoreOp::kStob>(t, 0xC2);  // stib
  LoadForms<LoadOp::kLdis>(t, 0xC8);
  StoreForms<StoreOp::kStos>(t, 0xCA);  // stis

  // REG: logic and bits
  Reg(t, 0x580, &ExecuteNotbit);
  Reg(t, 0x581, &ExecuteAnd);
  Reg(t, 0x582, &ExecuteAndnot);
  Reg(t, 0x583, &ExecuteSetbit);
  Reg(t, 0x584, &ExecuteNotand);
  Reg(t, 0x586, &ExecuteXor);
  Reg(t, 0x587, &ExecuteOr);
  Reg(t, 0x588, &ExecuteNor);
  Reg(t, 0x589, &ExecuteXnor);
  Reg(t, 0x58A, &ExecuteNot);
  Reg(t, 0x58B, &ExecuteOrnot);
  Reg(t, 0x58C, &ExecuteClrbit);
  Reg(t, 0x58D, &ExecuteNotor);
  Reg(t, 0x58E, &ExecuteNand);
  Reg(t, 0x58F, &ExecuteAlterbit);
  // arithmetic and shifts; the overflow-checking forms share the plain handlers
  Reg(t, 0x590, &ExecuteAddo);
  Reg(t, 0x591, &ExecuteAddo);  // addi
  Reg(t, 0x592, &ExecuteSubo);
  Reg(t, 0x593, &ExecuteSubo);  // subi
  Reg(t, 0x598, &ExecuteShro);
  Reg(t, 0x59A, &ExecuteShrdi);
  Reg(t, 0x59B, &ExecuteShri);
  Reg(t, 0x59C, &ExecuteShlo);
  Reg(t, 0x59D, &ExecuteRotate);
  Reg(t, 0x59E, &ExecuteShlo);  // shli
  // compares
  Reg(t, 0x5A0, &ExecuteCmpo);
  Reg(t, 0x5A1, &ExecuteCmpi);
  Reg(t, 0x5A2, &ExecuteConcmpo);
  Reg(t, 0x5A3, &ExecuteConcmpi);
  Reg(t, 0x5A4, &ExecuteCmpinco);
  Reg(t, 0x5A5, &ExecuteCmpinci);
  Reg(t, 0x5A6, &ExecuteCmpdeco);
  Reg(t, 0x5A7, &ExecuteCmpdeci);
  Reg(t, 0x5AC, &ExecuteScanbyte);
  Reg(t, 0x5AE, &ExecuteChkbit);
  Reg(t, 0x5B0, &ExecuteAddc);
  Reg(t, 0x5B2, &ExecuteSubc);
  // moves
  Reg(t, 0x5CC, &ExecuteMov);
  Reg(t, 0x5DC, &ExecuteMovl);
  Reg(t, 0x5EC, &ExecuteMovt);
  Reg(t, 0x5FC, &ExecuteMovq);
  // synchronous memory and atomics
  Reg(t, 0x600, &ExecuteSynmov);
  Reg(t, 0x601, &ExecuteSynmovl);
  Reg(t, 0x610, &ExecuteAtmod);
  Reg(t, 0x612, &ExecuteAtadd);
  // bit scans, decimal, controls
  Reg(t, 0x640, &ExecuteSpanbit);
  Reg(t, 0x641, &ExecuteScanbit);
  Reg(t, 0x642, &ExecuteDaddc);
  Reg(t, 0x643, &ExecuteDsubc);
  Reg(t, 0x644, &ExecuteDmovt);
  Reg(t, 0x645, &ExecuteModac);
  Reg(t, 0x650, &ExecuteModify);
  Reg(t, 0x651, &ExecuteExtract);
  Reg(t, 0x655, &ExecuteModpc);
  // trace marks, register flush and fault barrier: nothing to do in this interpreter
  Reg(t, 0x66B, &ExecuteNoOperation);  // mark
  Reg(t, 0x66C, &ExecuteNoOperation);  // fmark
  Reg(t, 0x66D, &ExecuteNoOperation);  // flushreg
  Reg(t, 0x66F, &ExecuteNoOperation);  // syncf
  Reg(t, 0x670, &ExecuteEmul);
  Reg(t, 0x671, &ExecuteEdiv);
  // multiply and divide
  Reg(t, 0x701, &ExecuteMulo);
  Reg(t, 0x708, &ExecuteRemo);
  Reg(t, 0x70B, &ExecuteDivo);
  Reg(t, 0x741, &ExecuteMulo);  // muli
  Reg(t, 0x748, &ExecuteRemi);
  Reg(t, 0x749, &ExecuteModi);
  Reg(t, 0x74B, &ExecuteDivi);
  return t;
}

}  // namespace

constinit const std::array<CpuHandler, kHandlerTableSize> CpuHandlerTable = BuildHandlerTable();

}  // namespace zqr::board
