/*
 * Text routines over fixed-width fields, bounded buffers and TitleString: assigning, comparing,
 * cutting, formatting, and URL and hex coding. A FixedTextField of N bytes holds up to N - 1
 * characters with a terminator or, through the unterminated assignments, up to N with none.
 * Readers therefore find the length through FixedTextLength, which stops at the field's width. The
 * overloads for given widths are thin front ends of the templates at the top. The URL routines
 * that write into a buffer return the count written and add no terminator.
 */
#include "title/startup_checks/string_helpers.h"

#include <cstring>
#include <stdexcept>

#include "title/startup_checks/char_tables.h"
#include "title/startup_checks/startup_checks_constants.h"

namespace title::startup_checks {
namespace {

uint32_t TextLengthWithin(const char* src, uint32_t limit) {
  const void* zero = std::memchr(src, 0, limit);
  return zero == nullptr ? limit : static_cast<uint32_t>(static_cast<const char*>(zero) - src);
}

// Length of a terminated text, or of the first src_limit bytes when no zero byte comes
// before. An all-ones limit reads up to the terminator only.
uint32_t SourceLength(const char* src, uint32_t src_limit) {
  if (src_limit == kNoSourceLimit) return static_cast<uint32_t>(std::strlen(src));
  return TextLengthWithin(src, src_limit);
}

// Keeps at most N - 1 characters: "FIXEDTEXT-12" in an eight-byte field becomes "FIXEDTE" and a
// zero. Bytes after the terminator keep their old content.
template <uint32_t N>
FixedTextField<N>* AssignTerminated(FixedTextField<N>* field, const char* src, uint32_t src_limit) {
  // Assigning a field to itself changes nothing; memcpy must not be given overlapping ranges.
  if (static_cast<const void*>(field) == static_cast<const void*>(src)) return field;
  const uint32_t len = SourceLength(src, src_limit);
  const uint32_t n = len < N - 1 ? len : N - 1;
  std::memcpy(field->bytes, src, n);
  field->bytes[n] = '\0';
  return field;
}

template <uint32_t N>
FixedTextField<N>* AssignUnterminated(FixedTextField<N>* field, const char* src, uint32_t src_limit) {
  if (static_cast<const void*>(field) == static_cast<const void*>(src)) return field;
  const uint32_t len = SourceLength(src, src_limit);
  const uint32_t n = len < N ? len : N;
  std::memcpy(field->bytes, src, n);
  // With N or more source characters the field is full and has no terminator.
  if (n < N) field->bytes[n] = '\0';
  return field;
}

template <uint32_t N>
int32_t FieldEquals(const FixedTextField<N>* field, const char* text) {
  const uint32_t len_f = FixedTextLength(field->bytes, N);
  const uint32_t len_t = static_cast<uint32_t>(std::strlen(text));
  // The text's full length takes part, so a text longer than the field never equals it, even when
  // the field holds its beginning.
  return CompareCharRanges(field->bytes, len_f, text, len_t) == 0 ? 1 : 0;
}

template <uint32_t D>
FixedTextField<D>* ConvertField(FixedTextField<D>* field, const FixedTextField<8>* source) {
  // The source may use all eight bytes without a terminator, so the limit of 8 keeps the read
  // inside it. A seven-byte target keeps six characters.
  return AssignTerminated(field, source->bytes, 8);
}

}  // namespace

int32_t CompareCharRanges(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
  const uint32_t n = a_length < b_length ? a_length : b_length;
  for (uint32_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned, so 0xE9 sorts after 'z' whatever the sign of char.
    const int32_t d = static_cast<int32_t>(static_cast<unsigned char>(a[i])) -
                      static_cast<int32_t>(static_cast<unsigned char>(b[i]));
    if (d < 0) return -1;
    if (d > 0) return 1;
  }
  if (a_length < b_length) return -1;
  if (a_length > b_length) return 1;
  return 0;
}

uint32_t BoundedStringConcat(char* dst, const char* src, uint32_t size) {
  const void* zero = size == 0 ? nullptr : std::memchr(dst, 0, size);
  // No terminator within size means no place to append: dst stays as it is and the result is size
  // plus the source length. A size of 0 takes this path too, without reading dst.
  if (zero == nullptr) return size + static_cast<uint32_t>(std::strlen(src));
  const uint32_t len = static_cast<uint32_t>(static_cast<const char*>(zero) - dst);
  return len + BoundedStringCopy(dst + len, src, size - len);
}

uint32_t FixedTextLength(const char* field, uint32_t width) { return TextLengthWithin(field, width); }

uint32_t CopyCharsTerminated(char* dst, const char* src, uint32_t dst_size, uint32_t count) {
  // Must come first: with a size of 0, dst_size - 1 would wrap to 4294967295.
  if (dst_size == 0) return 0;
  const uint32_t n = count < dst_size - 1 ? count : dst_size - 1;
  // Copies n bytes without looking for a zero, so src must hold that many; memmove allows the
  // ranges to overlap.
  std::memmove(dst, src, n);
  dst[n] = '\0';
  return n;
}

FixedTextField<8>* AssignFixedText(FixedTextField<8>* field, const char* src, uint32_t src_limit) {
  return AssignTerminated(field, src, src_limit);
}
FixedTextField<10>* AssignFixedText(FixedTextField<10>* field, const char* src, uint32_t src_limit) {
  return AssignTerminated(field, src, src_limit);
}
FixedTextField<8>* AssignUnterminatedText(FixedTextField<8>* field, const char* src, uint32_t src_limit) {
  return AssignUnterminated(field, src, src_limit);
}
FixedTextField<10>* AssignUnterminatedText(FixedTextField<10>* field, const char* src,
                                           uint32_t src_limit) {
  return AssignUnterminated(field, src, src_limit);
}

FixedTextField<8>* AssignZeroPaddedText(FixedTextField<8>* field, const char* src, uint32_t src_limit) {
  if (static_cast<const void*>(field) == static_cast<const void*>(src)) return field;
  const uint32_t len = SourceLength(src, src_limit);
  const uint32_t n = len < 7 ? len : 7;
  std::memcpy(field->bytes, src, n);
  // Clears the whole rest, not just one byte: three characters are followed by five zeros.
  std::memset(field->bytes + n, 0, 8 - n);
  return field;
}

FixedTextField<7>* ConvertFixedText(FixedTextField<7>* field, const FixedTextField<8>* source) {
  return ConvertField(field, source);
}
FixedTextField<16>* ConvertFixedText(FixedTextField<16>* field, const FixedTextField<8>* source) {
  return ConvertField(field, source);
}

int32_t FixedTextEquals(const FixedTextField<8>* field, const char* text) { return FieldEquals(field, text); }
int32_t FixedTextEquals(const FixedTextField<10>* field, const char* text) { return FieldEquals(field, text); }

FixedTextField<10>* FixedTextSubstring(FixedTextField<10>* dst, const FixedTextField<10>* src,
                                       uint32_t pos, uint32_t count) {
  const uint32_t len = FixedTextLength(src->bytes, 10);
  // A position at the end throws too, so an empty source throws for every position.
  if (pos >= len) throw std::out_of_range(kFixedTextPositionMessage);
  uint32_t n = count < len - pos ? count : len - pos;
  // A source filled to all ten bytes could give n = 10; nine leaves room for the terminator.
  if (n > 9) n = 9;
  std::memcpy(dst->bytes, src->bytes + pos, n);
  dst->bytes[n] = '\0';
  return dst;
}

std::ostream& WriteFixedText(std::ostream& stream, const FixedTextField<10>* field) {
  const uint32_t len = FixedTextLength(field->bytes, 10);
  const TitleString text(field->bytes, len);
  // The standard inserter: honours width, fill and adjustment, then resets the width.
  return stream << std::string_view(text.data(), text.size());
}

std::ostream& WriteVarUInt32(std::ostream& stream, uint32_t value) {
  // Seven bits go out at a time, lowest first, with the top bit set while more follow: 150 becomes
  // 0x96, 0x01. Zero skips the loop and still writes one byte.
  while (value > 127) {
    stream.put(static_cast<char>((value & 127u) | 128u));
    value >>= 7;
  }
  stream.put(static_cast<char>(value));
  return stream;
}

TitleString FormatStringV(FormatLiteral format, va_list args) {
  char buffer[256];
  va_list first;
  // A pass uses up its list, so each of the two gets its own copy.
  va_copy(first, args);
  const int32_t r = title::base::FormatStringBoundedV(buffer, sizeof(buffer), format, first);
  va_end(first);
  if (r < 0) return TitleString();
  if (r < 256) return TitleString(buffer, static_cast<size_t>(r));
  // A first result of 256 or more is taken as the full length, too long for the buffer. The extra
  // byte takes the terminator and the resize drops it.
  TitleString result(static_cast<size_t>(r) + 1, '\0');
  va_list second;
  va_copy(second, args);
  const int32_t again =
      title::base::FormatStringBoundedV(result.data(), static_cast<uint32_t>(r) + 1, format, second);
  va_end(second);
  if (again != r) return TitleString();
  result.resize(static_cast<size_t>(r));
  return result;
}

TitleString FormatString(FormatLiteral format, ...) {
  va_list args;
  va_start(args, format);
  TitleString result = FormatStringV(format, args);
  va_end(args);
  return result;
}

// Stops at a zero byte, at the end of the source or when the next item does not fit. An escape is
// written whole or not at all: with two bytes left the loop ends. The count alone does not tell a
// cut from a finished text.
uint32_t UrlEncodeBuffer(char* dst, uint32_t dst_size, const char* src, uint32_t src_length) {
  if (dst == nullptr || src == nullptr) return 0;
  uint32_t out = 0;
  for (uint32_t i = 0; i < src_length; ++i) {
    if (out >= dst_size) break;
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c == 0) break;
    if (UrlPassTable[c] != 0) {
      dst[out++] = static_cast<char>(c);
      continue;
    }
    // Compare the room that remains, so the test cannot wrap.
    if (dst_size - out < 3) break;
    dst[out++] = '%';
    dst[out++] = HexDigitChars[c >> 4];
    dst[out++] = HexDigitChars[c & 15];
  }
  return out;
}

uint32_t UrlDecodeBuffer(char* dst, uint32_t dst_size, const char* src, uint32_t src_length) {
  if (dst == nullptr || src == nullptr) return 0;
  uint32_t out = 0;
  uint32_t i = 0;
  while (i < src_length) {
    if (out >= dst_size) break;
    const unsigned char c = static_cast<unsigned char>(src[i++]);
    if (c == 0) break;
    unsigned char byte = c;
    if (c == '+') {
      byte = ' ';
    } else if (c == '%') {
      // An escape cut short by the end is dropped. i is at most src_length here, so the
      // subtraction cannot wrap.
      if (src_length - i < 2) break;
      const int32_t h = HexDigitValueTable[static_cast<unsigned char>(src[i])];
      const int32_t l = HexDigitValueTable[static_cast<unsigned char>(src[i + 1])];
      i += 2;
      // A bad digit ends decoding but keeps the output so far. "%41" passes and gives 4 * 16 + 1 =
      // 65, 'A'.
      if (h < 0 || l < 0) break;
      byte = static_cast<unsigned char>(h * 16 + l);
    }
    dst[out++] = static_cast<char>(byte);
  }
  return out;
}

// Unlike UrlEncodeBuffer this does not stop at a zero byte. Three characters per byte is the worst
// case, so the reserve covers the whole result.
TitleString UrlEncode(const TitleString& text) {
  TitleString result;
  result.reserve(3 * text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (UrlPassTable[c] != 0) {
      result.push_back(ch);
    } else {
      result.push_back('%');
      result.push_back(HexDigitChars[c >> 4]);
      result.push_back(HexDigitChars[c & 15]);
    }
  }
  return result;
}

// Decodes as UrlDecodeBuffer does, but keeps zero bytes in the text; a bad or short escape ends
// the result there.
TitleString UrlDecode(const TitleString& text) {
  TitleString result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c == '+') {
      result.push_back(' ');
    } else if (c == '%') {
      if (text.size() - i < 2) break;
      const int32_t h = HexDigitValueTable[static_cast<unsigned char>(text[i])];
      const int32_t l = HexDigitValueTable[static_cast<unsigned char>(text[i + 1])];
      i += 2;
      if (h < 0 || l < 0) break;
      result.push_back(static_cast<char>(h * 16 + l));
    } else {
      result.push_back(static_cast<char>(c));
    }
  }
  return result;
}

TitleString HexEncode(const TitleString& text) {
  TitleString result;
  result.reserve(2 * text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    result.push_back(HexDigitChars[c >> 4]);
    result.push_back(HexDigitChars[c & 15]);
  }
  return result;
}

TitleString HexDecode(const TitleString& text) {
  TitleString result;
  const size_t n = text.size();
  size_t i = 0;
  if (n % 2 == 0) {
    result.reserve(n / 2);
  } else {
    result.reserve(n / 2 + 1);
    // With an odd count the first digit stands alone as a byte: "123" gives 0x01, 0x23. What
    // remains is even, so the loop below reads whole pairs.
    const int32_t v = HexDigitValueTable[static_cast<unsigned char>(text[0])];
    if (v < 0) return result;
    result.push_back(static_cast<char>(v));
    i = 1;
  }
  for (; i + 1 < n; i += 2) {
    const int32_t h = HexDigitValueTable[static_cast<unsigned char>(text[i])];
    const int32_t l = HexDigitValueTable[static_cast<unsigned char>(text[i + 1])];
    if (h < 0 || l < 0) break;
    result.push_back(static_cast<char>(h * 16 + l));
  }
  return result;
}

}  // namespace title::startup_checks
