// The page-24 window: the tile table (i960 order, change flag), the colour block of the
// geometry RAM (big-endian 16-bit units, compared before they are stored), the ramp window
// with its ramp-level and side-entry updates, and the descriptor's flag port.
#include <utility>

#include "rex/base/clamped_bytes.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display.h"

namespace title::board {
namespace {

constexpr uint32_t kTileTableStart = 0x1800000;
constexpr uint32_t kColourStart = 0x1802000;
constexpr uint32_t kColourEnd = 0x1804000;
constexpr uint32_t kRampStart = 0x1810000;
constexpr uint32_t kRampEnd = 0x181C000;
constexpr uint32_t kFlagPort = 0x181C000;

// Ramp tables A, B and C inside the colour block.
constexpr uint32_t kRampTableOffset[3] = {0x800, 0x1000, 0x1800};

enum class Window { kTiles, kColours, kRamps, kFlagPort, kNone };

Window WindowOf(uint32_t a) {
  if (a >= kTileTableStart && a < kColourStart) return Window::kTiles;
  if (a >= kColourStart && a < kColourEnd) return Window::kColours;
  if (a >= kRampStart && a < kRampEnd) return Window::kRamps;
  if (a == kFlagPort) return Window::kFlagPort;
  return Window::kNone;
}

rex::ByteView Live() { return std::as_const(BoardDisplayState()).Bytes(); }
// The live bytes [offset, offset + n) for a write (marked for the next frame-end copy).
rex::MutableByteView LiveSpan(size_t offset, size_t n) { return BoardDisplayState().Span(offset, n); }
size_t TileOffset(uint32_t a) { return DisplayDeviceState::kTileTableOffset + (a - kTileTableStart); }
size_t RampOffset(uint32_t a) { return DisplayDeviceState::kRampWindowRamOffset + (a - kRampStart); }
// The colour unit's offset in the geometry RAM (bit 0 of the address dropped).
size_t ColourOffset(uint32_t a) { return kColourBlockOffset + ((a - kColourStart) & ~1u); }

void ReadColourBlockUnits(uint32_t a, uint32_t* dst, unsigned words) {
  const rex::ByteView geometry = GetGeometryRam();
  const size_t k = ColourOffset(a);
  for (unsigned i = 0; i < words; ++i) dst[i] = rex::LoadBeClamped(geometry, k + 4 * i, 4);
}

// The units in source order, each stored when it differs; coloursChanged when any was.
void WriteColourBlockUnits(uint32_t a, const uint16_t* units, unsigned count) {
  const rex::MutableByteView geometry = GetGeometryRam();
  const size_t k = ColourOffset(a);
  bool changed = false;
  for (unsigned j = 0; j < count; ++j) {
    const uint32_t before = rex::LoadBeClamped(geometry, k + 2 * j, 2);
    if (before == units[j]) continue;
    rex::StoreBeClamped(geometry, k + 2 * j, 2, units[j]);
    changed |= rex::LoadBeClamped(geometry, k + 2 * j, 2) != before;
  }
  if (changed) SetGeometryByte(kColoursChangedOffset, 1);
}

// A tile-table store; tablesChanged when a stored byte differed.
void StoreTiles(uint32_t a, size_t extra, unsigned bytes, uint32_t value) {
  const size_t k = TileOffset(a) + extra;
  const uint32_t before = rex::LoadLeClamped(Live(), k, bytes);
  rex::StoreLeClamped(LiveSpan(k, bytes), 0, bytes, value);
  if (rex::LoadLeClamped(Live(), k, bytes) != before) BoardDisplayState().SetByte(DisplayDeviceState::kTablesChangedOffset, 1);
}

// The ramp and side updates after the plain store of a write of `width` bytes.
void UpdateRamps(uint32_t a, const uint16_t* units, uint32_t width) {
  const uint32_t o = a - kRampStart;
  if (o & 0x100) return;
  if ((o & 0x80) == 0) {
    WriteRampWindow(a, units, width);
    return;
  }
  // Side entries: the low byte of each unit, always stored, no flag; they end with entry 95.
  const uint32_t bank = o >> 14;
  const uint32_t first = bank * 32 + ((o & 0x3FFF) >> 9);
  for (uint32_t j = 0; j < width / 2; ++j) {
    const uint32_t entry = first + j;
    if (entry >= DisplayDeviceState::kRampSideTableSize) break;
    BoardDisplayState().SetByte(DisplayDeviceState::kRampSideTableOffset + entry, static_cast<uint8_t>(units[j]));
  }
}

// The 16-bit units of an access's words in source order: each word's upper half first.
template <unsigned N>
std::array<uint16_t, 2 * N> UnitsOf(const uint32_t* src) {
  std::array<uint16_t, 2 * N> units{};
  for (unsigned i = 0; i < N; ++i) {
    units[2 * i] = static_cast<uint16_t>(src[i] >> 16);
    units[2 * i + 1] = static_cast<uint16_t>(src[i]);
  }
  return units;
}

template <unsigned N>
void ReadWords(uint32_t* dst, uint32_t a) {
  switch (WindowOf(a)) {
    case Window::kTiles:
      for (unsigned i = 0; i < N; ++i) dst[i] = rex::LoadLeClamped(Live(), TileOffset(a) + 4 * i, 4);
      break;
    case Window::kColours: ReadColourBlockUnits(a, dst, N); break;
    case Window::kRamps:
      for (unsigned i = 0; i < N; ++i) dst[i] = rex::LoadLeClamped(Live(), RampOffset(a) + 4 * i, 4);
      break;
    default: break;
  }
}

template <unsigned N>
void WriteWords(uint32_t a, const uint32_t* src) {
  const auto units = UnitsOf<N>(src);
  switch (WindowOf(a)) {
    case Window::kTiles:
      for (unsigned i = 0; i < N; ++i) StoreTiles(a, 4 * i, 4, src[i]);
      break;
    case Window::kColours: WriteColourBlockUnits(a, units.data(), 2 * N); break;
    case Window::kRamps:
      for (unsigned i = 0; i < N; ++i) rex::StoreLeClamped(LiveSpan(RampOffset(a) + 4 * i, 4), 0, 4, src[i]);
      UpdateRamps(a, units.data(), 4 * N);
      break;
    default: break;  // the flag port takes only 8- and 16-bit writes
  }
}

}  // namespace

void WriteRampUnits(uint32_t table_offset, uint32_t o, const uint16_t* units, uint32_t width) {
  if (o & 0x100) return;
  const rex::MutableByteView colours = GetColourBlock();
  uint32_t i = (o >> 9) * 64 + ((o >> 1) & 0x3F);
  bool changed = false;
  for (uint32_t j = 0; j < (width + 1) / 2; ++j, ++i) {
    const size_t at = size_t{table_offset} + i;
    if (at >= kColourBlockSize) break;  // the levels end with the colour block
    const uint8_t level = static_cast<uint8_t>(units[j]);
    if (colours.U8(at) != level) {
      colours.SetU8(at, level);
      changed = true;
    }
  }
  if (changed) SetGeometryByte(kColoursChangedOffset, 1);
}

void WriteRampWindow(uint32_t a, const uint16_t* units, uint32_t width) {
  if (a < kRampStart || a >= kRampEnd) return;
  const uint32_t o = a - kRampStart;
  WriteRampUnits(kRampTableOffset[o >> 14], o & 0x3FFF, units, width);
}

void ReadTileWindow8(uint8_t* dst, uint32_t a) {
  switch (WindowOf(a)) {
    case Window::kTiles: *dst = Live().U8(TileOffset(a)); break;
    case Window::kRamps: *dst = Live().U8(RampOffset(a)); break;
    default: break;  // an 8-bit read of the colour block does nothing
  }
}

void ReadTileWindow16(uint16_t* dst, uint32_t a) {
  switch (WindowOf(a)) {
    case Window::kTiles: *dst = static_cast<uint16_t>(rex::LoadLeClamped(Live(), TileOffset(a), 2)); break;
    case Window::kColours: *dst = static_cast<uint16_t>(rex::LoadBeClamped(GetGeometryRam(), ColourOffset(a), 2)); break;
    case Window::kRamps: *dst = static_cast<uint16_t>(rex::LoadLeClamped(Live(), RampOffset(a), 2)); break;
    default: break;
  }
}

void ReadTileWindow32(uint32_t* dst, uint32_t a) { ReadWords<1>(dst, a); }
void ReadTileWindow64(uint32_t* dst, uint32_t a) { ReadWords<2>(dst, a); }
void ReadTileWindow96(uint32_t* dst, uint32_t a) { ReadWords<3>(dst, a); }
void ReadTileWindow128(uint32_t* dst, uint32_t a) { ReadWords<4>(dst, a); }

void WriteTileWindow8(uint32_t a, const uint8_t* src) {
  switch (WindowOf(a)) {
    case Window::kTiles: StoreTiles(a, 0, 1, *src); break;
    // The plain store only: a byte carries no whole unit for the ramp levels or side entries.
    case Window::kRamps: LiveSpan(RampOffset(a), 1).SetU8(0, *src); break;
    case Window::kFlagPort: *GetDescriptorFlagByte() = *src; break;
    default: break;  // an 8-bit write of the colour block does nothing
  }
}

void WriteTileWindow16(uint32_t a, const uint32_t* src) {
  const uint16_t unit = static_cast<uint16_t>(*src);
  switch (WindowOf(a)) {
    case Window::kTiles: StoreTiles(a, 0, 2, unit); break;
    case Window::kColours: WriteColourBlockUnits(a, &unit, 1); break;
    case Window::kRamps:
      rex::StoreLeClamped(LiveSpan(RampOffset(a), 2), 0, 2, unit);
      UpdateRamps(a, &unit, 2);
      break;
    case Window::kFlagPort: *GetDescriptorFlagByte() = static_cast<uint8_t>(unit >> 8); break;
    default: break;
  }
}

void WriteTileWindow32(uint32_t a, const uint32_t* src) { WriteWords<1>(a, src); }
void WriteTileWindow64(uint32_t a, const uint32_t* src) { WriteWords<2>(a, src); }
void WriteTileWindow96(uint32_t a, const uint32_t* src) { WriteWords<3>(a, src); }
void WriteTileWindow128(uint32_t a, const uint32_t* src) { WriteWords<4>(a, src); }

}  // namespace title::board
