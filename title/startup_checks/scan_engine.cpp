/*
 * Reads values out of a counted text by walking the format and the text side by side. Blanks and
 * literals in the format move the text cursor; a directive parses or copies from the cursor,
 * advances it and stores through the next pointer argument. Numbers go through the shared parsers,
 * whose end slot carries the field's bound in and the stopping point out. The variadic functions
 * build the argument list and hand over to the engine. Arguments carry no type, so the pointers
 * passed must match the format exactly.
 */
#include "title/startup_checks/scan_engine.h"

#include <array>
#include <cstring>

#include "title/startup_checks/char_tables.h"
#include "title/startup_checks/number_parsers.h"

namespace title::startup_checks {
namespace {

enum class Size { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL };

// The cast keeps bytes of 0x80 and above from becoming negative table indexes where char is
// signed.
bool IsSpace(char c) { return (CharClassTable[static_cast<unsigned char>(c)] & kClassSpace) != 0; }

// Takes the list by pointer so that the caller sees the argument consumed. High bits are dropped
// without a range check: 300 under hh stores 44, and 4294967297 without a modifier stores 1.
void StoreInteger(va_list* args, Size size, uint64_t value) {
  switch (size) {
    case Size::kHH:
      *va_arg(*args, int8_t*) = static_cast<int8_t>(value);
      break;
    case Size::kH:
      *va_arg(*args, int16_t*) = static_cast<int16_t>(value);
      break;
    case Size::kLL:
    case Size::kJ:
      *va_arg(*args, int64_t*) = static_cast<int64_t>(value);
      break;
    default:
      *va_arg(*args, int32_t*) = static_cast<int32_t>(value);
      break;
  }
}

// The cursor p stays between start and end and moves forward only; p - start is the consumed
// count.
struct Scanner {
  const char* start;
  const char* p;
  const char* end;
  int32_t count = 0;
  va_list* args;

  void SkipSpace() {
    while (p != end && IsSpace(*p)) ++p;
  }
};

}  // namespace

int32_t ScanEngine(const char* text, int32_t* length, const char* format, va_list args_in) {
  va_list args;
  // Where va_list is an array type, the parameter is really a pointer and its address is no
  // va_list*. The local copy has the right type for StoreInteger and leaves the caller's list to
  // the caller's va_end.
  va_copy(args, args_in);
  const int32_t input_length = *length < 0 ? 0 : *length;
  Scanner s{text, text, text + input_length, 0, &args};
  const char* f = format;
  // A break inside the conversion switch leaves just the switch, so a directive that must end the
  // scan sets this flag.
  bool stop = false;

  while (!stop && *f != '\0') {
    const char fc = *f;
    if (IsSpace(fc)) {
      s.SkipSpace();
      ++f;
      continue;
    }
    if (fc != '%') {
      // A mismatch ends the scan with the character unread, so it is not in the consumed count;
      // earlier stores stand.
      if (s.p == s.end || *s.p != fc) break;
      ++s.p;
      ++f;
      continue;
    }
    // A directive.
    ++f;
    bool suppress = false;
    bool width_given = false;
    // Effectively no limit for numbers, %s and %[; %c replaces it with 1 when the format gives no
    // width.
    uint32_t width = 0xFFFFFFFFu;
    Size size = Size::kNone;
    if (*f == '\0') break;
    if (*f == '*') {
      suppress = true;
      ++f;
      if (*f == '\0') break;
    }
    if (*f >= '0' && *f <= '9') {
      width_given = true;
      width = 0;
      while (*f >= '0' && *f <= '9') {
        width = width * 10u + static_cast<uint32_t>(*f - '0');
        ++f;
      }
      if (*f == '\0') break;
    }
    switch (*f) {
      case 'l':
        ++f;
        if (*f == 'l') {
          size = Size::kLL;
          ++f;
        } else {
          size = Size::kL;
        }
        break;
      case 'h':
        ++f;
        if (*f == 'h') {
          size = Size::kHH;
          ++f;
        } else {
          size = Size::kH;
        }
        break;
      case 'L': size = Size::kBigL; ++f; break;
      case 'j': size = Size::kJ; ++f; break;
      case 'z': size = Size::kZ; ++f; break;
      case 't': size = Size::kT; ++f; break;
      default: break;
    }
    const char conversion = *f;
    if (conversion == '\0') break;
    ++f;

    switch (conversion) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p': {
        s.SkipSpace();
        const char* bound = s.end;
        // Comparing with the remaining length first avoids forming a pointer past the end. Blanks
        // skipped above do not use up width, but a sign or prefix does: %3d on "-1234" gives -12
        // and leaves "34".
        if (width_given && static_cast<uint32_t>(s.end - s.p) > width) bound = s.p + width;
        const char* stop_at = bound;
        uint64_t value;
        if (conversion == 'd' || conversion == 'i') {
          value = static_cast<uint64_t>(ParseIntMax(s.p, &stop_at, conversion == 'd' ? 10 : 0));
        } else {
          const int32_t base = conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16;
          value = ParseUIntMax(s.p, &stop_at, base);
        }
        if (stop_at == s.p) break;
        s.p = stop_at;
        if (suppress) break;
        StoreInteger(&args, size, value);
        ++s.count;
        break;
      }
      case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': case 'a': case 'A': {
        s.SkipSpace();
        const char* bound = s.end;
        if (width_given && static_cast<uint32_t>(s.end - s.p) > width) bound = s.p + width;
        const char* stop_at = bound;
        const double value = ParseFloatNarrow(s.p, &stop_at);
        if (stop_at == s.p) break;
        s.p = stop_at;
        if (suppress) break;
        if (size == Size::kL || size == Size::kBigL) {
          *va_arg(args, double*) = value;
        } else {
          *va_arg(args, float*) = static_cast<float>(value);
        }
        ++s.count;
        break;
      }
      case 'c': {
        if (!width_given) width = 1;
        if (suppress) {
          uint32_t passed = 0;
          while (passed < width && s.p != s.end) {
            ++s.p;
            ++passed;
          }
          if (passed == 0) stop = true;
          break;
        }
        // The argument is taken before the destination is checked, so an unusable buffer does not
        // shift the later directives onto wrong arguments.
        ScanTextBuffer* dest = va_arg(args, ScanTextBuffer*);
        if (size == Size::kL || dest == nullptr || dest->data == nullptr) break;
        if (width == 0) {
          stop = true;
          break;
        }
        // No blanks are skipped and no terminator is added. %5c into a buffer of size 3 stores
        // three characters and leaves the other two for the next directive.
        uint32_t copied = 0;
        while (copied < width && copied < dest->size && s.p != s.end) dest->data[copied++] = *s.p++;
        if (copied == 0) {
          stop = true;
          break;
        }
        ++s.count;
        break;
      }
      case 's': {
        s.SkipSpace();
        if (suppress) {
          uint32_t passed = 0;
          while (s.p != s.end && !IsSpace(*s.p) && passed < width) {
            ++s.p;
            ++passed;
          }
          break;
        }
        ScanTextBuffer* dest = va_arg(args, ScanTextBuffer*);
        if (size == Size::kL || dest == nullptr || dest->data == nullptr || dest->size == 0) break;
        // One place is kept for the terminator; the size 0 test above keeps the subtraction from
        // wrapping. With size 4, "hello" is stored as "hel" and "lo" stays unread.
        const uint32_t limit = width < dest->size - 1 ? width : dest->size - 1;
        uint32_t copied = 0;
        while (s.p != s.end && !IsSpace(*s.p) && copied < limit) dest->data[copied++] = *s.p++;
        dest->data[copied] = '\0';
        ++s.count;
        break;
      }
      case '[': {
        std::array<bool, 256> member{};
        bool negate = false;
        if (*f == '^') {
          negate = true;
          ++f;
        }
        // A ']' directly after '[' or '^' belongs to the set instead of closing it.
        if (*f == ']') {
          member[']'] = true;
          ++f;
        }
        while (*f != ']' && *f != '\0') {
          // A '-' has no range meaning here: %[a-z] accepts just 'a', '-' and 'z'.
          member[static_cast<unsigned char>(*f)] = true;
          ++f;
        }
        if (*f == '\0') {
          stop = true;
          break;
        }
        ++f;  // the closing ']'
        if (negate) {
          // The complement covers all 256 byte values, so a negated set also accepts blanks and a
          // NUL inside the counted text.
          for (bool& m : member) m = !m;
        }
        auto is_member = [&](char c) { return member[static_cast<unsigned char>(c)]; };
        if (suppress) {
          uint32_t passed = 0;
          while (s.p != s.end && is_member(*s.p) && passed < width) {
            ++s.p;
            ++passed;
          }
          if (passed == 0) stop = true;
          break;
        }
        ScanTextBuffer* dest = va_arg(args, ScanTextBuffer*);
        if (size == Size::kL || dest == nullptr || dest->data == nullptr || dest->size == 0) break;
        if (width == 0) {
          stop = true;
          break;
        }
        const uint32_t limit = width < dest->size - 1 ? width : dest->size - 1;
        uint32_t copied = 0;
        while (s.p != s.end && is_member(*s.p) && copied < limit) dest->data[copied++] = *s.p++;
        // An empty match ends the scan before the terminator is written, so the buffer keeps its
        // old content.
        if (copied == 0) {
          stop = true;
          break;
        }
        dest->data[copied] = '\0';
        ++s.count;
        break;
      }
      case 'n':
        // Stores the characters consumed so far, skipped blanks included, and does not raise the
        // assignment count.
        StoreInteger(&args, size, static_cast<uint64_t>(static_cast<int64_t>(s.p - s.start)));
        break;
      case '%':
        if (s.p != s.end && *s.p == '%') {
          ++s.p;
        } else {
          stop = true;
        }
        break;
      default:
        break;  // an ignored conversion letter takes no argument
    }
  }
  va_end(args);
  *length = static_cast<int32_t>(s.p - s.start);
  // Suppressed directives do not count: "5" under %*d returns -1, while "x" under %d returns 0
  // because the 'x' stays unread.
  if (s.count == 0 && s.p == s.end) return -1;
  return s.count;
}

int32_t ScanFormatted(const char* text, int32_t* length, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = ScanEngine(text, length, format, args);
  va_end(args);
  return result;
}

int32_t ScanFormattedText(const char* text, const char* format, ...) {
  // The length leaves out the terminating NUL, so the engine stops before it.
  int32_t length = static_cast<int32_t>(std::strlen(text));
  va_list args;
  va_start(args, format);
  const int32_t result = ScanEngine(text, &length, format, args);
  va_end(args);
  return result;
}

}  // namespace title::startup_checks
