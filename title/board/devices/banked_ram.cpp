// The banked RAM at 0x1A10000: two 16 KB banks in i960 order behind one window, and two byte
// registers above it (0x1A14000, and 0x1A14002 whose bit 0 picks the bank). Address bit 20 is
// ignored, so page 27 shows the same window.
#include "rex/base/clamped_bytes.h"
#include "title/board/devices/devices.h"

namespace title::board {
namespace {

constinit BankedRam g_banked{};

constexpr uint32_t kWindowStart = 0x1A10000;
constexpr uint32_t kWindowEnd = 0x1A14000;
constexpr uint32_t kRegister0Address = 0x1A14000;
constexpr uint32_t kSelectAddress = 0x1A14002;

rex::MutableByteView Bytes() { return {g_banked.bytes.data(), g_banked.bytes.size()}; }

// The RAM index of an address in the window (from the selected bank), or false.
bool RamIndex(uint32_t a, size_t* index) {
  const uint32_t folded = a & 0xFFEFFFFFu;
  if (folded < kWindowStart || folded >= kWindowEnd) return false;
  *index = (g_banked.bytes[kBankSelectOffset] & 1u) * kBankSize + (folded & 0x3FFFu);
  return true;
}

// The register an 8- or 16-bit access reaches, or null.
uint8_t* Register(uint32_t a) {
  const uint32_t folded = a & 0xFFEFFFFFu;
  if (folded == kRegister0Address) return &g_banked.bytes[kBankRegister0Offset];
  if (folded == kSelectAddress) return &g_banked.bytes[kBankSelectOffset];
  return nullptr;
}

template <unsigned N>
void ReadWords(uint32_t* dst, uint32_t a) {
  size_t i = 0;
  if (!RamIndex(a, &i)) return;
  for (unsigned k = 0; k < N; ++k) dst[k] = rex::LoadLeClamped(Bytes(), i + 4 * k, 4);
}

template <unsigned N>
void WriteWords(uint32_t a, const uint32_t* src) {
  size_t i = 0;
  if (!RamIndex(a, &i)) return;
  for (unsigned k = 0; k < N; ++k) rex::StoreLeClamped(Bytes(), i + 4 * k, 4, src[k]);
}

}  // namespace

BankedRam& BoardBankedRam() { return g_banked; }

void ResetSoundBoardLink() {
  g_banked.bytes.fill(0);
  g_banked.bytes[kBankRegister0Offset] = 0xFE;
  g_banked.bytes[kBankSelectOffset] = 0x7E;
}

void ReadBankedRam8(uint8_t* dst, uint32_t a) {
  size_t i = 0;
  if (const uint8_t* r = Register(a)) {
    *dst = *r;
  } else if (RamIndex(a, &i)) {
    *dst = static_cast<uint8_t>(rex::LoadLeClamped(Bytes(), i, 1));
  }
}

void ReadBankedRam16(uint16_t* dst, uint32_t a) {
  size_t i = 0;
  if (const uint8_t* r = Register(a)) {
    *dst = *r;
  } else if (RamIndex(a, &i)) {
    *dst = static_cast<uint16_t>(rex::LoadLeClamped(Bytes(), i, 2));
  }
}

void ReadBankedRam32(uint32_t* dst, uint32_t a) { ReadWords<1>(dst, a); }
void ReadBankedRam64(uint32_t* dst, uint32_t a) { ReadWords<2>(dst, a); }
void ReadBankedRam96(uint32_t* dst, uint32_t a) { ReadWords<3>(dst, a); }
void ReadBankedRam128(uint32_t* dst, uint32_t a) { ReadWords<4>(dst, a); }

void WriteBankedRam8(uint32_t a, const uint8_t* src) {
  size_t i = 0;
  if (uint8_t* r = Register(a)) {
    *r = *src;
  } else if (RamIndex(a, &i)) {
    rex::StoreLeClamped(Bytes(), i, 1, *src);
  }
}

void WriteBankedRam16(uint32_t a, const uint32_t* src) {
  size_t i = 0;
  if (uint8_t* r = Register(a)) {
    *r = static_cast<uint8_t>(*src);
  } else if (RamIndex(a, &i)) {
    rex::StoreLeClamped(Bytes(), i, 2, *src & 0xFFFF);
  }
}

void WriteBankedRam32(uint32_t a, const uint32_t* src) { WriteWords<1>(a, src); }
void WriteBankedRam64(uint32_t a, const uint32_t* src) { WriteWords<2>(a, src); }
void WriteBankedRam96(uint32_t a, const uint32_t* src) { WriteWords<3>(a, src); }
void WriteBankedRam128(uint32_t a, const uint32_t* src) { WriteWords<4>(a, src); }

}  // namespace title::board
