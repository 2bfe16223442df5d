// String copy, integer parsing and character replacement of the base library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "title/base/base_memory.h"

namespace title::base {

// Class word per byte value; kCharClassSpace marks the white space ParseLong skips,
// kCharClassPrintable the characters the text layout draws (the space and 0x21-0x7E).
inline constexpr uint16_t kCharClassSpace = 0x20;
inline constexpr uint16_t kCharClassPrintable = 0x08;
extern const std::array<uint16_t, 256> CharClassTable;
// Digit value per byte value: 0-9 for the digits, 10-35 for the letters of either case,
// 0xFF (a digit in no base) for every other byte.
extern const std::array<uint8_t, 256> DigitValueTable;

// Copies `source` into `destination` of `size` bytes, always terminated when size is not 0.
// Returns the length of the source; a result of `size` or more means the copy was cut.
uint32_t BoundedStringCopy(char* destination, const char* source, uint32_t size);

// Parses a signed 32-bit integer from `text` up to *end (exclusive; never read), comparing
// positions with it for equality only: a bound that the text never reaches (one character
// before the start, or null) means no bound, and the number ends at its first non-digit.
// `base` is 0 (prefix decides: 0x hexadecimal, 0 octal, else decimal) or 2-36. Leading white
// space and one sign are skipped; base 0 and 16 accept a 0x or 0X prefix. On return *end is
// where parsing stopped. No number (or a base outside 0, 2-36): 0 with *end = text. Out of
// range: errno = 34 (ERANGE) and -2147483648 or 2147483647, *end after the last digit.
int32_t ParseLong(const char* text, const char** end, int32_t base);

// ParseLong over the whole of `text`; trailing characters are ignored.
int32_t ParseIntegerString(std::string_view text, int32_t base);

// A copy of `source` with every byte equal to `from` replaced by `to`.
BaseString ReplaceCharInString(std::string_view source, char from, char to);

}  // namespace title::base
