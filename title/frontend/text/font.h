// The font state of the 2D scene toolkit: three faces with their glyph tables, three selectors,
// and the font file that fills faces 1 and 2.
//
// Font file, little-endian, offsets from the file's first byte:
//   0  magic "FMH3"          8  block count            12  offset of the block table
//   block table: block count words, each the offset of a 28-byte block header:
//     0 face id (1 fills face 1, 2 face 2; others match no face)   8 flags (bit 1: proportional)
//     9 scale numerator   10 scale denominator   16 grid columns   20 glyph record count
//     24 offset of the first of the 8-byte glyph records:
//       0 code (u16)   2 narrow   4 column   5 row   6 left offset   7 advance
// A block replaces its face's table by 65536 empty cells, then fills one cell per record (a
// later record of a code wins; codes 0xE033 and 0xE01C trade places); a later block for the
// same face replaces an earlier one. Every offset and count is checked against the file before
// anything changes: a file that does not hold its structures leaves every face as it was.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"
#include "title/files/files.h"
#include "title/frontend/scene_toolkit.h"

namespace title::frontend {

struct GlyphCell {
  uint8_t defined = 0;
  uint8_t narrow = 0;
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t leftOffset = 0;
  uint8_t advance = 0;
};

struct FontFace {
  uint32_t textureResourceId = 0;
  uint8_t cellWidth = 0, cellHeight = 0;
  uint8_t pitchX = 0, pitchY = 0;
  uint8_t scaleNumerator = 1, scaleDenominator = 1;
  int32_t fileFaceId = -1;
  uint32_t columns = 16;
  std::vector<GlyphCell> glyphs;
  uint8_t proportional = 0;
};

struct FontSelector {
  FontFace* face = nullptr;
  int16_t width = 0, height = 0;
  int16_t spacingX = 0, spacingY = 0;
  uint8_t proportionalAllowed = 0;
};

struct FontSystem {
  files::FileRequest request;
  uint8_t loaded = 0;
  std::array<FontSelector, 3> selectors;
  std::array<FontFace, 3> faces;
};

// The one font state: the first call builds it (the default text element's row is the first
// caller) and registers its destruction at program exit.
FontSystem& GetFontState();
// The exit function: frees the glyph tables (faces 2, 1, 0) and destroys the request.
void DestroyFontState();

void ConstructFontState(FontSystem& fonts);
void InitFontFace(FontFace& face, uint32_t texture_resource_id, uint8_t cell_width, uint8_t cell_height,
                  uint8_t pitch_x, uint8_t pitch_y, uint8_t scale_numerator, uint8_t scale_denominator,
                  int32_t file_face_id);
// Selector index below 3, else selector 0.
const FontSelector& GetFontSelector(uint32_t index);
// Both indices below 3, else std::out_of_range.
FontSelector& SetFontSelector(FontSystem& fonts, uint32_t selector, uint32_t face, uint8_t proportional_allowed);
// The cell of the code, or the shared empty cell for a code beyond the face's table.
const GlyphCell& GetGlyphCell(const FontFace& face, uint16_t code);

void OpenFontFile(FontSystem& fonts);
// The poll: true while the file is being read.
bool ParseFontFile(FontSystem& fonts);
// Checks the whole file, then applies its blocks to the faces; an error (nothing applied) names
// the first structure that does not fit.
rex::Result<void> ApplyFontFile(FontSystem& fonts, rex::ByteView file);

struct FontBlockHeader {
  uint32_t faceId = 0;
  uint8_t flags = 0;
  uint8_t scaleNumerator = 0, scaleDenominator = 0;
  uint32_t columns = 0;
  uint32_t glyphCount = 0;
  uint32_t glyphOffset = 0;
};
// The header at the block offset; false when its 28 bytes are not all in the file.
bool ReadFontBlockHeader(FontBlockHeader& out, rex::ByteView file, uint32_t offset);

}  // namespace title::frontend
