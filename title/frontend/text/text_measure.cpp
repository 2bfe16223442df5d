// Text measurement: the size a text takes with the layout's glyph and line rules, wrapped at a
// maximum width instead of a box.
#include <algorithm>

#include "title/base/unicode.h"
#include "title/frontend/text/text_constants.h"
#include "title/frontend/text/text_glyphs.h"
#include "title/live/live.h"

namespace title::frontend {

// Adds up glyph advances in font units, wraps where a line would pass the maximum width, and
// scales the sums back at the end. The byte entry converts to UTF-16 in a stack buffer and passes
// it to the entry that cuts at line feeds, which keeps the widest line and sums the heights. Both
// clear the output first, so a null, empty or unconvertible text measures 0 by 0 there.
TextExtent& MeasureTextLine(TextExtent& out, const TextStyle& style, const char16_t* first, const char16_t* end,
                            float max_width) {
  out = {};
  if (style.element == nullptr) return out;
  const TextElement& e = *style.element;
  float x = 0.0f, y = 0.0f, widest = 0.0f;
  uint16_t previous = 0;
  const char16_t* space = nullptr;
  bool line_empty = true;
  const float spacing_step = FontUnits(e.spacingX, e.scaleX);
  const float limit = max_width > 0.0f ? FontUnits(max_width, e.scaleX) : 0.0f;
  const bool wrap = limit > 0.0f;
  const bool at_spaces = wrap && live::GetLanguageFlag() != 0;
  for (const char16_t* p = first; p < end;) {
    const auto c = static_cast<uint16_t>(*p);
    if (IsSkippedTextCode(c)) {
      previous = c;
      ++p;
      continue;
    }
    const GlyphQuad q = LookupGlyph(e, c);
    if (previous != 0) x += spacing_step;
    // As in the layout: a glyph on a line that is still empty is placed there.
    if (wrap && x + q.advance > limit && !line_empty) {
      const char16_t* start = p;
      // A space that crosses the limit is dropped: with 10-unit glyphs and a limit of 50, "ab cd
      // efg" resumes at e.
      if (at_spaces && c == 32) {
        start = p + 1;
      } else if (at_spaces && space != nullptr) {
        start = space + 1;
      }
      // x still includes letters that go back to the next line, so a wrapped line can measure
      // wider than what it keeps.
      widest = std::max(widest, x);
      x = 0.0f;
      y += FontUnits(e.spacingY + e.charHeight, e.scaleY);
      previous = 0;
      // A space kept from the old line would send the next overflow back to the same place,
      // without end.
      space = nullptr;
      line_empty = true;
      p = start;
      continue;
    }
    if (wrap && c == 32) space = p;
    x += q.advance;
    previous = c;
    line_empty = false;
    ++p;
  }
  out.width = e.scaleX * std::max(widest, x);
  out.height = e.scaleY * y + e.charHeight;
  return out;
}

TextExtent& MeasureText(TextExtent& out, const TextStyle& style, const char16_t* text, int32_t count,
                        float max_width) {
  out = {};
  if (style.element == nullptr || text == nullptr || count <= 0) return out;
  const char16_t* p = text;
  const char16_t* const end = text + count;
  while (p < end) {
    const char16_t* feed = std::find(p, end, u'\n');
    TextExtent line;
    MeasureTextLine(line, style, p, feed, max_width);
    out.width = std::max(out.width, line.width);
    out.height += line.height;
    // A final line feed opens no further line, so "\n" alone has one line's height.
    if (feed == end || feed + 1 == end) break;
    out.height += style.element->spacingY;
    p = feed + 1;
  }
  return out;
}

TextExtent& MeasureTextString(TextExtent& out, const TextStyle& style, const char* text, int32_t length,
                              float max_width) {
  out = {};
  if (text == nullptr || length < 0) return out;
  char16_t units[kTextUnits];
  const int32_t n = base::Utf8ToUtf16Bounded(units, text, static_cast<int32_t>(kTextUnits),
                                                   static_cast<uint32_t>(length));
  if (n < 0) return out;
  return MeasureText(out, style, units, n, max_width);
}

}  // namespace title::frontend
