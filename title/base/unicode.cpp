/*
 * Converts between UTF-16 units and narrow text in which UTF-8 and two-byte Shift-JIS characters
 * may be mixed. Every narrow reader goes through DecodeNarrowChar, which handles one character and
 * reports its length, the terminator, bad bytes or a character cut off by the bound; the callers
 * advance by that length and differ in how they treat the last two results. The UTF-16 side
 * encodes unit by unit. Nothing is kept between calls, and a caller of Utf16ToUtf8Buffer resumes
 * through the source pointer it passed in.
 */
#include "title/base/unicode.h"

#include "title/base/shift_jis.h"

namespace title::base {
namespace {

constexpr int32_t kInvalid = -1;
constexpr int32_t kShort = -2;

// Has to agree with EncodeUtf8Char, or the counting pass of Utf16ToUtf8Buffer would return a size
// that does not match the writing pass.
uint32_t EncodedLength(uint32_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

bool IsContinuation(unsigned b) { return b >= 0x80 && b <= 0xBF; }

// Decodes one narrow character of at most `available` bytes into *value. Returns the
// character's length in the text (1-4, 2 for a Shift-JIS pair), 0 at the terminator,
// kInvalid or kShort. Each byte is read only after the one before it was accepted, so a
// terminated text is never read past its terminator.
int32_t DecodeNarrowChar(const unsigned char* in, uint32_t available, uint16_t* value) {
  // Read before `available` is tested, so callers must make sure that at least one byte exists.
  const unsigned lead = in[0];
  if (lead < 0x80) {
    if (available < 1) return kShort;
    *value = static_cast<uint16_t>(lead);
    return lead == 0 ? 0 : 1;
  }
  // These bytes are only continuation bytes in UTF-8 and cannot start a character there, so they
  // can mark a Shift-JIS pair without ambiguity.
  if (lead >= 0x81 && lead <= 0x9F) {
    if (available < 2) return kShort;
    char scratch[4] = {};
    if (DecodeShiftJisChar(scratch, reinterpret_cast<const char*>(in)) == 0) return kInvalid;
    uint16_t decoded = 0;
    // The pair was turned into UTF-8 in scratch, and a second pass through this function yields
    // its value. A result of 0 is rejected too, so a pair is never mistaken for the terminator.
    if (DecodeNarrowChar(reinterpret_cast<const unsigned char*>(scratch), 4, &decoded) <= 0) {
      return kInvalid;
    }
    *value = decoded;
    return 2;
  }
  uint32_t length;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
  } else {
    return kInvalid;  // 0x80, 0xA0-0xBF, 0xF8-0xFF
  }
  if (available < length) return kShort;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  // The second byte's range depends on the lead. C0, C1 and the raised lower limits exclude values
  // that have a shorter encoding, ED stops before the surrogates (ED A0 80 would be D800), and F4
  // to F7 are held to the Unicode maximum of 10FFFF.
  switch (lead) {
    case 0xC0:
    case 0xC1:
    case 0xF5:
    case 0xF6:
    case 0xF7:
      return kInvalid;
    case 0xE0: low = 0xA0; break;
    case 0xED: high = 0x9F; break;
    case 0xF0: low = 0x90; break;
    case 0xF4: high = 0x8F; break;
    default: break;
  }
  const unsigned b1 = in[1];
  if (b1 < low || b1 > high) return kInvalid;
  if (length == 2) {
    *value = static_cast<uint16_t>(((lead & 0x1F) << 6) + (b1 & 0x3F));
    return 2;
  }
  const unsigned b2 = in[2];
  if (!IsContinuation(b2)) return kInvalid;
  if (length == 3) {
    *value = static_cast<uint16_t>(((lead & 0x0F) << 12) + ((b1 & 0x3F) << 6) + (b2 & 0x3F));
    return 3;
  }
  const unsigned b3 = in[3];
  if (!IsContinuation(b3)) return kInvalid;
  *value = static_cast<uint16_t>(((b1 & 0x0F) << 12) + ((b2 & 0x3F) << 6) + (b3 & 0x3F));
  return 4;
}

const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

// Writes no terminator and needs room for up to three bytes. The unit 20AC becomes E2 82 AC.
uint32_t EncodeUtf8Char(char* destination, uint16_t unit) {
  if (destination == nullptr) return 0;
  const uint32_t u = unit;
  if (u < 0x80) {
    destination[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    destination[0] = static_cast<char>(0xC0 + (u >> 6));
    destination[1] = static_cast<char>(0x80 + (u & 0x3F));
    return 2;
  }
  destination[0] = static_cast<char>(0xE0 + (u >> 12));
  destination[1] = static_cast<char>(0x80 + ((u >> 6) & 0x3F));
  destination[2] = static_cast<char>(0x80 + (u & 0x3F));
  return 3;
}

uint32_t MeasureUtf8Length(const char16_t* text, uint32_t limit) {
  if (text == nullptr) return 0;
  uint32_t total = 0;
  for (; *text != 0; ++text) {
    const uint32_t n = EncodedLength(*text);
    // Comparing with the space left avoids the overflow that total + n could have near the 32-bit
    // limit; total never exceeds limit, so the subtraction cannot wrap.
    if (n > limit - total) break;
    total += n;
  }
  return total;
}

uint32_t Utf16ToUtf8Buffer(char* destination, const char16_t** source, uint32_t size) {
  if (source == nullptr || *source == nullptr) return 0;
  const char16_t* p = *source;
  // Without a destination the size is ignored and the full length is returned, not counting the
  // terminator.
  if (destination == nullptr) {
    uint32_t total = 0;
    for (; *p != 0; ++p) total += EncodedLength(*p);
    *source = nullptr;
    return total;
  }
  if (size == 0) return 0;
  uint32_t written = 0;  // invariant: written < size, so the terminator always has room
  for (; *p != 0; ++p) {
    // Encoding into scratch first keeps a partial character out of the destination when the space
    // runs out. With size 3, a three-byte unit is refused and an empty string is left.
    char scratch[3];
    const uint32_t n = EncodeUtf8Char(scratch, *p);
    if (n >= size - written) {  // the unit and the terminator would not both fit
      destination[written] = 0;
      *source = p;
      return written;
    }
    for (uint32_t k = 0; k < n; ++k) destination[written + k] = scratch[k];
    written += n;
  }
  destination[written] = 0;
  *source = nullptr;
  return written;
}

uint32_t Utf16ToUtf8String(char* destination, const char16_t* source, uint32_t size) {
  // Only the local copy of the pointer is advanced, so the caller cannot see from it where a cut
  // text stopped.
  return Utf16ToUtf8Buffer(destination, &source, size);
}

int32_t DecodeUtf8Char(char16_t* out, const char* in, uint32_t available) {
  if (in == nullptr) return 0;
  // Has to come before the decoder, which reads its first byte unconditionally.
  if (available == 0) return kInvalid;
  uint16_t value = 0;
  const int32_t r = DecodeNarrowChar(Bytes(in), available, &value);
  if (r >= 0 && out != nullptr) *out = value;
  return r;
}

int32_t Utf8ToUtf16String(char16_t* destination, const char* source, int32_t capacity) {
  if (capacity <= 0 || source == nullptr) return 0;
  const unsigned char* p = Bytes(source);
  int32_t n = 0;
  for (;;) {
    uint16_t value = 0;
    const int32_t r = DecodeNarrowChar(p, kNoLimit, &value);
    // Fails the whole call; units already stored remain in the destination without a terminator.
    if (r < 0) return kInvalid;
    if (destination != nullptr) {
      // The capacity includes the terminator: "abcdef" with capacity 4 stores three units and
      // returns 3.
      if (r == 0 || n + 1 >= capacity) {
        destination[n] = 0;
        return n;
      }
      destination[n] = value;
    } else if (r == 0) {
      return n;
    }
    p += r;
    ++n;
    if (n >= capacity) return capacity;  // counting only
  }
}

int32_t Utf8ToUtf16Bounded(char16_t* destination, const char* source, int32_t capacity,
                           uint32_t length) {
  const int32_t cap = capacity < 0 ? 0 : capacity;
  int32_t n = 0;
  if (source != nullptr && length != 0) {
    const unsigned char* p = Bytes(source);
    uint32_t left = length;
    for (;;) {
      // Returns without a terminator when the destination is full: "abc" with capacity 3 fills all
      // three units and returns 3.
      if (n >= cap) return n;
      uint16_t value = 0;
      const int32_t r = DecodeNarrowChar(p, left, &value);
      // A character cut off by the length ends the text normally and is dropped, while bad bytes
      // make the call fail.
      if (r == kShort || r == 0) break;
      if (r == kInvalid) return kInvalid;
      if (destination != nullptr) destination[n] = value;
      ++n;
      p += r;
      left -= static_cast<uint32_t>(r);
      // Stops before the decoder could read a byte beyond the given length.
      if (left == 0) break;
    }
  }
  if (destination != nullptr && n < cap) destination[n] = 0;
  return n;
}

int32_t MeasureNarrowText(const char* text, uint32_t limit) {
  if (text == nullptr) return 0;
  const unsigned char* p = Bytes(text);
  uint32_t length = 0;
  while (p[length] != 0) {
    const uint32_t remaining = limit - length;
    if (remaining == 0) break;
    uint16_t value = 0;
    const int32_t r = DecodeNarrowChar(p + length, remaining, &value);
    // A character that crosses the limit is left out: for "abc" and a three-byte character with
    // limit 4, one byte remains and the result is 3.
    if (r == kShort) break;
    if (r == kInvalid) return kInvalid;
    length += static_cast<uint32_t>(r);
  }
  return static_cast<int32_t>(length);
}

}  // namespace title::base
