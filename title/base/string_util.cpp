/*
 * Provides bounded copying, integer parsing and character replacement for byte strings. Parsing
 * relies on two 256-entry tables, one for white space and one for digit values, indexed by the
 * byte as unsigned so that bytes from 0x80 up stay in range. ParseIntegerString passes the end of
 * its view to ParseLong as the bound.
 */
#include "title/base/string_util.h"

#include <cerrno>

namespace title::base {
namespace {

constexpr std::array<uint16_t, 256> MakeCharClassTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u}) t[c] = kCharClassSpace;
  // Or-ing keeps the space's white space bit, so 0x20 ends up with both classes.
  for (unsigned c = 0x20; c <= 0x7E; ++c) t[c] |= kCharClassPrintable;
  return t;
}

constexpr std::array<uint8_t, 256> MakeDigitValueTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}

// The digit value of byte c compared as the title compares it: the entry as a signed byte
// widened to 32 bits, then unsigned, so entries of 0x80 and above are never digits.
uint32_t DigitOf(char c) {
  // 0xFF widens to 0xFFFFFFFF, which is above every base, so one comparison with the base rejects
  // it.
  return static_cast<uint32_t>(static_cast<int32_t>(
      static_cast<int8_t>(DigitValueTable[static_cast<unsigned char>(c)])));
}

}  // namespace

const std::array<uint16_t, 256> CharClassTable = MakeCharClassTable();
const std::array<uint8_t, 256> DigitValueTable = MakeDigitValueTable();

uint32_t BoundedStringCopy(char* destination, const char* source, uint32_t size) {
  uint32_t i = 0;
  // Size 0 has to be excluded, because size - 1 would wrap around to 0xFFFFFFFF.
  if (size != 0) {
    for (; i < size - 1 && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
  }
  while (source[i] != 0) ++i;
  // With size 3 and the source "abcd", "ab" is stored and 4 is returned.
  return i;
}

int32_t ParseLong(const char* text, const char** end, int32_t base) {
  // Positions are compared with the bound for equality only: a bound before the start (the
  // caller's "no bound") is never reached, and the text ends at its first non-digit.
  const char* const limit = *end;
  const char* p = text;
  auto fail = [&]() {
    *end = text;
    return 0;
  };
  if (base < 0 || base == 1 || base > 36) return fail();
  if (p == limit) return fail();
  while (CharClassTable[static_cast<unsigned char>(*p)] & kCharClassSpace) {
    if (++p == limit) return fail();
  }
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    if (++p == limit) return fail();
  }
  bool prefix_seen = false;
  const char* x_position = nullptr;
  if ((base == 0 || base == 16) && *p == '0' && p + 1 != limit && (p[1] == 'x' || p[1] == 'X')) {
    // If no hexadecimal digit follows, as in "0xg", the number is the 0 alone and parsing stops at
    // the x.
    x_position = p + 1;
    p += 2;
    if (p == limit) return fail();
    base = 16;
    prefix_seen = true;
  }
  if (base == 0) base = *p == '0' ? 8 : 10;
  const uint32_t ubase = static_cast<uint32_t>(base);
  // In base 10 these are 429496729 and 5, so 4294967295 still fits and 4294967296 sets overflow
  // before the multiplication can wrap.
  const uint32_t cutoff = 0xFFFFFFFFu / ubase;
  const uint32_t cutlimit = 0xFFFFFFFFu % ubase;
  if (DigitOf(*p) >= ubase) {
    if (prefix_seen) {
      *end = x_position;
      return 0;
    }
    return fail();
  }
  uint32_t value = 0;
  bool overflow = false;
  for (; p != limit; ++p) {
    const uint32_t d = DigitOf(*p);
    if (d >= ubase) break;
    // The remaining digits are still consumed, so that *end lands after the last one.
    if (overflow) continue;
    if (value > cutoff || (value == cutoff && d > cutlimit)) {
      overflow = true;
    } else {
      value = value * ubase + d;
    }
  }
  *end = p;
  if (overflow || (negative && value > 0x80000000u) || (!negative && value > 0x7FFFFFFFu)) {
    errno = ERANGE;
    return negative ? INT32_MIN : INT32_MAX;
  }
  // Negating as unsigned avoids signed overflow for 0x80000000, which becomes INT32_MIN.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t ParseIntegerString(std::string_view text, int32_t base) {
  const char* end = text.data() + text.size();
  return ParseLong(text.data(), &end, base);
}

BaseString ReplaceCharInString(std::string_view source, char from, char to) {
  BaseString result(source);
  for (char& c : result) {
    if (c == from) c = to;
  }
  return result;
}

}  // namespace title::base
