// The hooks that look at the two player objects and a few game bytes: type fixes, the ROM
// table choice and the per-side toggles.
#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/hooks/hooks.h"

namespace title::board {
namespace {

// These hooks read a type byte from the two player objects, reached through pointer words, and
// correct a register or an object byte around the displaced instruction. The toggle hooks go
// through UpdateSideToggle, which weighs a control word, both sides' game bytes, the other side's
// type and the mode table, then keeps its state in one flag per side. The game bytes are found
// from g13, so that register must hold their base whenever a toggle is evaluated.
constexpr uint32_t kTypeByteOffset = 432;
constexpr uint32_t kRomIndexOffset = 433;
constexpr uint32_t kSideZeroGameByte = 92;
constexpr uint32_t kSideOneGameByte = 120;
constexpr uint32_t kEventIndexAddress = 0x500054;
constexpr uint32_t kToggleWordAddress = 0x500704;
constexpr uint32_t kRomTableAddress = 0xDC0E4;
constexpr uint32_t kTypeAlias = 26;  // v and v + 26 are the same type

uint32_t Reg(uint32_t n) { return GetCpuRegisterBlock(MainCpu()).slots[n]; }
void SetReg(uint32_t n, uint32_t value) { SetCpuRegister(MainCpu(), n, value); }
int32_t Run(uint32_t index) { return ExecuteDisplacedInstruction(index); }
int32_t Skip(uint32_t index) { return DisplacedInstructionLength(index); }

uint8_t TypeAt(uint32_t object) { return static_cast<uint8_t>(ReadEmulatedByte(object + kTypeByteOffset)); }
// Takes the address of the pointer word, not of the object: one read finds the object, a second
// its type.
uint8_t ObjectType(uint32_t object_word) { return TypeAt(ReadEmulatedWord(object_word)); }

bool IsType15(uint32_t t) { return t == 15 || t == 15 + kTypeAlias; }
bool IsType3Or11(uint32_t t) { return t == 3 || t == 11 || t == 3 + kTypeAlias || t == 11 + kTypeAlias; }

// The low byte of r15 into the type byte of the object at g7, unless the other player object's
// type is already r15's.
int32_t WriteTypeUnless(uint32_t index, uint32_t other_object_word) {
  const uint32_t t = ObjectType(other_object_word);
  const uint32_t r15 = Reg(kR15);
  // r15 is compared whole, though only its low byte is stored. With 0x10F no type byte can match,
  // so 0x0F is written whatever the other object holds.
  if (t != r15 && t != r15 + kTypeAlias) WriteEmulatedByte(Reg(kG7) + kTypeByteOffset, static_cast<uint8_t>(r15));
  return Run(index);
}

int32_t ClearR3Bit4For(uint32_t index, uint32_t object_word) {
  const uint32_t t = ObjectType(object_word);
  if (IsType3Or11(t) || IsType15(t)) SetReg(kR3, Reg(kR3) & ~0x10u);
  return Run(index);
}

int32_t SideToggle(uint32_t index, uint32_t side) {
  // r15 reports whether a flip happened on this call, not the flag's new state. The displaced
  // instruction is skipped in both cases.
  SetReg(kR15, UpdateSideToggle(side) != 0 ? 8 : 0);
  return Skip(index);
}

}  // namespace

uint8_t ReadPlayerObjectByte(int32_t side) {
  return ObjectType(side == 0 ? kFirstPlayerObjectWord : kSecondPlayerObjectWord);
}

uint8_t ReadSideGameByte(uint32_t side) {
  return static_cast<uint8_t>(ReadEmulatedByte(Reg(kG13) + (side == 0 ? kSideZeroGameByte : kSideOneGameByte)));
}

uint32_t IsOtherSideTypeExcluded(uint32_t side) {
  const uint32_t other = side ^ 1;
  // The other side's type matters only while both game bytes are equal. With both at 4 and the
  // other type 29, which is 3 + 26, the result is 1; with 4 and 5 it is 0.
  if (ReadSideGameByte(side) != ReadSideGameByte(other)) return 0;
  return IsType3Or11(ObjectType(other == 0 ? kFirstPlayerObjectWord : kSecondPlayerObjectWord)) ? 1 : 0;
}

uint32_t UpdateSideToggle(uint32_t side) {
  uint8_t& flag = SideToggleFlags()[side & 1];
  const uint32_t w = ReadEmulatedWord(kToggleWordAddress);
  // A game byte of 8 or more has no table entry, so it never lets the side toggle.
  if ((w >> (4 + (side & 1)) & 1) != 0 && IsOtherSideTypeExcluded(side) == 0 &&
      LookUpModeTableByte(ReadSideGameByte(side)) != 0) {
    flag = flag == 0 ? 1 : 0;
    return 1;
  }
  // Bits 14 and 15 clear side 0's flag, bits 22 and 23 side 1's. A successful flip has already
  // returned, so it takes precedence over a clear bit in the same word.
  const uint32_t clear_mask = (side & 1) == 0 ? 0xC000u : 0xC00000u;
  if ((w & clear_mask) != 0) flag = 0;
  return 0;
}

int32_t HookClearG1G2OnType15(uint32_t index) {
  if (IsType15(TypeAt(Reg(kG7)))) {
    SetReg(kG1, 0);
    SetReg(kG2, 0);
  }
  return Run(index);
}

int32_t HookSetR14BelowEight(uint32_t index) {
  // Values 0 to 7 set r14 to 1; from 8 on it keeps its value.
  if (ReadEmulatedByte(kEventIndexAddress) < 8) SetReg(kR14, 1);
  return Run(index);
}

int32_t HookWriteTypeUnlessP2Has(uint32_t index) { return WriteTypeUnless(index, kSecondPlayerObjectWord); }
int32_t HookWriteTypeUnlessP1Has(uint32_t index) { return WriteTypeUnless(index, kFirstPlayerObjectWord); }

int32_t HookSelectR15FromRomTable(uint32_t index) {
  const uint32_t i = ReadEmulatedByte(Reg(kG7) + kRomIndexOffset);
  uint8_t t = 0;
  // The table lies outside the work RAM, where ReadEmulatedByte gives 0, so this read goes through
  // the bus.
  BusRead8(&t, kRomTableAddress + i);
  // An entry of 8 skips the instruction with r15 = 1, while 7 runs it with r15 = 9 already in
  // place.
  if (t > 7) {
    SetReg(kR15, 1);
    return Skip(index);
  }
  SetReg(kR15, 9);
  return Run(index);
}

int32_t HookSideZeroToggle(uint32_t index) { return SideToggle(index, 0); }
int32_t HookSideOneToggle(uint32_t index) { return SideToggle(index, 1); }

int32_t HookClearR3Bit4ForP1Type(uint32_t index) { return ClearR3Bit4For(index, kFirstPlayerObjectWord); }
int32_t HookClearR3Bit4ForP2Type(uint32_t index) { return ClearR3Bit4For(index, kSecondPlayerObjectWord); }

}  // namespace title::board
