/*
 * Turns narrow and 16-bit text into integers and floating-point numbers. The exported parsers are
 * thin wrappers that pick character type, result width and signedness for two templates,
 * ParseInteger and ParseFloat. The end slot carries the bound of the text in and the place where
 * parsing stopped out, so it must be set before the call. Range errors are reported through errno,
 * which is not reset on success; a caller that tests it has to clear it first. The case-blind
 * comparisons at the end also serve ParseFloat for its "inf" and "nan" words.
 */
#include "title/startup_checks/number_parsers.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include "title/startup_checks/char_tables.h"
#include "title/startup_checks/startup_checks_constants.h"

static_assert(ERANGE == 34, "the parsers report a range error as errno 34");

namespace title::startup_checks {
namespace {

// Going through unsigned char keeps characters from 0x80 up in the range 128 to 255; a signed char
// would give a huge table index.
inline uint32_t Code(char c) { return static_cast<unsigned char>(c); }
inline uint32_t Code(char16_t c) { return c; }

template <class Char>
bool IsSpace(Char c) {
  const uint32_t code = Code(c);
  if constexpr (sizeof(Char) == 1) {
    return (CharClassTable[code] & kClassSpace) != 0;
  } else {
    // Only codes 0-127 are looked up; every other code is no white space.
    return code < 128 && (CharClassTable[code] & kClassSpace) != 0;
  }
}

// ParseFloat uses this for the characters allowed between the parentheses after "nan".
template <class Char>
bool IsLetterOrDigit(Char c) {
  const uint32_t code = Code(c);
  if constexpr (sizeof(Char) == 1) {
    return (CharClassTable[code] & kClassAlnum) != 0;
  } else {
    return code < 128 && (CharClassTable[code] & kClassAlnum) != 0;
  }
}

// The digit value of a character, sign-extended; codes of 256 or more are no digit (-1 as
// an unsigned number of any width is never below a base).
template <class Char>
int32_t DigitValue(Char c) {
  const uint32_t code = Code(c);
  if (code > 255) return -1;
  return DigitValueTable[code];
}

// The integer parser family. UAcc is the accumulator (32 or 64 bits); kSigned chooses the
// range test and the clamping.
template <class Char, class UAcc, bool kSigned>
UAcc ParseInteger(const Char* begin, const Char** end_slot, int32_t base) {
  constexpr UAcc kMax = std::numeric_limits<UAcc>::max();
  constexpr UAcc kSignedMax = kMax >> 1;
  const Char* const end = *end_slot;
  const Char* p = begin;
  bool negative = false;
  bool overflow = false;
  bool prefix = false;
  bool digit_seen = false;
  UAcc acc = 0;

  auto no_conversion = [&]() -> UAcc {
    *end_slot = begin;
    return 0;
  };

  if (p == end) return no_conversion();
  while (IsSpace(*p)) {
    ++p;
    if (p == end) return no_conversion();
  }
  if (*p == Char('-')) negative = true;
  if (*p == Char('-') || *p == Char('+')) {
    ++p;
    if (p == end) return no_conversion();
  }
  // The p + 1 test keeps p[1] inside the text, so a lone "0" is read as the digit zero.
  if ((base == 0 || base == 16) && *p == Char('0') && p + 1 != end &&
      (p[1] == Char('x') || p[1] == Char('X'))) {
    p += 2;
    if (p == end) return no_conversion();
    base = 16;
    prefix = true;
  } else if (base == 0) {
    // With base 0 a leading zero means octal, so "010" gives 8. The zero itself is not skipped,
    // which lets "0" count as a digit.
    base = (*p == Char('0')) ? 8 : 10;
  }
  // The base is not validated (callers pass 0, 8, 10 or 16); 0 has been replaced above.
  const UAcc ubase = static_cast<UAcc>(static_cast<uint32_t>(base));
  // These two detect overflow before it happens. For 32 bits and base 10, cutoff is 429496729 and
  // last_limit 5: 4294967295 still fits, 4294967296 does not.
  const UAcc cutoff = kMax / ubase;
  const UAcc last_limit = kMax % ubase;
  for (;;) {
    const UAcc d = static_cast<UAcc>(static_cast<std::make_signed_t<UAcc>>(DigitValue(*p)));
    if (d >= ubase) break;
    digit_seen = true;
    // After an overflow the remaining digits are still consumed, so the end slot lands behind the
    // whole number.
    if (!overflow) {
      if (acc < cutoff || (acc == cutoff && d <= last_limit)) {
        acc = acc * ubase + d;
      } else {
        overflow = true;
      }
    }
    ++p;
    if (p == end) break;
  }
  if (!digit_seen) {
    // In "0xg" only the zero counts as a number: the result is 0 and the end slot points at the
    // 'x'.
    if (prefix) {
      *end_slot = p - 1;
      return 0;
    }
    return no_conversion();
  }
  *end_slot = p;
  if constexpr (kSigned) {
    // The negative side reaches one further: in 32 bits 2147483648 is accepted after a minus but
    // clamped to 2147483647 without one.
    if (overflow || (!negative && acc > kSignedMax) || (negative && acc > kSignedMax + 1)) {
      errno = ERANGE;
      return negative ? kSignedMax + 1 : kSignedMax;
    }
  } else {
    if (overflow) {
      errno = ERANGE;
      return negative ? 0 : kMax;
    }
  }
  // Unsigned negation wraps, so "-1" read as an unsigned 32-bit number gives 4294967295; for the
  // signed parsers it is the two's complement pattern that their wrappers cast.
  return negative ? static_cast<UAcc>(UAcc{0} - acc) : acc;
}

// The limits ParseFloat needs for each type: kThreshold ends the accumulation of digits, kMax and
// kMin decide overflow and underflow.
template <class Float>
struct FloatLimits;
template <>
struct FloatLimits<double> {
  static constexpr double kThreshold = kDoubleAccumulationThreshold;
  static constexpr double kMax = std::numeric_limits<double>::max();
  static constexpr double kMin = std::numeric_limits<double>::min();
};
template <>
struct FloatLimits<float> {
  static constexpr float kThreshold = kSingleAccumulationThreshold;
  static constexpr float kMax = std::numeric_limits<float>::max();
  static constexpr float kMin = std::numeric_limits<float>::min();
};

// Exponents beyond these magnitudes give the same overflow or underflow as any larger one;
// they keep the signed 32-bit exponent arithmetic from wrapping.
constexpr int32_t kExponentDigitsLimit = 100000000;
constexpr int32_t kDecimalExponentLimit = 1000000000;

// Multiplies by repeated squaring: exponent 5 is binary 101, so p takes 10 and then 10000, giving
// 100000. Too large an exponent ends in infinity, which ParseFloat's range tests rely on.
template <class Float>
Float PowerOfTen(uint32_t exponent) {
  Float p = Float(1);
  Float b = Float(10);
  for (;;) {
    if ((exponent & 1u) != 0) p = p * b;
    exponent >>= 1;
    if (exponent == 0) break;
    b = b * b;
  }
  return p;
}

template <class Char>
uint32_t CountTo(const Char* p, const Char* end) {
  // Characters from p to the end; without a bound, all ones. A null text has none: an empty
  // range at a null start is no unbounded text.
  if (end == nullptr) return p == nullptr ? 0u : 0xFFFFFFFFu;
  return static_cast<uint32_t>(end - p);
}

// Widens the word to the text's character type so that the range comparisons can be used; n must
// not exceed 8. A result of 0 means the words match.
template <class Char>
int32_t CompareWordNoCase(const Char* a, const char* word, uint32_t n) {
  std::array<Char, 8> w{};
  for (uint32_t i = 0; i < n; ++i) w[i] = static_cast<Char>(static_cast<unsigned char>(word[i]));
  if constexpr (sizeof(Char) == 1) {
    return CompareCharRangesNoCase(a, n, w.data(), n);
  } else {
    return CompareWideCharRangesNoCase(a, n, w.data(), n);
  }
}

// The correctly rounded value of a decimal text (digits, point and exponent only, as the
// parser consumed them), or false when it is not finite. Used only where the stepwise powers
// overflow: near the top of the range they round up past it for texts whose exact value lies
// just below, and those texts keep their finite value.
template <class Char, class Float>
bool CorrectlyRoundedFinite(const Char* first, const Char* last, Float* out) {
  const char* text;
  size_t size = static_cast<size_t>(last - first);
  std::string narrow;
  if constexpr (sizeof(Char) == 1) {
    text = reinterpret_cast<const char*>(first);
  } else {
    narrow.reserve(size);
    for (const Char* c = first; c != last; ++c) narrow.push_back(static_cast<char>(*c & 0x7F));
    text = narrow.data();
  }
  Float v{};
  auto [ptr, ec] = std::from_chars(text, text + size, v, std::chars_format::general);
  // The whole text must be consumed, so a partly read number is refused; *out is written only on
  // success.
  if (ec != std::errc() || ptr != text + size || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

template <class Char, class Float>
Float ParseFloat(const Char* begin, const Char** end_slot) {
  const Char* const end = *end_slot;
  const Char* p = begin;
  Float sign = Float(1);
  Float value = Float(0);
  int32_t exponent = 0;
  bool digit_seen = false;
  bool point_seen = false;

  while (p != end && IsSpace(*p)) ++p;
  if (p != end && *p == Char('-')) sign = Float(-1);
  if (p != end && (*p == Char('-') || *p == Char('+'))) ++p;
  // Starts behind the sign because from_chars accepts no leading plus. The sign is multiplied in
  // at the end.
  const Char* const number = p;

  if (p != end) {
    for (;;) {
      const int32_t d = DigitValue(*p);
      if (d >= 0 && d < 10) {
        digit_seen = true;
        // Past the threshold further digits no longer change the value; each one raises the
        // exponent instead, so the magnitude stays right.
        if (value > FloatLimits<Float>::kThreshold) {
          if (exponent < kDecimalExponentLimit) ++exponent;
        } else {
          // fma rounds once for the multiplication and addition together, which loses less than
          // two separate steps.
          value = std::fma(value, Float(10), static_cast<Float>(d));
        }
        // Each digit behind the point lowers the exponent: "12.5" becomes 125 with exponent -1.
        // For a digit dropped past the threshold this cancels the raise above.
        if (point_seen && exponent > -kDecimalExponentLimit) --exponent;
      } else if (*p == Char('.') && !point_seen) {
        point_seen = true;
      } else {
        break;
      }
      ++p;
      if (p == end) break;
    }
  }

  if (!digit_seen) {
    // Without a bound k is all ones; the comparison then reads no further than the first character
    // that differs.
    const uint32_t k = CountTo(p, end);
    if (k >= 3 && CompareWordNoCase(p, "inf", 3) == 0) {
      p += 3;
      // The longer word counts only when complete: "infinit" consumes just "inf".
      if (CountTo(p, end) >= 5 && CompareWordNoCase(p, "inity", 5) == 0) p += 5;
      *end_slot = p;
      return std::numeric_limits<Float>::infinity() * sign;
    }
    if (k >= 3 && CompareWordNoCase(p, "nan", 3) == 0) {
      p += 3;
      const Char* after_word = p;
      *end_slot = after_word;
      // The parenthesised part is taken only if it is closed. For "nan(12" the end slot stays
      // right behind "nan".
      if (p != end && *p == Char('(')) {
        ++p;
        while (p != end && (IsLetterOrDigit(*p) || *p == Char('_'))) ++p;
        if (p != end && *p == Char(')')) *end_slot = p + 1;
      }
      return std::numeric_limits<Float>::quiet_NaN();
    }
    *end_slot = begin;
    return Float(0);
  }

  if (p != end && (*p == Char('e') || *p == Char('E'))) {
    const Char* const mark = p;
    ++p;
    bool negative_exponent = false;
    int32_t n = 0;
    bool exponent_digit = false;
    if (p != end && (*p == Char('-') || *p == Char('+'))) {
      negative_exponent = *p == Char('-');
      ++p;
    }
    while (p != end && DigitValue(*p) < 10 && DigitValue(*p) >= 0) {
      // Digits beyond the limit are consumed but ignored. n stays at or below 999999999, so adding
      // it to an exponent of at most 1000000000 fits 32 bits.
      if (n < kExponentDigitsLimit) n = n * 10 + DigitValue(*p);
      exponent_digit = true;
      ++p;
    }
    if (!exponent_digit) {
      // An 'e' without digits does not belong to the number: "3em" gives 3 and stops at the 'e'.
      p = mark;
    } else {
      exponent = negative_exponent ? exponent - n : exponent + n;
    }
  }
  *end_slot = p;

  // Zero has to leave before the scaling: for "0e999" the power is infinite, and zero times
  // infinity would be NaN.
  if (value == Float(0)) return value * sign;
  if (exponent >= 0) {
    value = PowerOfTen<Float>(static_cast<uint32_t>(exponent)) * value;
    if (value > FloatLimits<Float>::kMax) {
      Float finite;
      if (CorrectlyRoundedFinite(number, p, &finite)) return finite * sign;
      errno = ERANGE;
      return std::numeric_limits<Float>::infinity() * sign;
    }
    return value * sign;
  }
  // Dividing by the positive power is more exact than multiplying by a negative one: 10 is exact
  // in binary and 0.1 is not, so 125 / 10 gives exactly 12.5.
  value = value / PowerOfTen<Float>(static_cast<uint32_t>(-static_cast<int64_t>(exponent)));
  // Results below the smallest normal number, subnormals included, become a plain zero with
  // ERANGE.
  if (value < FloatLimits<Float>::kMin) {
    errno = ERANGE;
    return Float(0);
  }
  return value * sign;
}

}  // namespace

uint32_t ParseUnsignedLong(const char* begin, const char** end, int32_t base) {
  return ParseInteger<char, uint32_t, false>(begin, end, base);
}
int64_t ParseLongLong(const char* begin, const char** end, int32_t base) {
  return static_cast<int64_t>(ParseInteger<char, uint64_t, true>(begin, end, base));
}
uint64_t ParseUnsignedLongLong(const char* begin, const char** end, int32_t base) {
  return ParseInteger<char, uint64_t, false>(begin, end, base);
}
int32_t ParseLongWide(const char16_t* begin, const char16_t** end, int32_t base) {
  return static_cast<int32_t>(ParseInteger<char16_t, uint32_t, true>(begin, end, base));
}
uint32_t ParseUnsignedLongWide(const char16_t* begin, const char16_t** end, int32_t base) {
  return ParseInteger<char16_t, uint32_t, false>(begin, end, base);
}
int64_t ParseLongLongWide(const char16_t* begin, const char16_t** end, int32_t base) {
  return static_cast<int64_t>(ParseInteger<char16_t, uint64_t, true>(begin, end, base));
}
uint64_t ParseUnsignedLongLongWide(const char16_t* begin, const char16_t** end, int32_t base) {
  return ParseInteger<char16_t, uint64_t, false>(begin, end, base);
}

int64_t ParseIntMax(const char* begin, const char** end, int32_t base) {
  return ParseLongLong(begin, end, base);
}
uint64_t ParseUIntMax(const char* begin, const char** end, int32_t base) {
  return ParseUnsignedLongLong(begin, end, base);
}

// The text must be terminated and not null. Where parsing stopped is not reported: in base 10
// "12ab" gives 12 and "ab" gives 0.
uint32_t ParseUnsignedText(const char* text, int32_t base) {
  const char* end = text + std::strlen(text);
  return ParseUnsignedLong(text, &end, base);
}

// Despite the names, the ParseFloat wrappers return double and the ParseSingle ones float.
double ParseFloatNarrow(const char* begin, const char** end) {
  return ParseFloat<char, double>(begin, end);
}
float ParseSingleNarrow(const char* begin, const char** end) {
  return ParseFloat<char, float>(begin, end);
}
double ParseFloatWide(const char16_t* begin, const char16_t** end) {
  return ParseFloat<char16_t, double>(begin, end);
}
float ParseSingleWide(const char16_t* begin, const char16_t** end) {
  return ParseFloat<char16_t, float>(begin, end);
}

int32_t CompareCharRangesNoCase(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
  const uint32_t n = a_length < b_length ? a_length : b_length;
  if (n == 0) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t fa = CaseFoldTable[static_cast<unsigned char>(a[i])];
    const int32_t fb = CaseFoldTable[static_cast<unsigned char>(b[i])];
    if (fa != fb) return fa - fb;
  }
  // With no difference in the common part the shorter range sorts first: "ab" before "abc".
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

int32_t CompareWideCharRangesNoCase(const char16_t* a, uint32_t a_length, const char16_t* b,
                                    uint32_t b_length) {
  const uint32_t n = a_length < b_length ? a_length : b_length;
  if (n == 0) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t fa = CaseFoldTable[a[i] & 0xFFu];
    const int32_t fb = CaseFoldTable[b[i] & 0xFFu];
    if (fa != fb) return fa - fb;
  }
  // Reached only when the common part matches; length then decides, as in the narrow version.
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

}  // namespace title::startup_checks
