// What the text layout and the measurement share: the glyph of a code and the codes that are
// not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "title/frontend/scene_toolkit.h"
#include "title/frontend/screen_layer.h"

namespace title::frontend {

// The placement of one glyph, in font units: where its cell lies in the face's texture, its
// size, how far it starts left of the pen and how far the pen moves after it.
struct GlyphQuad {
  float textureX = 0.0f, textureY = 0.0f;
  float width = 0.0f, height = 0.0f;
  float xOffset = 0.0f, advance = 0.0f;
};

// Screen units to font units at a scale (0 for a scale of 0).
float FontUnits(float screen, float scale);
GlyphQuad LookupGlyph(const TextElement& element, uint16_t code);
// 0xFFFF, and codes up to 127 the character-class table does not mark printable.
bool IsSkippedTextCode(uint16_t code);
// 0xE000..0xE029: drawn white with the style's alpha, no spacing after them in the layout.
bool IsSymbolGlyph(uint16_t code);
// Appends the four vertices (top-left, top-right, bottom-right, bottom-left) of one glyph at the
// pen (font units); of the flags only InsetTexels is read.
void EmitGlyphQuad(std::vector<ShapeVertex>& vertices, uint32_t flags, const float pen[2], const GlyphQuad& quad,
                   const uint8_t colour[4]);

}  // namespace title::frontend
