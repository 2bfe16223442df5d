/*
 * Fills the character tables at compile time: each builder walks the codes 0 to 255 once, and its
 * result initialises one constant array, while the hexadecimal digits are written out. The tables
 * are constant-initialised, so initialisers in other source files can read them whatever their
 * order.
 */
#include "title/startup_checks/char_tables.h"

namespace title::startup_checks {
namespace {

constexpr std::array<uint16_t, 256> BuildClassTable() {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint16_t f = 0;
    if (c >= '0' && c <= '9') f |= kClassDigit | kClassHex;
    if (c >= 'A' && c <= 'Z') f |= kClassUpper;
    if (c >= 'a' && c <= 'z') f |= kClassLower;
    // Flags add up, so 'a' ends as lower plus hex, 0x40 | 0x80 = 0xC0.
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) f |= kClassHex;
    if (c == ' ' || (c >= 9 && c <= 13)) f |= kClassSpace;
    t[c] = f;
  }
  return t;
}

constexpr std::array<int8_t, 256> BuildDigitValues() {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // 64 lies above 'z' = 35, so a "value < base" test rejects it for bases up to 36.
    int v = 64;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
    t[c] = static_cast<int8_t>(v);
  }
  return t;
}

constexpr std::array<uint8_t, 256> BuildCaseFold() {
  std::array<uint8_t, 256> t{};
  // Codes from 128 up map to themselves; only ASCII letters fold.
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return t;
}

constexpr std::array<int8_t, 256> BuildHexValues() {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // The -1 needs the signed element type.
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    t[c] = static_cast<int8_t>(v);
  }
  return t;
}

constexpr std::array<uint8_t, 256> BuildUrlPass() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool pass = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    t[c] = pass ? 1 : 0;
  }
  return t;
}

}  // namespace

const std::array<uint16_t, 256> CharClassTable = BuildClassTable();
const std::array<int8_t, 256> DigitValueTable = BuildDigitValues();
const std::array<uint8_t, 256> CaseFoldTable = BuildCaseFold();
const std::array<int8_t, 256> HexDigitValueTable = BuildHexValues();
// Indexed by four bits: 0x3A gives '3', then 'A'.
const std::array<char, 16> HexDigitChars = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
const std::array<uint8_t, 256> UrlPassTable = BuildUrlPass();

}  // namespace title::startup_checks
