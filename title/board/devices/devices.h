// The board's device windows: the I/O controller (0x1C00000-0x1D03FFF, pages 28 and 29), the
// banked RAM (0x1A10000-0x1A14002, pages 26 and 27), and the geometry and texture RAM of
// page 49 (status word 0x10000000, texture windows 0x11000000-0x113FFFFF, parameter window
// 0x11400000-0x115FFFFF), with the board's status block. What other areas call is in
// title/board/board.h; this header is for the board's own libraries.
//
// Storage holds exactly the bytes the arcade program sees, reached through bounds-checked
// views: the I/O RAM and backup RAM and the banked RAM in i960 (little-endian) order, the
// geometry RAM as one big-endian image. Every storage ends for good: bytes of an access that
// run past it read 0 and are not written. The named continuations are kept: the I/O RAM runs
// on into the backup RAM, bank 0 into bank 1 and bank 1 into the bank registers.
//
// GeometryRam image (offsets from its first byte; the coprocessor port window at 0x900000
// shows its first 512 KB):
//   0x000000  listMemory               128 KB   list words, most significant byte first
//   0x020000  textureChangeCounters    8192 x u32 (big-endian)
//   0x028000  listRegisters            64 bytes
//               +0 listBase  +4 listAppendOffset  +8 listSize (u32 each)
//               +0xC textureChanged  +0xD coloursChanged  +0xE parametersChanged (u8 each)
//   0x028040  colourBlock              8 KB
//   0x02A040  parameterBlock           32 KB
//   0x032040  textureRam               2 planes x 1 MB, column by column (column c, row r
//                                      of a plane at c * 1024 + r)
//   0x232040  descriptor               64 bytes: size, list reference, extra word, fourth and
//                                      fifth word (u32 each), flag byte at +20
//   0x232080  geometryStatus           u32
//   0x232084  listPorts                listGate, listExtra, listResult0, listResult1 (u32)
//   0x232094  sideWindow               268 bytes
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "rex/base/byte_order.h"
#include "title/board/board.h"
#include "title/board/board_values.h"

namespace title::board {

// --- I/O controller -------------------------------------------------------------------------------

inline constexpr uint32_t kIoRamSize = 128;
inline constexpr uint32_t kBackupRamSize = 0x4000;

struct IoControllerState {
  std::array<uint8_t, 8> analogChannels;
  uint8_t inputBankSelect;  // bit 0: which bank register 2 shows
  uint8_t inputBank0;       // active low: bit 4 side 0 input 2, bit 5 side 1 input 2, bits 6/7 side 0 inputs 18/19
  uint8_t inputBank1;
  uint8_t side0Port;  // active low
  uint8_t side1Port;
  uint8_t outputFeedA;  // to side 1's output flags 12-19 while bit 4 of controlLatch is 0
  uint8_t outputFeedB;  // to side 0's output flags 2-9
  uint8_t controlLatch;
  uint8_t channelIndex;
  // ioRam (128 bytes) and then backupRam (16 KB), i960 order.
  std::array<uint8_t, kIoRamSize + kBackupRamSize> memory;
};

IoControllerState& BoardIoController();
// Every field to its reset value: registers, the I/O RAM and the backup RAM.
void ResetIoPorts();
// The 16 KB backup RAM.
rex::MutableByteView GetBackupRamBase();
rex::MutableByteView GetIoRam();
// Before every board frame: the two units' held inputs and side 0's channels into the ports,
// the output feeds back into the units' flags. In play mode 2 without the match's go-ahead
// both sides read as a blank unit.
void UpdateBoardInputPorts();
// The register byte a read of the I/O register at the address gives (register 30 advances the
// channel multiplexer).
// For a reader of one I/O register by its address; none in the title reads them so.
uint8_t DecodeIoWindowAddress(uint32_t address);

void ReadIoWindow8(uint8_t* dst, uint32_t a);
void ReadIoWindow16(uint16_t* dst, uint32_t a);
void ReadIoWindow32(uint32_t* dst, uint32_t a);
void ReadIoWindow64(uint32_t* dst, uint32_t a);
void ReadIoWindow96(uint32_t* dst, uint32_t a);
void ReadIoWindow128(uint32_t* dst, uint32_t a);
void WriteIoWindow8(uint32_t a, const uint8_t* src);
void WriteIoWindow16(uint32_t a, const uint32_t* src);
void WriteIoWindow32(uint32_t a, const uint32_t* src);
void WriteIoWindow64(uint32_t a, const uint32_t* src);
void WriteIoWindow96(uint32_t a, const uint32_t* src);
void WriteIoWindow128(uint32_t a, const uint32_t* src);

// --- banked RAM -------------------------------------------------------------------------------------

inline constexpr uint32_t kBankSize = 0x4000;
// bankStorage (two banks), bankRegister0, bankSelect, two unused bytes, bankReserved.
inline constexpr uint32_t kBankRegister0Offset = 2 * kBankSize;
inline constexpr uint32_t kBankSelectOffset = kBankRegister0Offset + 1;
inline constexpr uint32_t kBankReservedOffset = kBankRegister0Offset + 4;
inline constexpr uint32_t kBankedRamSize = kBankReservedOffset + 4;

struct BankedRam {
  std::array<uint8_t, kBankedRamSize> bytes;
};

BankedRam& BoardBankedRam();
// The RAM cleared, bankRegister0 0xFE, bankSelect 0x7E (bank 0), bankReserved 0.
void ResetSoundBoardLink();

void ReadBankedRam8(uint8_t* dst, uint32_t a);
void ReadBankedRam16(uint16_t* dst, uint32_t a);
void ReadBankedRam32(uint32_t* dst, uint32_t a);
void ReadBankedRam64(uint32_t* dst, uint32_t a);
void ReadBankedRam96(uint32_t* dst, uint32_t a);
void ReadBankedRam128(uint32_t* dst, uint32_t a);
void WriteBankedRam8(uint32_t a, const uint8_t* src);
void WriteBankedRam16(uint32_t a, const uint32_t* src);
void WriteBankedRam32(uint32_t a, const uint32_t* src);
void WriteBankedRam64(uint32_t a, const uint32_t* src);
void WriteBankedRam96(uint32_t a, const uint32_t* src);
void WriteBankedRam128(uint32_t a, const uint32_t* src);

// --- geometry and texture RAM ------------------------------------------------------------------

inline constexpr uint32_t kListMemoryOffset = 0x000000;
inline constexpr uint32_t kListMemorySize = 0x20000;
inline constexpr uint32_t kChangeCountersOffset = 0x020000;
inline constexpr uint32_t kChangeCounterCount = 8192;
inline constexpr uint32_t kListRegistersOffset = 0x028000;
inline constexpr uint32_t kListBaseOffset = kListRegistersOffset + 0x0;
inline constexpr uint32_t kListAppendOffsetOffset = kListRegistersOffset + 0x4;
inline constexpr uint32_t kListSizeOffset = kListRegistersOffset + 0x8;
inline constexpr uint32_t kTextureChangedOffset = kListRegistersOffset + 0xC;
inline constexpr uint32_t kColoursChangedOffset = kListRegistersOffset + 0xD;
inline constexpr uint32_t kParametersChangedOffset = kListRegistersOffset + 0xE;
inline constexpr uint32_t kColourBlockOffset = 0x028040;
inline constexpr uint32_t kColourBlockSize = 0x2000;
inline constexpr uint32_t kParameterBlockOffset = 0x02A040;
inline constexpr uint32_t kParameterBlockSize = 0x8000;
inline constexpr uint32_t kTextureRamOffset = 0x032040;
inline constexpr uint32_t kTexturePlaneSize = 0x100000;
inline constexpr uint32_t kTextureRamSize = 2 * kTexturePlaneSize;
inline constexpr uint32_t kDescriptorOffset = kTextureRamOffset + kTextureRamSize;  // 64-byte aligned
inline constexpr uint32_t kDescriptorSize = 64;
inline constexpr uint32_t kDescriptorFlagOffset = kDescriptorOffset + 20;
inline constexpr uint32_t kGeometryStatusOffset = kDescriptorOffset + kDescriptorSize;
inline constexpr uint32_t kListPortsOffset = kGeometryStatusOffset + 4;
inline constexpr uint32_t kSideWindowOffset = kListPortsOffset + 16;
inline constexpr uint32_t kSideWindowSize = 268;
inline constexpr uint32_t kGeometryRamSize = kSideWindowOffset + kSideWindowSize;

struct alignas(64) GeometryRam {
  std::array<uint8_t, kGeometryRamSize> bytes;
};
static_assert(kDescriptorOffset % 64 == 0 && kColourBlockOffset % 64 == 0 && kTextureRamOffset % 64 == 0);

// The whole image and its parts.
rex::MutableByteView GetGeometryRam();
// The list memory (128 KB), which is also the coprocessor's shared RAM.
rex::MutableByteView GetListMemory();
rex::MutableByteView GetColourBlock();
rex::MutableByteView GetParameterBlock();
rex::MutableByteView GetTextureRam();
rex::MutableByteView GetDisplayListDescriptor();
rex::MutableByteView GetListPorts();
rex::MutableByteView GetSideWindow();

inline uint8_t GeometryByte(uint32_t offset) { return GetGeometryRam().U8(offset); }
inline void SetGeometryByte(uint32_t offset, uint8_t value) { GetGeometryRam().SetU8(offset, value); }
inline uint32_t GeometryWord(uint32_t offset) { return GetGeometryRam().Be32(offset); }
inline void SetGeometryWord(uint32_t offset, uint32_t value) { GetGeometryRam().SetBe32(offset, value); }

// The list size, the three change flags, the descriptor's flag byte and the parameter ramp rows
// to their reset values; nothing else.
void ResetGeometryRam();
// All 8192 change counters to 0 (at board start-up only).
void ClearTextureChangeCounters();
// The mip level of a texel with y = 2 x row and x = column.
uint32_t MipLevelOf(uint32_t y, uint32_t x);
// The 16-bit group of four texels at window offset `off` of the bank.
void ReadTexelHalfword(uint32_t bank, uint32_t off, uint16_t* dst);
// Stores the group; an odd offset stores nothing.
void StoreTexelHalfword(uint32_t bank, uint32_t off, uint16_t value);
// One texel write of the window: the group stored (the lower 16 bits for width 4), then
// textureChanged set and the block's change counter counted, whatever the offset's parity.
void DecodeHighWindowAddress(uint32_t bank, uint32_t off, uint32_t value, uint32_t width);
// Eight texel writes of a 128-bit store: each source word's lower half at the lower offset.
void WriteTexelRun(uint32_t bank, uint32_t off, const uint32_t* src);
// The index of the change counter a texel write at the offset counts in.
uint32_t TextureCounterIndex(uint32_t bank, uint32_t off);

void ReadGeometryStatus8(uint8_t* dst, uint32_t a);
void ReadHighWindow16(uint16_t* dst, uint32_t a);
void ReadGeometryStatus32(uint32_t* dst, uint32_t a);
void ReadGeometryStatus64(uint32_t* dst, uint32_t a);
void ReadGeometryStatus96(uint32_t* dst, uint32_t a);
void ReadGeometryStatus128(uint32_t* dst, uint32_t a);
void WriteHighWindow16(uint32_t a, const uint32_t* src);
void WriteHighWindow32(uint32_t a, const uint32_t* src);
void WriteHighWindow64(uint32_t a, const uint32_t* src);
void WriteHighWindow96(uint32_t a, const uint32_t* src);
void WriteHighWindow128(uint32_t a, const uint32_t* src);

// --- status block --------------------------------------------------------------------------------------

struct BoardStatusBlock {
  std::array<uint8_t, 256> area;
  uint32_t statusReturnIp;
  uint32_t statusMode;
  uint32_t configWord;          // the word 16 bytes into the configuration record
  const uint8_t* configRecord;  // the board's configuration record
  uint32_t reservedWord;
  uint8_t flagA;
  uint8_t flagB;
  uint32_t lastWord;
  uint8_t statusToggle;  // not reset
};

BoardStatusBlock& BoardStatus();
// When a board run is prepared: the area cleared, return IP 0, mode 2, the configuration
// words, flag A 0, flag B 1, last word 0; the toggle is kept.
void ResetStatusBlock();

// --- installation -------------------------------------------------------------------------------------

// Installs the handlers of pages 26-29 and 49 (after ResetMemoryPageTable).
void InstallDeviceWindows();

}  // namespace title::board
