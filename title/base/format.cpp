/*
 * Formats printf-style text into a buffer of limited size. FormatStringBounded packs its arguments
 * for FormatStringBoundedV, which reserves a byte for the terminator and calls FormatEngine. The
 * engine copies literal runs, parses each directive into a FormatDirective and hands it to the
 * integer, text, count or float helper. The helpers share one Output, which keeps counting once
 * the buffer is full, and one Args, so each takes up the argument list where the previous one left
 * it. Finish turns the total into the result.
 */
#include "title/base/format.h"

#include <cstddef>
#include <cstring>

#include "title/base/base_constants.h"
#include "title/base/format_float.h"
#include "title/base/unicode.h"

namespace title::base {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

constexpr int32_t kLongestResult = 0x7FFFFFFF;

enum class Length : uint8_t { kNone, kHh, kH, kL, kLl, kJ, kZ, kT, kBigL };

// One parsed directive, fresh for each percent sign. pad and sign are settled from the flags only
// after the length modifier is read, so the order of the flags does not matter.
struct FormatDirective {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  char pad = ' ';
  char sign = 0;  // 0 for none
  // Minus one means not given. No length is below it, so the padding tests need no separate case.
  int32_t width = -1;
  int32_t precision = -1;
  Length length = Length::kNone;
  char conversion = 0;
};

// The output window. `pos` counts every byte of output, also past the capacity; bytes are
// stored only while it lies below the capacity.
struct Output {
  char* buffer;
  uint64_t capacity;
  // 64 bits wide, so that several paddings of up to 2^31 - 1 bytes add up without wrapping and
  // Finish can still tell that the result is too long.
  uint64_t pos = 0;

  void Put(const char* bytes, uint64_t k) {
    if (pos < capacity) {
      const uint64_t n = capacity - pos < k ? capacity - pos : k;
      std::memcpy(buffer + pos, bytes, static_cast<size_t>(n));
    }
    pos += k;
  }
  void Fill(char c, int64_t k) {
    // Callers may pass zero or less for no padding; without this test the cast below would turn a
    // negative count into a huge one.
    if (k <= 0) return;
    const uint64_t count = static_cast<uint64_t>(k);
    if (pos < capacity) {
      const uint64_t n = capacity - pos < count ? capacity - pos : count;
      std::memset(buffer + pos, c, static_cast<size_t>(n));
    }
    pos += count;
  }
};

// va_list is an array type on some platforms. Wrapped in a struct and passed by reference, it lets
// each helper's va_arg advance the engine's own list.
struct Args {
  va_list ap;
};

// Accumulates a decimal width or precision, saturating instead of overflowing.
int32_t AccumulateDigit(int32_t value, char digit) {
  // 214748364 followed by the digit 8 would make 2147483648, one above the limit, so the value
  // stays at 2147483647.
  const int64_t next = static_cast<int64_t>(value) * 10 + (digit - '0');
  return next > kLongestResult ? kLongestResult : static_cast<int32_t>(next);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Fetches an integer argument as the title reads it; sets *negative for a negative signed
// value and returns its magnitude.
uint64_t FetchInteger(Args& args, const FormatDirective& d, bool* negative) {
  *negative = false;
  const char c = d.conversion;
  if (c == 'p') {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(args.ap, void*)));
  }
  if (c == 'd' || c == 'i') {
    int64_t v;
    switch (d.length) {
      case Length::kHh: v = static_cast<int8_t>(static_cast<uint8_t>(va_arg(args.ap, int))); break;
      case Length::kH: v = static_cast<int16_t>(static_cast<uint16_t>(va_arg(args.ap, int))); break;
      // va_arg must name the type the caller passed, the host's long; the value is then cut to 32
      // bits.
      case Length::kL: v = static_cast<int32_t>(static_cast<uint32_t>(va_arg(args.ap, long))); break;
      case Length::kLl: v = va_arg(args.ap, long long); break;
      case Length::kJ: v = va_arg(args.ap, intmax_t); break;
      case Length::kZ: return static_cast<uint32_t>(va_arg(args.ap, size_t));
      case Length::kT:
        v = static_cast<int32_t>(static_cast<uint32_t>(va_arg(args.ap, ptrdiff_t)));
        break;
      default: v = va_arg(args.ap, int); break;
    }
    if (v < 0) {
      *negative = true;
      // Unsigned negation gives the right magnitude even for the lowest 64-bit value, whose 2^63 a
      // signed negation could not hold.
      return 0u - static_cast<uint64_t>(v);
    }
    return static_cast<uint64_t>(v);
  }
  switch (d.length) {
    case Length::kHh: return static_cast<uint8_t>(va_arg(args.ap, int));
    case Length::kH: return static_cast<uint16_t>(va_arg(args.ap, int));
    case Length::kL: return static_cast<uint32_t>(va_arg(args.ap, unsigned long));
    case Length::kLl: return va_arg(args.ap, unsigned long long);
    case Length::kJ: return va_arg(args.ap, uintmax_t);
    case Length::kZ: return static_cast<uint32_t>(va_arg(args.ap, size_t));
    case Length::kT: {
      const auto narrow = static_cast<int32_t>(static_cast<uint32_t>(va_arg(args.ap, ptrdiff_t)));
      return static_cast<uint64_t>(static_cast<int64_t>(narrow));
    }
    default: return va_arg(args.ap, unsigned int);
  }
}

// Makes the digits first, then writes spaces, sign, zeros up to the width, zeros up to the
// precision, digits and trailing spaces. For 42 with "%+06d", two digits and the sign make a total
// of 3, so three zeros follow the sign: +00042.
void FormatInteger(Output& out, Args& args, FormatDirective& d) {
  bool negative = false;
  const uint64_t magnitude = FetchInteger(args, d, &negative);
  const char c = d.conversion;
  const unsigned base = (c == 'o') ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
  const char* digit_chars = c == 'X' ? kUpperDigits : kLowerDigits;
  if (c == 'd' || c == 'i') {
    if (negative) d.sign = '-';
  } else {
    d.sign = 0;
  }
  char digits[24];
  int32_t count = 0;
  // A zero value with an explicit precision of 0 gives no digits; otherwise the do loop writes at
  // least one, so zero prints as 0.
  if (magnitude != 0 || d.precision != 0) {
    uint64_t v = magnitude;
    do {
      digits[sizeof digits - 1 - count] = digit_chars[v % base];
      ++count;
      v /= base;
    } while (v != 0);
  }
  const int64_t width = d.width;
  const int64_t precision = d.precision;
  const int64_t with_sign = count + (d.sign ? 1 : 0);
  // The sign counts towards the precision: -5 with precision 3 has length 2 with its sign, gets
  // one zero and prints as -05.
  const int64_t total = precision > with_sign ? precision : with_sign;
  if (!d.left && d.pad == ' ' && total < width) out.Fill(' ', width - total);
  if (d.sign) out.Put(&d.sign, 1);
  if (!d.left && d.pad == '0' && total < width) out.Fill('0', width - total);
  if (with_sign < precision) out.Fill('0', precision - with_sign);
  out.Put(digits + sizeof digits - count, static_cast<uint64_t>(count));
  if (d.left && total < width) out.Fill(' ', width - total);
}

// c, s and %. Returns false when a narrow text is not valid.
bool FormatText(Output& out, Args& args, const FormatDirective& d) {
  const bool wide = d.length == Length::kL && d.conversion != '%';
  char narrow_char[2] = {0, 0};
  char16_t wide_char[2] = {0, 0};
  const char* narrow = nullptr;
  const char16_t* text16 = nullptr;
  if (d.conversion == '%') {
    narrow = "%";
  } else if (d.conversion == 'c') {
    const int v = va_arg(args.ap, int);
    if (wide) {
      wide_char[0] = static_cast<char16_t>(static_cast<unsigned>(v) & 0xFFFFu);
      text16 = wide_char;
    } else {
      narrow_char[0] = static_cast<char>(static_cast<unsigned>(v) & 0xFFu);
      narrow = narrow_char;
    }
  } else if (wide) {
    text16 = va_arg(args.ap, const char16_t*);
    if (text16 == nullptr) text16 = kNullTextPlaceholder16;
  } else {
    narrow = va_arg(args.ap, const char*);
    if (narrow == nullptr) narrow = kNullTextPlaceholder;
  }
  const uint32_t limit = d.precision < 0 ? kNoLimit : static_cast<uint32_t>(d.precision);
  int64_t length;
  if (wide) {
    length = MeasureUtf8Length(text16, limit);
  } else {
    length = MeasureNarrowText(narrow, limit);
    if (length < 0) return false;
  }
  const int64_t width = d.width;
  if (!d.left && length < width) out.Fill(' ', width - length);
  if (wide) {
    int64_t done = 0;
    // Runs to the measured byte length, not to the terminator, so the limit used in measuring
    // holds here too.
    for (const char16_t* u = text16; done < length; ++u) {
      char bytes[3];
      const uint32_t n = EncodeUtf8Char(bytes, *u);
      out.Put(bytes, n);
      done += n;
    }
  } else {
    out.Put(narrow, static_cast<uint64_t>(length));
  }
  if (d.left && length < width) out.Fill(' ', width - length);
  return true;
}

void StoreCount(Args& args, const FormatDirective& d, uint64_t pos) {
  // pos includes bytes that did not fit the buffer, and is clamped here to the 32-bit signed
  // range.
  const auto count = static_cast<int32_t>(pos > static_cast<uint64_t>(kLongestResult)
                                              ? kLongestResult
                                              : pos);
  switch (d.length) {
    case Length::kHh: *va_arg(args.ap, signed char*) = static_cast<signed char>(count); break;
    case Length::kH: *va_arg(args.ap, short*) = static_cast<short>(count); break;
    case Length::kL: *va_arg(args.ap, long*) = count; break;
    case Length::kLl: *va_arg(args.ap, long long*) = count; break;
    case Length::kJ: *va_arg(args.ap, intmax_t*) = count; break;
    case Length::kZ: *va_arg(args.ap, size_t*) = static_cast<uint32_t>(count); break;
    case Length::kT: *va_arg(args.ap, ptrdiff_t*) = count; break;
    default: *va_arg(args.ap, int*) = count; break;
  }
}

// Width padding around a floating result of `total` bytes; see FormatFloat.
struct FloatPadding {
  int64_t leading_spaces = 0;
  int64_t leading_zeros = 0;
  int64_t trailing_spaces = 0;
};

FloatPadding PadFor(const FormatDirective& d, int64_t total) {
  FloatPadding p;
  const int64_t width = d.width;
  if (total >= width) return p;
  if (d.left) {
    p.trailing_spaces = width - total;
  } else if (d.pad == '0') {
    p.leading_zeros = width - total;
  } else {
    p.leading_spaces = width - total;
  }
  return p;
}

// Gets the digits as one run without a point and works out the whole length before writing, since
// leading padding depends on it. For -2.5 with "%08.2f", three digits, sign and point make 5, so
// three zeros go after the sign: -0002.50.
void FormatFloat(Output& out, Args& args, FormatDirective& d) {
  const char c = d.conversion;
  const bool upper = c == 'E' || c == 'F' || c == 'G' || c == 'A';
  const bool general = c == 'g' || c == 'G';
  int32_t precision = d.precision < 0 ? 6 : d.precision;
  double x = va_arg(args.ap, double);

  if (IsFiniteValue(x) == 0) {
    const char* text = CheckFloatSpecial(x) == 1 ? (upper ? kInfinityUpper : kInfinityLower)
                                                 : (upper ? kNotANumberUpper : kNotANumberLower);
    // The texts start with a minus, skipped here unless x is below zero. A comparison with NaN is
    // false, so NaN loses its minus.
    if (!(x < 0.0)) ++text;
    const int64_t len = static_cast<int64_t>(std::strlen(text));
    const int64_t width = d.width;
    if (!d.left && len < width) out.Fill(' ', width - len);
    out.Put(text, static_cast<uint64_t>(len));
    if (d.left && len < width) out.Fill(' ', width - len);
    return;
  }
  if (x < 0.0) {
    x = -x;
    d.sign = '-';
  }
  bool point;
  if (general) {
    if (precision == 0) precision = 1;
    point = true;
  } else {
    point = precision != 0 || d.alternate;
  }

  DigitRun run;
  run.fraction_digits = precision;
  bool exponent_form = c == 'e' || c == 'E' || general;
  int32_t digit_count = 0;
  if (exponent_form) {
    digit_count = GenerateExponentDigits(x, c, run);
    // A negative count means there is no exponent form for this value; the fixed form then takes
    // over with a fresh run.
    if (digit_count < 0) exponent_form = false;
  }
  if (!exponent_form) {
    run = DigitRun{};
    run.fraction_digits = precision;
    digit_count = GenerateFixedDigits(x, run);
  }
  if (general && !d.alternate) {
    // The run's end, its fraction count and digit_count must move together, because the total and
    // the split around the point use them. Fraction digits 500 are cut to 5; if none remain, the
    // point goes too.
    while (run.fraction_digits > 0 && run.digits[run.end - 1] == '0') {
      --run.end;
      --run.fraction_digits;
      --digit_count;
    }
    if (run.fraction_digits == 0) point = false;
  }
  // Precision beyond the fraction digits held in the run is made up with zeros at output:
  // precision 20 with 17 digits in the run adds three.
  const int64_t appended_zeros =
      (!general || d.alternate) ? static_cast<int64_t>(precision) - run.fraction_digits : 0;
  int64_t total = digit_count + (d.sign ? 1 : 0) + (point ? 1 : 0) + appended_zeros;

  char exponent_text[8];
  int exponent_len = 0;
  if (exponent_form) {
    exponent_text[exponent_len++] = upper ? 'E' : 'e';
    exponent_text[exponent_len++] = run.exponent < 0 ? '-' : '+';
    uint32_t magnitude = run.exponent < 0 ? 0u - static_cast<uint32_t>(run.exponent)
                                          : static_cast<uint32_t>(run.exponent);
    char reversed[12];
    int n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    // The exponent has at least two digits: 5 is written as 05, while 100 stays as it is.
    if (n < 2) reversed[n++] = '0';
    while (n > 0) exponent_text[exponent_len++] = reversed[--n];
    total += exponent_len;
  }

  const FloatPadding pad = PadFor(d, total);
  out.Fill(' ', pad.leading_spaces);
  if (d.sign) out.Put(&d.sign, 1);
  out.Fill('0', pad.leading_zeros);
  const char* digits = run.digits.data() + run.first;
  const int64_t lead = exponent_form ? 1 : run.integer_digits;
  if (point) {
    out.Put(digits, static_cast<uint64_t>(lead));
    out.Put(".", 1);
    out.Put(digits + lead, static_cast<uint64_t>(digit_count - lead));
  } else {
    out.Put(digits, static_cast<uint64_t>(digit_count));
  }
  out.Fill('0', appended_zeros);
  if (exponent_form) out.Put(exponent_text, static_cast<uint64_t>(exponent_len));
  out.Fill(' ', pad.trailing_spaces);
}

// Reports the full length even when the buffer was too small, so callers can detect cut text.
// Above 2^31 - 1 the count becomes all ones and the result -1; a failed directive also gives -1
// but reports the length reached.
int32_t Finish(uint32_t* count, uint64_t pos, bool failed) {
  const bool too_long = pos > static_cast<uint64_t>(kLongestResult);
  if (count != nullptr) *count = too_long ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
  if (failed || too_long) return -1;
  return static_cast<int32_t>(pos);
}

}  // namespace

// On entry *count is the capacity, on return the full output length. With a null buffer or count
// nothing is stored, only measured. No terminator is written here, and the caller's list is not
// advanced, as a copy is read.
int32_t FormatEngine(char* buffer, uint32_t* count, FormatLiteral format, va_list args) {
  Output out{buffer, (buffer != nullptr && count != nullptr) ? *count : 0u};
  Args a;
  va_copy(a.ap, args);
  const char* f = format.c_str();
  bool failed = false;
  while (*f != 0) {
    if (*f != '%') {
      const char* run = f;
      while (*f != 0 && *f != '%') ++f;
      out.Put(run, static_cast<uint64_t>(f - run));
      continue;
    }
    ++f;
    FormatDirective d;
    // Flags may come in any order and may repeat. A leading 0 is taken here as a flag, which is
    // why a width starts with 1 to 9.
    for (;; ++f) {
      if (*f == '-') d.left = true;
      else if (*f == '+') d.plus = true;
      else if (*f == ' ') d.space = true;
      else if (*f == '#') d.alternate = true;
      else if (*f == '0') d.zero = true;
      else break;
    }
    if (*f == '*') {
      d.width = va_arg(a.ap, int);
      ++f;
    } else if (*f >= '1' && *f <= '9') {
      d.width = 0;
      while (IsDigit(*f)) d.width = AccumulateDigit(d.width, *f++);
    }
    if (*f == '.') {
      ++f;
      d.precision = 0;
      if (*f == '*') {
        d.precision = va_arg(a.ap, int);
        // A negative precision argument counts as none given.
        if (d.precision < 0) d.precision = -1;
        ++f;
      } else {
        while (IsDigit(*f)) d.precision = AccumulateDigit(d.precision, *f++);
      }
    }
    switch (*f) {
      case 'h':
        if (f[1] == 'h') {
          d.length = Length::kHh;
          f += 2;
        } else {
          d.length = Length::kH;
          ++f;
        }
        break;
      case 'l':
        if (f[1] == 'l') {
          d.length = Length::kLl;
          f += 2;
        } else {
          d.length = Length::kL;
          ++f;
        }
        break;
      case 'j': d.length = Length::kJ; ++f; break;
      case 'z': d.length = Length::kZ; ++f; break;
      case 't': d.length = Length::kT; ++f; break;
      case 'L': d.length = Length::kBigL; ++f; break;
      default: break;
    }
    if (*f == 0) break;  // unfinished directive: dropped
    if (d.plus) d.space = false;
    if (d.zero) d.pad = '0';
    d.sign = d.plus ? '+' : d.space ? ' ' : 0;
    d.conversion = *f++;
    switch (d.conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p':
        FormatInteger(out, a, d);
        break;
      case 'c': case 's': case '%': {
        const uint64_t before = out.pos;
        if (!FormatText(out, a, d)) {
          out.pos = before;
          failed = true;
        }
        break;
      }
      case 'n':
        StoreCount(a, d, out.pos);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        FormatFloat(out, a, d);
        break;
      default:
        // An unknown conversion prints its own character and fetches no value: "%y" gives y.
        out.Put(&d.conversion, 1);
        break;
    }
    // After a failure the rest of the format is not read; the text before it stays in the buffer.
    if (failed) break;
  }
  va_end(a.ap);
  return Finish(count, out.pos, failed);
}

int32_t FormatStringBoundedV(char* buffer, uint32_t size, FormatLiteral format, va_list args) {
  uint32_t count = size == 0 ? 0 : size - 1;
  const int32_t result = FormatEngine(buffer, &count, format, args);
  // count is now the full length, so it is capped. For "hello" with size 4, three bytes are
  // stored, count becomes 5, the terminator goes to index 3 and the result is 5.
  if (size != 0 && buffer != nullptr) buffer[count < size - 1 ? count : size - 1] = 0;
  return result;
}

int32_t FormatStringBounded(char* buffer, uint32_t size, FormatLiteral format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = FormatStringBoundedV(buffer, size, format, args);
  va_end(args);
  return result;
}

}  // namespace title::base
