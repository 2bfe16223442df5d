// The interpreter's 4096-entry handler table, laid out by the published i960 encoding.
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/float_ops.h"
#include "title/board/cpu/memory_format.h"
#include "title/board/cpu/reg_format.h"
#include "title/board/cpu/reset.h"

namespace title::board {
namespace {

using Table = std::array<CpuHandler, kHandlerTableSize>;

// The 12-bit value is the 8-bit opcode followed by the 4-bit extension and serves directly as the
// table index; the other formats reach the same layout through opcode * 16.
constexpr void Reg(Table& t, uint32_t opcode12, CpuHandler h) { t[opcode12] = h; }

// Fills the nine addressing forms of one opcode. Operation and form are template arguments, so
// each slot points to its own instantiation. Slot numbers must stay below 16: opcode 0x90 owns
// 0x900 to 0x90F, and a larger number would land in the next opcode's row.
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

// Branches and calls with a memory-style operand use the same slots as loads and stores, so the
// three fillers need to change together when a form is added.
template <IndirectOp Op>
constexpr void IndirectForms(Table& t, uint32_t opcode) {
  t[opcode * 16 + MemFormSlot(MemForm::kOffset)] = &ExecuteIndirect<Op, MemForm::kOffset>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseOffset)] = &ExecuteIndirect<Op, MemForm::kAbaseOffset>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbase)] = &ExecuteIndirect<Op, MemForm::kAbase>;
  t[opcode * 16 + MemFormSlot(MemForm::kIpDisp)] = &ExecuteIndirect<Op, MemForm::kIpDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseIndex)] = &ExecuteIndirect<Op, MemForm::kAbaseIndex>;
  t[opcode * 16 + MemFormSlot(MemForm::kDisp)] = &ExecuteIndirect<Op, MemForm::kDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseDisp)] = &ExecuteIndirect<Op, MemForm::kAbaseDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kIndexDisp)] = &ExecuteIndirect<Op, MemForm::kIndexDisp>;
  t[opcode * 16 + MemFormSlot(MemForm::kAbaseIndexDisp)] = &ExecuteIndirect<Op, MemForm::kAbaseIndexDisp>;
}

// Builds the table in two passes: each entry first gets the undefined handler, then known
// encodings replace it. If two assignments name the same index the later one wins silently, so a
// new entry needs an index that is still unused.
constexpr Table BuildHandlerTable() {
  Table t{};
  // Must run before the assignments below. Without it, unassigned encodings would hold null
  // pointers, and dispatching one would call through null.
  for (auto& h : t) h = &ExecuteUndefined;

  // CTRL
  t[0x04 * 16] = &ExecuteHookTrap;
  // CTRL opcodes fill just the first of their 16 slots, so dispatch has to use a zero low nibble
  // for them: b is at 0x080 and call at 0x090.
  t[0x08 * 16] = &ExecuteB;
  t[0x09 * 16] = &ExecuteCall;
  t[0x0A * 16] = &ExecuteRet;
  t[0x0B * 16] = &ExecuteBal;
  const CpuHandler branches[] = {&ExecuteBno, &ExecuteBg, &ExecuteBe, &ExecuteBge,
                                 &ExecuteBl, &ExecuteBne, &ExecuteBle, &ExecuteBo};
  // The low three opcode bits are a condition mask over the compare results 1 greater, 2 equal and
  // 4 less, which fixes the array order: m = 6 means less or equal and picks ExecuteBle.
  for (uint32_t m = 0; m < 8; ++m) t[(0x10 + m) * 16] = branches[m];
  // COBR
  const CpuHandler tests[] = {&ExecuteTestno, &ExecuteTestg, &ExecuteTeste, &ExecuteTestge,
                              &ExecuteTestl, &ExecuteTestne, &ExecuteTestle, &ExecuteTesto};
  for (uint32_t m = 0; m < 8; ++m) t[(0x20 + m) * 16] = tests[m];
  const CpuHandler unsigned_compares[] = {&ExecuteBbc, &ExecuteCmpobg, &ExecuteCmpobe, &ExecuteCmpobge,
                                          &ExecuteCmpobl, &ExecuteCmpobne, &ExecuteCmpoble, &ExecuteBbs};
  // The mask order applies here too, except that the two ends hold the bit branches: 0x30 is bbc
  // and 0x37 is bbs.
  for (uint32_t m = 0; m < 8; ++m) t[(0x30 + m) * 16] = unsigned_compares[m];
  // Signed compares need handlers of their own because the order depends on the sign: 0xFFFFFFFF
  // is the largest unsigned value but -1 here.
  const CpuHandler signed_compares[] = {&ExecuteCmpibno, &ExecuteCmpibg, &ExecuteCmpibe, &ExecuteCmpibge,
                                        &ExecuteCmpibl, &ExecuteCmpibne, &ExecuteCmpible, &ExecuteCmpibo};
  for (uint32_t m = 0; m < 8; ++m) t[(0x38 + m) * 16] = signed_compares[m];

  // Indirect branches and calls.
  IndirectForms<IndirectOp::kBx>(t, 0x84);
  IndirectForms<IndirectOp::kBalx>(t, 0x85);
  IndirectForms<IndirectOp::kCallx>(t, 0x86);

  // Memory format. MEMB mode 6 is reserved and stays undefined.
  LoadForms<LoadOp::kLdob>(t, 0x80);
  StoreForms<StoreOp::kStob>(t, 0x82);
  LoadForms<LoadOp::kLdos>(t, 0x88);
  StoreForms<StoreOp::kStos>(t, 0x8A);
  // lda uses the same addressing forms as the loads, though by the architecture it delivers the
  // address itself and reads no memory.
  LoadForms<LoadOp::kLda>(t, 0x8C);
  LoadForms<LoadOp::kLd>(t, 0x90);
  StoreForms<StoreOp::kSt>(t, 0x92);
  LoadForms<LoadOp::kLdl>(t, 0x98);
  StoreForms<StoreOp::kStl>(t, 0x9A);
  LoadForms<LoadOp::kLdt>(t, 0xA0);
  StoreForms<StoreOp::kStt>(t, 0xA2);
  LoadForms<LoadOp::kLdq>(t, 0xB0);
  StoreForms<StoreOp::kStq>(t, 0xB2);
  // Signed byte and short loads have separate handlers because they extend the sign, 0x80 becoming
  // 0xFFFFFF80. Stores just drop the upper bits, so the signed ones can share the plain handlers.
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
  // shrdi and shri differ for negative values: -3 shifted by 1 gives -1 with shrdi, which rounds
  // toward zero, and -2 with shri.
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
  Reg(t, 0x602, &ExecuteSynmovq);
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
  // The low 32 bits of a product are the same for signed and unsigned operands, so muli can share.
  // Quotients and remainders differ: 0xFFFFFFFE / 2 is 0x7FFFFFFF unsigned and -1 signed.
  Reg(t, 0x741, &ExecuteMulo);  // muli
  Reg(t, 0x748, &ExecuteRemi);
  // remi takes the sign of the dividend and modi that of the divisor, so -7 and 2 give -1 and 1.
  Reg(t, 0x749, &ExecuteModi);
  Reg(t, 0x74B, &ExecuteDivi);

  // Floating point. The ordered compares share the handlers of the plain compares: this
  // interpreter raises no invalid-operation fault.
  Reg(t, 0x674, &ExecuteCvtir);
  Reg(t, 0x675, &ExecuteCvtilr);
  Reg(t, 0x676, &ExecuteScalerl);
  Reg(t, 0x677, &ExecuteScaler);
  Reg(t, 0x680, &ExecuteAtanr);
  Reg(t, 0x682, &ExecuteRealLogarithm);  // logr
  Reg(t, 0x683, &ExecuteRemr);
  Reg(t, 0x684, &ExecuteCmpr);  // cmpor
  Reg(t, 0x685, &ExecuteCmpr);
  Reg(t, 0x688, &ExecuteSqrtr);
  Reg(t, 0x689, &ExecuteExpr);
  Reg(t, 0x68C, &ExecuteSinr);
  Reg(t, 0x68D, &ExecuteCosr);
  Reg(t, 0x68E, &ExecuteTanr);
  // Long forms sit 0x10 above their single forms here, as with atanr at 0x680 and atanrl at 0x690;
  // the basic arithmetic keeps the same step from 0x78x to 0x79x.
  Reg(t, 0x690, &ExecuteAtanrl);
  Reg(t, 0x692, &ExecuteLogrl);
  Reg(t, 0x694, &ExecuteCmprl);  // cmporl
  Reg(t, 0x695, &ExecuteCmprl);
  Reg(t, 0x698, &ExecuteSqrtrl);
  Reg(t, 0x699, &ExecuteExprl);
  Reg(t, 0x69B, &ExecuteRoundrl);
  Reg(t, 0x69C, &ExecuteSinrl);
  Reg(t, 0x69D, &ExecuteCosrl);
  Reg(t, 0x69E, &ExecuteTanrl);
  Reg(t, 0x6C0, &ExecuteCvtri);
  Reg(t, 0x6C2, &ExecuteCvtzri);
  Reg(t, 0x6C3, &ExecuteCvtzril);
  Reg(t, 0x6C9, &ExecuteMovr);
  Reg(t, 0x6D9, &ExecuteMovrl);
  Reg(t, 0x6E2, &ExecuteCpysre);
  Reg(t, 0x78B, &ExecuteDivr);
  Reg(t, 0x78C, &ExecuteMulr);
  Reg(t, 0x78D, &ExecuteSubr);
  Reg(t, 0x78F, &ExecuteAddr);
  Reg(t, 0x79B, &ExecuteDivrl);
  Reg(t, 0x79C, &ExecuteMulrl);
  Reg(t, 0x79D, &ExecuteSubrl);
  Reg(t, 0x79F, &ExecuteAddrl);
  return t;
}

}  // namespace

// constinit makes the build fail if the table cannot be computed at compile time, so it is
// complete before any dynamic initializer or first instruction runs.
constinit const std::array<CpuHandler, kHandlerTableSize> CpuHandlerTable = BuildHandlerTable();

}  // namespace title::board
