// The string-utilities start-up check.
#include <cstring>

#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/string_helpers.h"

namespace title::startup_checks {

using namespace string_utilities_check;
namespace {

// Drives bounded copies, fixed-width text fields, URL and hexadecimal coding, variable-length
// integers and long formatted output. The constructor works through them in order, mostly in
// separate blocks with their own data. Comparisons go to the observer under explicit step numbers,
// and the numbers have gaps because many calls are made without a reported outcome. The small
// helpers above the constructor supply the two copy loops, a length call bounded by the field size
// and a comparison of a stream's text.
constexpr const char* kCheck = "SelfTestStringUtilities";


// The check's own bounded copy: at most size - 1 characters and a terminator.
void CopyBounded(char* dst, const char* src, uint32_t size) {
  uint32_t i = 0;
  for (; i + 1 < size && src[i] != '\0'; ++i) dst[i] = src[i];
  dst[i] = '\0';
  while (src[i] != '\0') ++i;  // the rest of the source is only scanned
}

// A range copy into a zero-filled buffer: stops after a zero byte or at the source limit.
void CopyRange(char* dst, uint32_t dst_size, const char* src, uint32_t limit) {
  uint32_t i = 0;
  for (; i < limit; ++i) {
    // Reached only when limit exceeds dst_size and no zero byte was met; the last copied character
    // is then given up for the terminator.
    if (i == dst_size) {
      dst[dst_size - 1] = '\0';
      while (i < limit && src[i] != '\0') ++i;
      return;
    }
    dst[i] = src[i];
    if (src[i] == '\0') return;
  }
}

template <uint32_t N>
uint32_t Measure(const FixedTextField<N>& field) {
  // Passes N as the bound because a field filled by AssignUnterminatedText may hold no zero byte
  // to stop at.
  return FixedTextLength(field.bytes, N);
}

bool StreamTextIs(const TitleOStringStream& stream, const char* expected, size_t length) {
  // Built with an explicit length, so the expected text may be a prefix of a longer constant.
  const TitleString want(expected, length);
  const TitleString got = stream.str();
  return got.compare(want) == 0;
}

}  // namespace

SelfTestStringUtilities::SelfTestStringUtilities() {
  char b5[5];
  char b15[15];

  // Bounded copies.
  std::memset(b5, 0, sizeof(b5));
  CopyBounded(b5, kL1, 5);
  // The zero at index 4 ends the text, so the copy yields "0123" and the digits after it are not
  // reached.
  const char z[9] = {'0', '1', '2', '3', 0, '5', '6', '7', 0};
  std::memset(b5, 0, sizeof(b5));
  CopyBounded(b5, z, 5);
  std::memset(b5, 0, sizeof(b5));
  CopyBounded(b5, kL2, 5);
  // Only four characters are compared, since a size of 5 leaves room for 4 and the terminator.
  ZQR_CHECK_OBSERVE(kCheck, 3, std::strncmp(b5, kL2, 4) == 0);
  std::memset(b5, 0, sizeof(b5));
  CopyBounded(b5, kL3, 5);
  BoundedStringConcat(b5, kL1, 0);

  // Range copies.
  char a10[10];
  std::memcpy(a10, kA10, sizeof(a10));
  std::memset(b5, 0, sizeof(b5));
  CopyRange(b5, 5, a10, 0);
  std::memset(b5, 0, sizeof(b5));
  CopyRange(b5, 5, a10, 2);
  std::memcpy(a10, kA10, sizeof(a10));
  std::memset(b15, 0, sizeof(b15));
  CopyRange(b15, 15, a10, 10);

  // Text search.
  static_cast<void>(std::strstr(kHaystack, kNeedle1));
  static_cast<void>(std::strstr(kHaystack, kNeedle2));

  // Standard strings.
  {
    TitleString s1(kText13a, 13), s2(kText13b, 13), s3(kText10, 10), s4(kText4, 4);
  }
  {
    TitleString l7(kL7, 7);

    // Fixed-width fields.
    FixedTextField<8> f8a, f8b, f8c;
    FixedTextField<7> f7;
    FixedTextField<16> f16;
    AssignFixedText(&f8a, kS, kNoSourceLimit);
    Measure(f8a);
    ZQR_CHECK_OBSERVE(kCheck, 12, FixedTextEquals(&f8a, kL7) == 1);
    Measure(f8a);
    ConvertFixedText(&f7, &f8a);
    Measure(f7);
    static_cast<void>(std::strlen(kL7));
    Measure(f7);
    AssignFixedText(&f8b, kS, kNoSourceLimit);
    Measure(f8b);
    AssignUnterminatedText(&f8c, kS, kNoSourceLimit);
    Measure(f8c);
    ConvertFixedText(&f16, &f8c);
    Measure(f16);
    const uint32_t n = Measure(f16);
    // Appends the field's text to itself. The source ends where the destination begins, so the n
    // characters read are not overwritten; with n at 8, the copy starts at byte 8 and has 16 - 8 =
    // 8 bytes of room.
    CopyCharsTerminated(f16.bytes + n, f16.bytes, 16 - n, n);
    Measure(f16);
  }
  FixedTextField<8> f8d, f8e;
  AssignFixedText(&f8d, kS, kNoSourceLimit);
  AssignFixedText(&f8d, kEmpty, kNoSourceLimit);
  Measure(f8d);
  AssignZeroPaddedText(&f8e, kS, kNoSourceLimit);
  AssignZeroPaddedText(&f8e, kEmpty, kNoSourceLimit);

  FixedTextField<10> f10a, f10b;
  AssignFixedText(&f10a, kL9Text, kNoSourceLimit);
  FixedTextSubstring(&f10b, &f10a, 2, 8);
  ZQR_CHECK_OBSERVE(kCheck, 20, FixedTextEquals(&f10b, kLS) == 1);

  // Puts bytes of known content behind the field, so what follows a field without a terminator is
  // set rather than left uninitialised.
  struct FieldThenBytes {
    FixedTextField<10> field;
    char after[6];
  };
  FieldThenBytes f10c;
  AssignFixedText(&f10c.field, kS, kNoSourceLimit);
  std::memcpy(f10c.after, kP6, sizeof(kP6));
  {
    TitleOStringStream stream;
    WriteFixedText(stream, &f10c.field);
    // The terminated assignment should keep 9 characters in a 10-byte field. Step 24 below expects
    // all 10 from the unterminated one.
    ZQR_CHECK_OBSERVE(kCheck, 22, StreamTextIs(stream, kL9Text, 9));
  }
  FieldThenBytes f10d;
  AssignUnterminatedText(&f10d.field, kS, kNoSourceLimit);
  std::memcpy(f10d.after, kP6, sizeof(kP6));
  {
    TitleOStringStream stream;
    WriteFixedText(stream, &f10d.field);
    ZQR_CHECK_OBSERVE(kCheck, 24, StreamTextIs(stream, kS, 10));
  }

  // URL and hexadecimal encoding, then decoding.
  {
    char t[17];
    // Copies 17 bytes; the strlen calls below rely on a zero byte among them.
    std::memcpy(t, kT, sizeof(t));
    TitleString encoded;
    {
      const TitleString input(t);
      encoded = UrlEncode(input);
    }
    const TitleString decoded = UrlDecode(encoded);
    ZQR_CHECK_OBSERVE(kCheck, 25, decoded.compare(0, decoded.size(), t, std::strlen(t)) == 0);
    char encoded_buffer[32];
    char decoded_buffer[32];
    const uint32_t encoded_length =
        UrlEncodeBuffer(encoded_buffer, 32, t, static_cast<uint32_t>(std::strlen(t)));
    // The length returned by the encoder tells the decoder how much of the buffer to read.
    UrlDecodeBuffer(decoded_buffer, 32, encoded_buffer, encoded_length);
  }
  {
    const TitleString input(kT, 16);
    const TitleString x = HexEncode(input);
    const TitleString y = HexDecode(x);
    ZQR_CHECK_OBSERVE(kCheck, 27, y.compare(input) == 0);
  }
  {
    // Five digits is an odd count, so the last one has no partner to form a byte. The outcome is
    // not reported.
    const TitleString input(kX5, 5);
    const TitleString decoded = HexDecode(input);
  }

  // Variable-length integers.
  struct VarCase {
    // Stored in the row rather than derived from its position, so reordering the rows does not
    // change the reported numbers.
    int32_t step;
    bool single_put;
    uint32_t value;
    const char* expected;
    size_t length;
  };
  // The lengths fit seven value bits per byte: 150 is above 127 and takes two bytes, and a full
  // 32-bit value takes five.
  const VarCase var_cases[] = {
      {29, true, 1, kE1, 1},           {30, false, 150, kE2, 2}, {31, false, 0xFFFFFFFFu, kE5, 5},
      {32, false, 2, kE1b, 1},         {33, false, 1, kE1, 1},   {34, false, 0xFFFFFFFFu, kE5, 5},
  };
  for (const VarCase& c : var_cases) {
    const TitleString expected(c.expected, c.length);
    TitleOStringStream stream;
    if (c.single_put) {
      // Writes the value as one raw byte, bypassing the integer encoder; step 33 expects the
      // encoder to produce the same for 1.
      stream.put(static_cast<char>(c.value));
    } else {
      WriteVarUInt32(stream, c.value);
    }
    const TitleString text = stream.str();
    // Step 34 repeats the value of step 31 but goes through the equality operator instead of
    // compare.
    ZQR_CHECK_OBSERVE(kCheck, c.step, c.step == 34 ? text == expected : text.compare(expected) == 0);
  }

  // Formatting past the first buffer.
  {
    char d[257];
    // The digits repeat every ten places, so d[255] is '5' and a piece lost or shifted by other
    // than a multiple of ten shows up.
    for (int i = 0; i < 256; ++i) d[i] = static_cast<char>('0' + i % 10);
    d[256] = '\0';
    const TitleString result = FormatString("%s", d);
    // Limits the loop to characters that both texts have; a wrong length has already made same
    // false.
    const size_t n = result.size() < 256 ? result.size() : 256;
    bool same = result.size() == 256;
    for (size_t i = 0; i < n; ++i) {
      if (result[i] != d[i]) {
        same = false;
        break;
      }
    }
    ZQR_CHECK_OBSERVE(kCheck, 36, same);
  }
}

}  // namespace title::startup_checks
