// Text layout and glyph drawing: formatting and conversion, lines cut at line feeds, glyph
// placement with clipping, wrapping and alignment, and one shape item per line.
#include <algorithm>
#include <cstdarg>

#include "title/base/format.h"
#include "title/base/string_util.h"
#include "title/base/unicode.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/text/font.h"
#include "title/frontend/text/text_constants.h"
#include "title/frontend/text/text_glyphs.h"
#include "title/live/live.h"
#include "title/render/render.h"

namespace title::frontend {

float FontUnits(float screen, float scale) { return scale != 0.0f ? screen / scale : 0.0f; }

bool IsSkippedTextCode(uint16_t code) {
  if (code == 0xFFFF) return true;
  return code <= 127 && (base::CharClassTable[code] & kTextPrintableClass) == 0;
}

bool IsSymbolGlyph(uint16_t code) { return code >= kSymbolGlyphFirst && code <= kSymbolGlyphLast; }

GlyphQuad LookupGlyph(const TextElement& element, uint16_t code) {
  GlyphQuad q;
  if (element.face == nullptr) return q;
  const GlyphCell& cell = GetGlyphCell(*element.face, code);
  q.textureX = static_cast<float>(cell.column) * element.pitchX;
  q.textureY = static_cast<float>(cell.row) * element.pitchY;
  q.width = cell.narrow != 0 ? element.cellWidth * 0.5f : element.cellWidth;
  q.height = element.cellHeight;
  q.xOffset = 0.0f;
  q.advance = q.width;
  if (element.layoutMode == 2 && !(element.selectorIndex == 1 && code == kFullWidthColon)) {
    q.xOffset = cell.leftOffset;
    q.advance = cell.advance;
  }
  return q;
}

void EmitGlyphQuad(std::vector<ShapeVertex>& vertices, uint32_t flags, const float pen[2], const GlyphQuad& q,
                   const uint8_t colour[4]) {
  const float left = pen[0] - q.xOffset, top = pen[1];
  const float right = left + q.width, bottom = top + q.height;
  float tx = q.textureX, ty = q.textureY, tw = q.width, th = q.height;
  if ((flags & kTextInsetTexels) != 0) {
    tx += 0.5f;
    ty += 0.5f;
    tw -= 1.0f;
    th -= 1.0f;
  }
  const float tr = tx + tw, tb = ty + th;
  const float corners[4][4] = {{left, top, tx, ty}, {right, top, tr, ty}, {right, bottom, tr, tb}, {left, bottom, tx, tb}};
  for (const auto& c : corners) {
    ShapeVertex v;
    v.x = c[0];
    v.y = c[1];
    v.z = 0.0f;
    v.u = c[2];
    v.v = c[3];
    for (int i = 0; i < 4; ++i) v.colour[i] = colour[i];
    vertices.push_back(v);
  }
}

namespace {

// The screen mode's size, for centring without a box.
void ScreenModeSize(int32_t mode, float& width, float& height) {
  render::VideoModeRecord r;
  render::DescribeVideoMode(&r, static_cast<uint32_t>(mode));
  width = static_cast<float>(static_cast<int32_t>(r.width));
  height = static_cast<float>(static_cast<int32_t>(r.height));
}

// The glyphs of one line placed in font units from the line's origin: their quads, the widest
// line's width and the last line's depth (a wrap starts a new line below while the box has
// room; a clip drops what falls outside the box).
struct PlacedLine {
  std::vector<ShapeVertex> vertices;
  float widest = 0.0f;
  float depth = 0.0f;
};

PlacedLine PlaceLineGlyphs(const TextStyle& style, uint32_t flags, const char16_t* first, const char16_t* end) {
  const TextElement& e = *style.element;
  const bool clip = (flags & kTextClip) != 0;
  const float* box = style.box;
  PlacedLine placed;
  std::vector<ShapeVertex>& vertices = placed.vertices;
  vertices.reserve(kTextLineVertices);
  const float ax = style.pen[0];
  float x = 0.0f, y = 0.0f, widest = 0.0f;
  uint16_t previous = 0;
  const char16_t* space = nullptr;  // the remembered space of this line
  uint32_t since_space = 0;         // glyphs drawn after it
  bool line_empty = true;           // nothing placed on the current line yet
  const float spacing_step = FontUnits(e.spacingX, e.scaleX);
  const float left_limit = clip ? FontUnits(box[0] - ax, e.scaleX) : 0.0f;
  const float right_limit = clip ? FontUnits(box[0] + box[2] - ax, e.scaleX) : 0.0f;
  const bool wrap = (flags & kTextWrap) != 0;
  const bool at_spaces = (flags & kTextWrapAtSpaces) != 0;
  for (const char16_t* p = first; p < end;) {
    const auto c = static_cast<uint16_t>(*p);
    if (IsSkippedTextCode(c)) {
      previous = c;
      ++p;
      continue;
    }
    const GlyphQuad q = LookupGlyph(e, c);
    if (previous != 0 && !IsSymbolGlyph(previous)) x += spacing_step;
    bool fits = !clip || !(left_limit > x || x + q.advance > right_limit);
    // A glyph that would wrap off a line that is still empty is placed on it, so a glyph wider
    // than the box (or lines of no height) cannot wrap for ever.
    if (!fits && wrap && line_empty) fits = true;
    if (!fits) {
      if (wrap) {
        const char16_t* start = p;
        if (at_spaces && c == 32) {
          start = p + 1;
        } else if (at_spaces && space != nullptr) {
          start = space + 1;
          const size_t drop = std::min<size_t>(size_t{since_space} * 4, vertices.size());
          vertices.resize(vertices.size() - drop);
        }
        // The new line's depth in screen units against the box.
        if (!(e.scaleY * y + e.spacingY + e.charHeight > box[3])) {
          widest = std::max(widest, x);
          x = 0.0f;
          y += FontUnits(e.spacingY + e.charHeight, e.scaleY);
          previous = 0;
          space = nullptr;
          since_space = 0;
          line_empty = true;
          p = start;
          continue;
        }
      }
      if (x > right_limit) break;  // the box is full: the rest of the line is dropped
      x += q.advance;
      previous = c;
      line_empty = false;
      ++p;
      continue;
    }
    if (c == 32) {
      space = p;
      since_space = 0;
    } else if (space != nullptr) {
      ++since_space;
    }
    uint8_t colour[4] = {style.textColour[0], style.textColour[1], style.textColour[2], style.textColour[3]};
    if (IsSymbolGlyph(c)) colour[0] = colour[1] = colour[2] = 255;
    const float pen[2] = {x, y};
    EmitGlyphQuad(vertices, flags, pen, q, colour);
    x += q.advance;
    previous = c;
    line_empty = false;
    ++p;
  }
  placed.widest = std::max(widest, x);
  placed.depth = y;
  return placed;
}

// The screen position of a line of the given extent by the alignment flags (the pen advances
// by the width when asked to).
void AlignLine(TextStyle& style, uint32_t flags, const TextExtent& extent, float* out_x, float* out_y) {
  const TextElement& e = *style.element;
  const bool clip = (flags & kTextClip) != 0;
  const float* box = style.box;
  const float ax = style.pen[0], ay = style.pen[1];
  float px = ax, py = ay;
  if ((flags & kTextAdvancePen) != 0) {
    px = ax;
    style.pen[0] += extent.width;
  } else if ((flags & kTextAlignRight) != 0) {
    px = ax - extent.width;
  } else if ((flags & kTextCenterInBox) != 0) {
    float w = 0.0f, h = 0.0f;
    if (!clip) ScreenModeSize(style.screenMode, w, h);
    const float centre = clip ? box[0] + box[2] * 0.5f : w * 0.5f;
    px = centre - extent.width * 0.5f;
  } else if ((flags & kTextCenterOnPen) != 0) {
    px = ax - extent.width * 0.5f;
  }
  if ((flags & kTextMiddleInBox) != 0) {
    float w = 0.0f, h = 0.0f;
    if (!clip) ScreenModeSize(style.screenMode, w, h);
    const float middle = clip ? box[1] + box[3] * 0.5f : h * 0.5f;
    py = middle - extent.height * 0.5f;
  } else if ((flags & kTextMiddleOnPen) != 0) {
    py = ay - e.charHeight * 0.5f;
  }
  *out_x = px;
  *out_y = py;
}

// The placed glyphs as one shape item of the style's draw slot at (x, y).
void QueueLineShape(const TextStyle& style, std::vector<ShapeVertex>&& vertices, float x, float y) {
  if (vertices.empty()) return;
  const TextElement& e = *style.element;
  ShapeDrawParams s;
  s.resourceId = e.face->textureResourceId;
  s.flags = 0;
  s.vertices = std::move(vertices);
  s.position = {x, y, 0.0f};
  s.rotation = {0.0f, 0.0f, 0.0f};
  s.scale = {e.scaleX, e.scaleY, 1.0f};
  s.blendMode = (style.flags & kTextStyleBlendMode2) != 0 ? 2 : 0;
  s.environmentMode = (style.flags & kTextStyleEnvironment1) != 0 ? 1 : 0;
  s.videoMode = s.secondVideoMode = style.screenMode;
  QueueShapeItem(s, style.drawSlot, style.layerOffset, -1);
}

}  // namespace

// One line, the units [first, end), with no line feed inside.
TextExtent RenderTextGlyphs(TextStyle& style, uint32_t flags, const char16_t* first, const char16_t* end) {
  const TextElement& e = *style.element;
  const float* box = style.box;
  if ((flags & kTextClip) != 0 && (box[1] > style.pen[1] || style.pen[1] + e.charHeight > box[1] + box[3])) return {};
  PlacedLine placed = PlaceLineGlyphs(style, flags, first, end);
  const TextExtent extent{e.scaleX * placed.widest, e.scaleY * placed.depth + e.charHeight};
  float x = 0.0f, y = 0.0f;
  AlignLine(style, flags, extent, &x, &y);
  if (!placed.vertices.empty()) {
    QueuedText note{std::u16string(first, end), x, y, extent.width, extent.height};
    ScreenModeSize(style.screenMode, note.modeWidth, note.modeHeight);
    note.slot = style.drawSlot;
    NoteQueuedText(std::move(note));
  }
  QueueLineShape(style, std::move(placed.vertices), x, y);
  return extent;
}

void LayoutTextString(TextStyle& style, uint32_t flags, const char16_t* text, int32_t count) {
  if (style.element == nullptr || style.element->face == nullptr || text == nullptr || count <= 0) return;
  if ((flags & kTextClip) == 0 && style.boxFlag != 0) flags |= kTextClip;
  if (NeedsGlyphInset(*style.element)) flags |= kTextInsetTexels;
  if ((flags & kTextWrap) != 0 && live::GetLanguageFlag() != 0) flags |= kTextWrapAtSpaces;
  const char16_t* p = text;
  const char16_t* const end = text + count;
  while (p < end) {
    const char16_t* feed = std::find(p, end, u'\n');
    const TextExtent extent = RenderTextGlyphs(style, flags, p, feed);
    if (feed == end) return;
    style.pen[0] = style.lineOrigin[0];
    const float next = style.pen[1] + extent.height + style.element->spacingY;
    style.pen[1] = style.lineOrigin[1] = next;
    p = feed + 1;
  }
}

void SetTextString(TextStyle& style, uint32_t flags, const char* text, int32_t length) {
  if (text == nullptr || length < 0) return;
  char16_t units[kTextUnits];
  const int32_t n = base::Utf8ToUtf16Bounded(units, text, static_cast<int32_t>(kTextUnits),
                                                   static_cast<uint32_t>(length));
  if (n < 0) return;
  LayoutTextString(style, flags, units, n);
}

int32_t FormatTextInto(TextStyle& style, uint32_t flags, base::FormatLiteral format, va_list args) {
  char buffer[kTextFormatBytes];
  const int32_t n = base::FormatStringBoundedV(buffer, kTextFormatBytes, format, args);
  // -1 (taken as unsigned) and any longer text hand on the whole buffer; the conversion stops
  // at its terminating zero.
  const uint32_t length = std::min(static_cast<uint32_t>(n), kTextFormatBytes);
  char16_t units[kTextUnits];
  const int32_t count = base::Utf8ToUtf16Bounded(units, buffer, static_cast<int32_t>(kTextUnits), length);
  if (count >= 0) LayoutTextString(style, flags, units, count);
  return n;
}

int32_t FormatText(TextStyle& style, uint32_t flags, base::FormatLiteral format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = FormatTextInto(style, flags, format, args);
  va_end(args);
  return n;
}

int32_t FormatTextV(TextStyle& style, base::FormatLiteral format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = FormatTextInto(style, kTextAdvancePen, format, args);
  va_end(args);
  return n;
}

}  // namespace title::frontend
