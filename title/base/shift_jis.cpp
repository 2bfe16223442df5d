/*
 * Turns Shift JIS text into UTF-8 one character at a time. A two-byte code becomes a JIS row and
 * cell, which index the Unicode table, and the result is written as two or three bytes; other
 * bytes are copied as they are.
 */
#include "title/base/shift_jis.h"

namespace title::base {

uint16_t ShiftJisToJis(uint16_t code) {
  const unsigned lead = code >> 8;
  const unsigned trail = code & 0xFFu;
  const bool lead_ok = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
  const bool trail_ok = trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
  if (!lead_ok || !trail_ok) return 0;
  // Each lead byte covers two rows, and a trail from 0x9F up selects the second. For 0x889F the
  // row is 0x2F + 1 = 0x30 and the cell 0x21, giving 0x3021.
  unsigned row = lead <= 0x9F ? 2 * lead - 0xE1 : 2 * lead - 0x161;
  if (trail >= 0x9F) ++row;
  unsigned cell;
  if (trail <= 0x7E) {
    cell = trail - 0x1F;
  } else if (trail <= 0x9E) {
    cell = trail - 0x20;
  } else {
    cell = trail - 0x7E;
  }
  return static_cast<uint16_t>((row << 8) + cell);
}

uint16_t JisToUnicode(uint16_t code) {
  const unsigned jis = ShiftJisToJis(code);
  const unsigned row = jis >> 8;
  const unsigned cell = jis & 0xFFu;
  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return 0;
  return JisUnicodeTable[(row - 0x21) * 94 + (cell - 0x21)];
}

uint32_t DecodeShiftJisChar(char* out, const char* in) {
  const unsigned b = static_cast<unsigned char>(in[0]);
  if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
    const unsigned trail = static_cast<unsigned char>(in[1]);
    const unsigned u = JisToUnicode(static_cast<uint16_t>((b << 8) | trail));
    // Also catches the 0 of an invalid code; nothing is written then.
    if (u < 0x80) return 0;
    if (u < 0x800) {
      out[0] = static_cast<char>(0xC0 + (u >> 6));
      out[1] = static_cast<char>(0x80 + (u & 0x3F));
      return 2;
    }
    out[0] = static_cast<char>(0xE0 + (u >> 12));
    out[1] = static_cast<char>(0x80 + ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 + (u & 0x3F));
    return 3;
  }
  out[0] = in[0];
  return 1;
}

}  // namespace title::base
