// The board's 2D video state and its windows: page 16 (0x1000000-0x10FFFFF: display RAM, the
// layer registers, two line tables, the pattern RAM and a mirror of the live state) and page 24
// (0x1800000-0x18FFFFF: the tile table, the colour block, the ramp window and the descriptor's
// flag port), the frame-end snapshot and the board's display start-up. What the renderer and
// the display-list processing read (DisplaySnapshot and its readers) is in title/board/board.h;
// this header is for the board's own libraries.
//
// DisplayDeviceState, the live state the CPU writes, as one byte image (its first 64 KB are the
// mirror window 0x1010000-0x101FFFF):
//   0x00000  displayRam       36 KB; 0x0000-0x7FFF i960 order, 0x8000-0x8FFF big-endian
//   0x09000  displayEnable    u8 (0 hides all four layers at the next frame end)
//   0x09002  layerRegisters   R0-R7, u16 big-endian
//   0x09012  tileTable        8 KB, i960 order
//   0x0B012  rampSideTable    3 banks x 32 bytes
//   0x0B072  rampWindowRam    48 KB, i960 order
//   0x17072  patternsPending, patternsChanged, tablesChanged (u8 each), layerHidden (4 x u8)
// An access that runs past its window goes on into the storage that follows in its record and
// stops at the record's end: bytes past it read 0 and are not written.
//
// The frame-end copy takes only what was written since the copy before: the record marks the
// 64-byte blocks of displayRam, the tile table and the ramp side table as they are written (by
// SetByte and Span, which the windows write through). A whole writable view (the non-const
// Bytes) marks every copied block, so a writer that does not name its bytes is copied in full.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "rex/base/byte_order.h"
#include "title/board/board.h"

namespace title::board {

class DisplayDeviceState {
 public:
  static constexpr uint32_t kDisplayRamOffset = 0x00000;
  static constexpr uint32_t kDisplayRamSize = 0x9000;
  static constexpr uint32_t kDisplayEnableOffset = 0x09000;
  static constexpr uint32_t kLayerRegistersOffset = 0x09002;
  static constexpr uint32_t kTileTableOffset = 0x09012;
  static constexpr uint32_t kTileTableSize = 0x2000;
  static constexpr uint32_t kRampSideTableOffset = 0x0B012;
  static constexpr uint32_t kRampSideTableSize = 96;
  static constexpr uint32_t kRampWindowRamOffset = 0x0B072;
  static constexpr uint32_t kRampWindowRamSize = 0xC000;
  static constexpr uint32_t kPatternsPendingOffset = 0x17072;
  static constexpr uint32_t kPatternsChangedOffset = 0x17073;
  static constexpr uint32_t kTablesChangedOffset = 0x17074;
  static constexpr uint32_t kLayerHiddenOffset = 0x17075;
  static constexpr uint32_t kSize = 0x17079;
  // The part the frame end copies (displayRam up to the ramp side table's end), in blocks.
  static constexpr uint32_t kCopiedEnd = kRampSideTableOffset + kRampSideTableSize;
  static constexpr uint32_t kChangeBlockBytes = 64;
  static constexpr uint32_t kChangeBlocks = (kCopiedEnd + kChangeBlockBytes - 1) / kChangeBlockBytes;
  // Block b written: bit b % 64 of word b / 64.
  using ChangedBlocks = std::array<uint64_t, (kChangeBlocks + 63) / 64>;

  rex::ByteView Bytes() const { return {bytes_.data(), kSize}; }
  // The whole record for writing: every copied block counts as written.
  rex::MutableByteView Bytes() {
    changed_.fill(~uint64_t{0});
    return {bytes_.data(), kSize};
  }
  // The bytes [offset, offset + size) for writing, cut at the record's end (empty past it);
  // they count as written.
  rex::MutableByteView Span(size_t offset, size_t size) {
    if (offset >= kSize) return {};
    const size_t n = std::min<size_t>(size, kSize - offset);
    MarkWritten(offset, n);
    return {bytes_.data() + offset, n};
  }
  uint8_t Byte(uint32_t offset) const { return Bytes().U8(offset); }
  void SetByte(uint32_t offset, uint8_t v) {
    if (offset >= kSize) return;
    MarkWritten(offset, 1);
    bytes_[offset] = v;
  }
  uint16_t LayerRegister(uint32_t reg) const { return reg < 8 ? Bytes().Be16(kLayerRegistersOffset + 2 * reg) : 0; }
  uint8_t LayerHidden(uint32_t k) const { return k < 4 ? bytes_[kLayerHiddenOffset + k] : 0; }
  // The blocks written since the last call; the marks start over.
  ChangedBlocks TakeChangedBlocks() {
    const ChangedBlocks taken = changed_;
    changed_.fill(0);
    return taken;
  }

 private:
  void MarkWritten(size_t offset, size_t n) {
    if (offset >= kCopiedEnd || n == 0) return;
    const size_t last = std::min<size_t>(offset + n, kCopiedEnd) - 1;
    for (size_t b = offset / kChangeBlockBytes; b <= last / kChangeBlockBytes; ++b) changed_[b / 64] |= uint64_t{1} << (b % 64);
  }

  std::array<uint8_t, kSize> bytes_;
  ChangedBlocks changed_;
};

DisplayDeviceState& BoardDisplayState();
DisplaySnapshot& GetDisplaySnapshot();

// Board start-up: the tile renderer's buffer from heap kind 6 at the size the renderer gives,
// both records zeroed, displayEnable 1.
void InitBoardDevices();
// The display-list system, the geometry RAM's reset values and the change counters zeroed.
void InitDisplayTables();
// The first 4096 16-bit entries of displayRamCopy and then of displayRam, big-endian.
void ClearColourTables(uint16_t value);
// In the frame's draw: the change flags to the tile renderer, then cleared.
void FlushDisplayTableChanges();
// The frame-end hand-over: the register-set ring, the copies, the layer hiding and the pattern
// latch.
void SnapshotDisplayState();
void ProcessDisplaySnapshot();
// Per layer k: above 0 shows it (layerHidden[k] = 0), below 0 hides it, 0 leaves it.
void SetDisplayControlFlags(int32_t layer0, int32_t layer1, int32_t layer2, int32_t layer3);
// The descriptor's flag byte in the geometry RAM.
uint8_t* GetDescriptorFlagByte();

// The page-16 handlers.
void ReadDisplayWindow8(uint8_t* dst, uint32_t a);
void ReadDisplayWindow16(uint16_t* dst, uint32_t a);
void ReadDisplayWindow32(uint32_t* dst, uint32_t a);
void ReadDisplayWindow64(uint32_t* dst, uint32_t a);
void ReadDisplayWindow96(uint32_t* dst, uint32_t a);
void ReadDisplayWindow128(uint32_t* dst, uint32_t a);
void WriteDisplayWindow8(uint32_t a, const uint8_t* src);
void WriteDisplayWindow16(uint32_t a, const uint32_t* src);
void WriteDisplayWindow32(uint32_t a, const uint32_t* src);
void WriteDisplayWindow64(uint32_t a, const uint32_t* src);
void WriteDisplayWindow96(uint32_t a, const uint32_t* src);
void WriteDisplayWindow128(uint32_t a, const uint32_t* src);
// Two, three or four 32-bit values into the pattern RAM in pattern form (each value's lower
// 16-bit unit at the lower offset).
// For a writer that stores wide words in pattern form; the window's 64- to 128-bit writes
// store through WriteDisplayWindow64 to 128, so nothing calls them.
void ConvertDisplayRamWordA(uint32_t a, const uint32_t* src);
void ConvertDisplayRamWordB(uint32_t a, const uint32_t* src);
void ConvertDisplayRamWordC(uint32_t a, const uint32_t* src);
// The pattern form of a 16-bit value: the bytes (Q << 4 | P), (S << 4 | R) as one big-endian
// 16-bit number.
uint16_t PatternForm(uint16_t value);

// The page-24 handlers.
void ReadTileWindow8(uint8_t* dst, uint32_t a);
void ReadTileWindow16(uint16_t* dst, uint32_t a);
void ReadTileWindow32(uint32_t* dst, uint32_t a);
void ReadTileWindow64(uint32_t* dst, uint32_t a);
void ReadTileWindow96(uint32_t* dst, uint32_t a);
void ReadTileWindow128(uint32_t* dst, uint32_t a);
void WriteTileWindow8(uint32_t a, const uint8_t* src);
void WriteTileWindow16(uint32_t a, const uint32_t* src);
void WriteTileWindow32(uint32_t a, const uint32_t* src);
void WriteTileWindow64(uint32_t a, const uint32_t* src);
void WriteTileWindow96(uint32_t a, const uint32_t* src);
void WriteTileWindow128(uint32_t a, const uint32_t* src);
// The ramp levels of a ramp-window write: table A, B or C by the address's bank, then
// WriteRampUnits with the offset in the bank. `units` are the write's 16-bit units in source
// order (for a 32-bit value its upper half first).
void WriteRampWindow(uint32_t a, const uint16_t* units, uint32_t width);
// The low byte of each of the (width + 1) / 2 units into the ramp table from level
// (o >> 9) x 64 + ((o >> 1) AND 0x3F) on, stored when different (then coloursChanged); nothing
// when bit 8 of o is set. The levels end with the colour block.
void WriteRampUnits(uint32_t table_offset, uint32_t o, const uint16_t* units, uint32_t width);

// Installs the handlers of pages 16 and 24.
void InstallDisplayWindows();
// Every board window: the device windows and the display windows.
void InstallBoardWindows();
// Both records to zero (the state at program start).
void ClearDisplayForTest();

}  // namespace title::board
