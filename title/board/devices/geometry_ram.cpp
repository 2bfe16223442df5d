// The geometry RAM shared by the main CPU, the coprocessor and the display-list processing,
// and the page-49 window: the status word, the four texture windows and the parameter window.
#include <algorithm>

#include "rex/base/clamped_bytes.h"
#include "title/board/devices/devices.h"

namespace title::board {
namespace {

constinit GeometryRam g_geometry{};

constexpr uint32_t kStatusAddress = 0x10000000;
constexpr uint32_t kStatusRangeEnd = 0x10200000;
constexpr uint32_t kTextureWindowsStart = 0x11000000;
constexpr uint32_t kTextureWindowsEnd = 0x11400000;
constexpr uint32_t kParameterWindowStart = 0x11400000;
constexpr uint32_t kParameterWindowEnd = 0x11600000;

// The bank a texture-window address shows: 0x111xxxxx and 0x112xxxxx bank 0, 0x110xxxxx and
// 0x113xxxxx bank 1; false outside the four windows.
bool TextureBank(uint32_t a, uint32_t* bank) {
  if (a < kTextureWindowsStart || a >= kTextureWindowsEnd) return false;
  *bank = (a >= 0x11100000 && a < 0x11300000) ? 0 : 1;
  return true;
}

// The plane position of the first byte of a texel group: the column's bytes, row by row.
size_t TexelPosition(uint32_t bank, uint32_t off) {
  const uint32_t col = off & 0x3FF;
  const uint32_t row = off >> 10;
  const uint32_t level = MipLevelOf(2 * row, col);
  const uint32_t plane = (level ^ bank) & 1;
  return size_t{plane} * kTexturePlaneSize + size_t{col} * 1024 + row;
}

void StoreParameterByte(uint32_t a, uint8_t value) {
  const uint32_t p = (a - kParameterWindowStart) >> 1;
  if (p >= kParameterBlockSize) return;
  GetParameterBlock().SetU8(p, value);
  SetGeometryByte(kParametersChangedOffset, 1);
}

uint32_t Status() { return GeometryWord(kGeometryStatusOffset); }

template <unsigned N>
void ReadStatusWords(uint32_t* dst, uint32_t a) {
  for (unsigned i = 0; i < N; ++i)
    if (a + 4 * i == kStatusAddress) dst[i] = Status();
}

// `count` source words as texels from offset `off` of a bank: each word's lower half at the
// lower offset.
void WriteTexelHalves(uint32_t bank, uint32_t off, const uint32_t* src, unsigned count) {
  for (unsigned k = 0; k < count; ++k) {
    DecodeHighWindowAddress(bank, off + 4 * k, src[k] & 0xFFFF, 2);
    DecodeHighWindowAddress(bank, off + 4 * k + 2, src[k] >> 16, 2);
  }
}

// Wide texture writes other than 32 bits.
template <unsigned N>
void WriteTexelWords(uint32_t a, const uint32_t* src) {
  uint32_t bank = 0;
  if (!TextureBank(a, &bank)) return;
  WriteTexelHalves(bank, a & 0xFFFFF, src, N);
}

}  // namespace

rex::MutableByteView GetGeometryRam() { return {g_geometry.bytes.data(), g_geometry.bytes.size()}; }
rex::MutableByteView GetListMemory() { return GetGeometryRam().Sub(kListMemoryOffset, kListMemorySize); }
rex::MutableByteView GetColourBlock() { return GetGeometryRam().Sub(kColourBlockOffset, kColourBlockSize); }
rex::MutableByteView GetParameterBlock() { return GetGeometryRam().Sub(kParameterBlockOffset, kParameterBlockSize); }
rex::MutableByteView GetTextureRam() { return GetGeometryRam().Sub(kTextureRamOffset, kTextureRamSize); }
rex::MutableByteView GetDisplayListDescriptor() { return GetGeometryRam().Sub(kDescriptorOffset, kDescriptorSize); }
rex::MutableByteView GetListPorts() { return GetGeometryRam().Sub(kListPortsOffset, 16); }
rex::MutableByteView GetSideWindow() { return GetGeometryRam().Sub(kSideWindowOffset, kSideWindowSize); }

uint32_t ReadGeometryTable(uint32_t index) {
  return GeometryWord(kChangeCountersOffset + 4 * (index & 0x17FF));
}

void ClearTextureChangeCounters() { GetGeometryRam().Fill(kChangeCountersOffset, 0, 4 * kChangeCounterCount); }

void ResetGeometryRam() {
  SetGeometryWord(kListSizeOffset, 0xFFFFFFFF);
  SetGeometryByte(kColoursChangedOffset, 0);
  SetGeometryByte(kTextureChangedOffset, 0);
  SetGeometryByte(kParametersChangedOffset, 1);
  SetGeometryByte(kDescriptorFlagOffset, 0);
  // The ramp rows at 0x7880-0x7F80 of the parameter block (the row at 0x7800 is left).
  const rex::MutableByteView params = GetParameterBlock();
  for (uint32_t row = 0x7880; row <= 0x7F80; row += 0x80)
    for (uint32_t k = 0; k < 128; ++k) params.SetU8(row + k, static_cast<uint8_t>(std::min<uint32_t>((k + 1) >> 1, 63)));
}

uint32_t MipLevelOf(uint32_t y, uint32_t x) {
  if (y < 0x600) return 0;
  y -= 0x600;
  uint32_t level = 1, s = 0x100, t = 0x200;
  while (t >= 2 && (y & s) != 0 && (x & t) != 0) {
    y -= s;
    s >>= 1;
    x -= t;
    ++level;
    t >>= 1;
    if (s < 2) break;
  }
  return level;
}

void ReadTexelHalfword(uint32_t bank, uint32_t off, uint16_t* dst) {
  const rex::ByteView ram = GetTextureRam();
  const size_t p = TexelPosition(bank, off);
  // The second byte is one column further; at column 1023 of plane 1 it is past the RAM.
  const uint8_t first = ram.U8(p);
  const uint8_t second = ram.U8(p + 1024);
  *dst = static_cast<uint16_t>(((first & 0xF) << 12) | ((second & 0xF) << 8) | ((first >> 4) << 4) | (second >> 4));
}

void StoreTexelHalfword(uint32_t bank, uint32_t off, uint16_t value) {
  if (off & 1) return;
  const size_t p = TexelPosition(bank, off);
  const uint32_t t3 = (value >> 12) & 0xF, t2 = (value >> 8) & 0xF, t1 = (value >> 4) & 0xF, t0 = value & 0xF;
  const uint8_t first = static_cast<uint8_t>((t1 << 4) | t3);
  const uint8_t second = static_cast<uint8_t>((t0 << 4) | t2);
  if (p + 1024 < kTextureRamSize) {
    uint8_t* texels = g_geometry.bytes.data() + kTextureRamOffset;
    texels[p] = first;
    texels[p + 1024] = second;
    return;
  }
  const rex::MutableByteView ram = GetTextureRam();
  ram.SetU8(p, first);
  ram.SetU8(p + 1024, second);
}

uint32_t TextureCounterIndex(uint32_t bank, uint32_t off) {
  uint32_t y = (2 * (off >> 10)) & 0xFFFF;
  uint32_t x = off & 0x3FF;
  if (y >= 1024) {
    x = (x + 1024) & 0xFFFF;
    y = (y - 1024) & 0xFFFF;
  }
  // Texels of the mip area fold back onto their base-level block. Each step brings y or x
  // nearer its end, so a few steps suffice; the bound only guards the loop.
  for (int step = 0; step < 64 && y >= 512 && x >= 1024; ++step) {
    y = (2 * (y - 512)) & 0xFFFE;
    x = (2 * (x - 1024)) & 0xFFFE;
  }
  return (bank & 1) * 4096 + ((y >> 5) & 31) * 64 + ((x >> 5) & 63);
}

void DecodeHighWindowAddress(uint32_t bank, uint32_t off, uint32_t value, uint32_t width) {
  (void)width;  // a 32-bit source passes its lower 16 bits
  StoreTexelHalfword(bank, off, static_cast<uint16_t>(value & 0xFFFF));
  g_geometry.bytes[kTextureChangedOffset] = 1;
  // The index is below 8192 by its construction.
  uint8_t* counter = g_geometry.bytes.data() + kChangeCountersOffset + 4 * (TextureCounterIndex(bank, off) % kChangeCounterCount);
  rex::StoreBe32(counter, rex::LoadBe32(counter) + 1);  // wraps modulo 2^32
}

void WriteTexelRun(uint32_t bank, uint32_t off, const uint32_t* src) { WriteTexelHalves(bank, off, src, 4); }

// --- page 49 ---------------------------------------------------------------------------------------

void ReadGeometryStatus8(uint8_t* dst, uint32_t a) {
  if (a == kStatusAddress) *dst = static_cast<uint8_t>(Status() >> 16);
}

void ReadHighWindow16(uint16_t* dst, uint32_t a) {
  uint32_t bank = 0;
  if (a == kStatusAddress) {
    *dst = static_cast<uint16_t>(Status() >> 16);
  } else if (TextureBank(a, &bank)) {
    ReadTexelHalfword(bank, a & 0xFFFFF, dst);
  }
}

void ReadGeometryStatus32(uint32_t* dst, uint32_t a) { ReadStatusWords<1>(dst, a); }
void ReadGeometryStatus64(uint32_t* dst, uint32_t a) { ReadStatusWords<2>(dst, a); }
void ReadGeometryStatus96(uint32_t* dst, uint32_t a) { ReadStatusWords<3>(dst, a); }
void ReadGeometryStatus128(uint32_t* dst, uint32_t a) { ReadStatusWords<4>(dst, a); }

void WriteHighWindow16(uint32_t a, const uint32_t* src) {
  uint32_t bank = 0;
  if (a >= kStatusAddress && a < kStatusRangeEnd) {
    if (a == kStatusAddress) SetGeometryWord(kGeometryStatusOffset, ((*src & 0xFFFF) << 16) | (Status() & 0xFFFF));
  } else if (TextureBank(a, &bank)) {
    DecodeHighWindowAddress(bank, a & 0xFFFFF, *src & 0xFFFF, 2);
  } else if (a >= kParameterWindowStart && a < kParameterWindowEnd) {
    StoreParameterByte(a, static_cast<uint8_t>(*src));
  }
}

void WriteHighWindow32(uint32_t a, const uint32_t* src) {
  uint32_t bank = 0;
  if (TextureBank(a, &bank)) {
    // The value's upper half at the offset, its lower half two bytes further.
    const uint32_t off = a & 0xFFFFF;
    DecodeHighWindowAddress(bank, off, *src >> 16, 2);
    DecodeHighWindowAddress(bank, off + 2, *src & 0xFFFF, 2);
  } else if (a >= kParameterWindowStart && a < kParameterWindowEnd) {
    StoreParameterByte(a, static_cast<uint8_t>(*src));
  }
}

void WriteHighWindow64(uint32_t a, const uint32_t* src) { WriteTexelWords<2>(a, src); }
void WriteHighWindow96(uint32_t a, const uint32_t* src) { WriteTexelWords<3>(a, src); }

void WriteHighWindow128(uint32_t a, const uint32_t* src) {
  uint32_t bank = 0;
  if (TextureBank(a, &bank)) WriteTexelRun(bank, a & 0xFFFFF, src);
}

}  // namespace title::board
