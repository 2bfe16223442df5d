// The page-16 window: display RAM (i960 order and big-endian), the layer registers, the two
// line tables and the pattern RAM of the snapshot, and the mirror of the live state that reads
// big-endian and writes i960 order. Pattern writes convert each 16-bit unit to pattern form.
#include <utility>

#include "rex/base/clamped_bytes.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display.h"

namespace title::board {
namespace {

enum class Order { kLe, kBe, kMirror, kPattern };

struct Target {
  rex::ByteView record;  // the whole record; the access starts at `offset`
  size_t offset;
  Order order;
  bool live;             // the live state (else the snapshot)
};

// The storage of an access by its start address; false for the gaps of the page.
bool Decode(uint32_t a, Target* t) {
  const rex::ByteView live = std::as_const(BoardDisplayState()).Bytes();
  const rex::ByteView snap = std::as_const(GetDisplaySnapshot()).Bytes();
  // The pattern RAM first: uploads of patterns are the busiest use of the page.
  if (a >= 0x1080000 && a < 0x1100000) {
    *t = {snap, DisplaySnapshot::kPatternRamOffset + (a - 0x1080000u), Order::kPattern, false};
  } else if (a >= 0x1000000 && a < 0x1008000) {
    *t = {live, a - 0x1000000u, Order::kLe, true};
  } else if (a >= 0x1008000 && a < 0x1009000) {
    *t = {live, a - 0x1000000u, Order::kBe, true};
  } else if (a >= 0x100A000 && a < 0x100A010) {
    *t = {live, DisplayDeviceState::kLayerRegistersOffset + (a - 0x100A000u), Order::kBe, true};
  } else if (a >= 0x100C000 && a < 0x100CC00) {
    *t = {snap, DisplaySnapshot::kLineTableAOffset + (a - 0x100C000u), Order::kBe, false};
  } else if (a >= 0x100D000 && a < 0x100DC00) {
    *t = {snap, DisplaySnapshot::kLineTableBOffset + (a - 0x100D000u), Order::kBe, false};
  } else if (a >= 0x1010000 && a < 0x1020000) {
    *t = {live, a - 0x1010000u, Order::kMirror, true};
  } else {
    return false;
  }
  return true;
}

// The bytes [offset, offset + n) of the target's record for a write, cut at the record's end.
// A write into the live state marks them for the next frame-end copy.
rex::MutableByteView Writable(const Target& t, size_t offset, size_t n) {
  return t.live ? BoardDisplayState().Span(offset, n) : GetDisplaySnapshot().Bytes().Sub(offset, n);
}

// Reads: i960 order where the window says so, big-endian everywhere else.
uint32_t Load(const Target& t, size_t offset, unsigned bytes) {
  return t.order == Order::kLe ? rex::LoadLeClamped(t.record, offset, bytes) : rex::LoadBeClamped(t.record, offset, bytes);
}

void MarkPatterns() { BoardDisplayState().SetByte(DisplayDeviceState::kPatternsPendingOffset, 1); }

// Stores a value of 2 or 4 bytes by the window's order; pattern writes take each 16-bit unit
// with its lower i960 address first.
void Store(const Target& t, size_t offset, unsigned bytes, uint32_t value) {
  const rex::MutableByteView to = Writable(t, offset, bytes);
  switch (t.order) {
    case Order::kLe:
    case Order::kMirror: rex::StoreLeClamped(to, 0, bytes, value); break;
    case Order::kBe: rex::StoreBeClamped(to, 0, bytes, value); break;
    case Order::kPattern:
      if (bytes == 4 && to.Has(0, 4)) {
        rex::StoreBe16(to.data(), PatternForm(static_cast<uint16_t>(value)));
        rex::StoreBe16(to.data() + 2, PatternForm(static_cast<uint16_t>(value >> 16)));
      } else {
        rex::StoreBeClamped(to, 0, 2, PatternForm(static_cast<uint16_t>(value)));
        if (bytes == 4) rex::StoreBeClamped(to, 2, 2, PatternForm(static_cast<uint16_t>(value >> 16)));
      }
      MarkPatterns();
      break;
  }
}

template <unsigned N>
void ReadWords(uint32_t* dst, uint32_t a) {
  Target t;
  if (!Decode(a, &t)) return;
  for (unsigned i = 0; i < N; ++i) dst[i] = Load(t, t.offset + 4 * i, 4);
}

template <unsigned N>
void WriteWords(uint32_t a, const uint32_t* src) {
  Target t;
  if (!Decode(a, &t)) return;
  for (unsigned i = 0; i < N; ++i) Store(t, t.offset + 4 * i, 4, src[i]);
}

}  // namespace

uint16_t PatternForm(uint16_t v) {
  // P Q R S from the top become the bytes (Q << 4 | P) and (S << 4 | R).
  const uint32_t first = ((v >> 4) & 0xF0u) | ((v >> 12) & 0x0Fu);
  const uint32_t second = ((v << 4) & 0xF0u) | ((v >> 4) & 0x0Fu);
  return static_cast<uint16_t>((first << 8) | second);
}

void ReadDisplayWindow8(uint8_t* dst, uint32_t a) {
  Target t;
  if (Decode(a, &t)) *dst = t.record.U8(t.offset);
}

void ReadDisplayWindow16(uint16_t* dst, uint32_t a) {
  Target t;
  if (Decode(a, &t)) *dst = static_cast<uint16_t>(Load(t, t.offset, 2));
}

void ReadDisplayWindow32(uint32_t* dst, uint32_t a) { ReadWords<1>(dst, a); }
void ReadDisplayWindow64(uint32_t* dst, uint32_t a) { ReadWords<2>(dst, a); }
void ReadDisplayWindow96(uint32_t* dst, uint32_t a) { ReadWords<3>(dst, a); }
void ReadDisplayWindow128(uint32_t* dst, uint32_t a) { ReadWords<4>(dst, a); }

void WriteDisplayWindow8(uint32_t a, const uint8_t* src) {
  Target t;
  if (!Decode(a, &t)) return;
  // A byte is stored as it is in every window, the pattern RAM included.
  Writable(t, t.offset, 1).SetU8(0, *src);
  if (t.order == Order::kPattern) MarkPatterns();
}

void WriteDisplayWindow16(uint32_t a, const uint32_t* src) {
  Target t;
  if (Decode(a, &t)) Store(t, t.offset, 2, *src & 0xFFFF);
}

void WriteDisplayWindow32(uint32_t a, const uint32_t* src) { WriteWords<1>(a, src); }

void ConvertDisplayRamWordA(uint32_t a, const uint32_t* src) { WriteWords<2>(a, src); }
void ConvertDisplayRamWordB(uint32_t a, const uint32_t* src) { WriteWords<3>(a, src); }
void ConvertDisplayRamWordC(uint32_t a, const uint32_t* src) { WriteWords<4>(a, src); }

void WriteDisplayWindow64(uint32_t a, const uint32_t* src) { WriteWords<2>(a, src); }
void WriteDisplayWindow96(uint32_t a, const uint32_t* src) { WriteWords<3>(a, src); }
void WriteDisplayWindow128(uint32_t a, const uint32_t* src) { WriteWords<4>(a, src); }

void InstallDisplayWindows() {
  const BusPage display{&ReadDisplayWindow8, &WriteDisplayWindow8, &ReadDisplayWindow16, &WriteDisplayWindow16,
                        &ReadDisplayWindow32, &WriteDisplayWindow32, &ReadDisplayWindow64, &WriteDisplayWindow64,
                        &ReadDisplayWindow96, &WriteDisplayWindow96, &ReadDisplayWindow128, &WriteDisplayWindow128};
  const BusPage tiles{&ReadTileWindow8, &WriteTileWindow8, &ReadTileWindow16, &WriteTileWindow16,
                      &ReadTileWindow32, &WriteTileWindow32, &ReadTileWindow64, &WriteTileWindow64,
                      &ReadTileWindow96, &WriteTileWindow96, &ReadTileWindow128, &WriteTileWindow128};
  SetBusPage(16, display);
  SetBusPage(24, tiles);
}

void InstallBoardWindows() {
  InstallDeviceWindows();
  InstallDisplayWindows();
}

}  // namespace title::board
