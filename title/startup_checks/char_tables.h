// Character tables read by the number parsers, the scan engine, the string helpers and the
// date reader. All are indexed by the unsigned character code 0-255.
#pragma once

#include <array>
#include <cstdint>

namespace title::startup_checks {

// Class flags of CharClassTable.
inline constexpr uint16_t kClassDigit = 0x02;  // '0'-'9'; the date reader's digit bit
inline constexpr uint16_t kClassUpper = 0x04;  // 'A'-'Z'
inline constexpr uint16_t kClassSpace = 0x20;  // white space: tab, LF, VT, FF, CR, space
inline constexpr uint16_t kClassLower = 0x40;  // 'a'-'z'
inline constexpr uint16_t kClassHex = 0x80;    // '0'-'9', 'A'-'F', 'a'-'f'
inline constexpr uint16_t kClassAlnum = kClassDigit | kClassUpper | kClassLower;

extern const std::array<uint16_t, 256> CharClassTable;
// Digit value of each character: 0-9 for the digits, 10-35 for the letters of either case,
// 64 for every other character (no base accepts it and it is not below 10).
extern const std::array<int8_t, 256> DigitValueTable;
// Case-folded code of each character (letters fold to lower case).
extern const std::array<uint8_t, 256> CaseFoldTable;
// 0-15 for a hexadecimal digit of either case, -1 for every other byte.
extern const std::array<int8_t, 256> HexDigitValueTable;
// Upper-case hexadecimal digits.
extern const std::array<char, 16> HexDigitChars;
// Non-zero for the bytes URL encoding copies unchanged: letters, digits and - _ . ~
extern const std::array<uint8_t, 256> UrlPassTable;

}  // namespace title::startup_checks
