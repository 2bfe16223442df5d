// Values of the text code of the 2D scene toolkit that the title image would supply. Every value
// here is ours (chosen for this program); tests read them rather than repeating them.
#pragma once

#include <cstdint>

namespace title::frontend {

// The font file (named by the title's values, files::DataFileNames) is read into heap kind 6.
inline constexpr int32_t kFontHeapKind = 6;

// The font file's magic, "FMH3".
inline constexpr uint8_t kFontMagic[4] = {0x46, 0x4D, 0x48, 0x33};

// The built-in faces: texture resource id, cell size, pitch, scale, the font-file face id that
// fills the face (-1: none). Ours: the texture resource ids and the cell metrics.
struct BuiltinFace {
  uint32_t textureResourceId;
  uint8_t cellWidth, cellHeight, pitchX, pitchY, scaleNumerator, scaleDenominator;
  int32_t fileFaceId;
};
inline constexpr BuiltinFace kBuiltinFaces[3] = {
    {0, 10, 16, 10, 16, 1, 1, -1},
    {2, 46, 46, 47, 47, 1, 2, 1},
    {1, 62, 56, 62, 56, 1, 2, 2},
};
inline constexpr uint32_t kBuiltinGridColumns = 16;
inline constexpr uint32_t kBuiltinGridCells = 256;
// The cells of a face the font file fills: one per 16-bit code.
inline constexpr uint32_t kFileFaceCells = 65536;
// Ours: the cell a code beyond a face's table gets: an empty cell at the grid's origin.
inline constexpr uint8_t kSharedCell[6] = {0, 0, 0, 0, 0, 0};
// Selector 2's spacing (x, y) and its proportional layout.
inline constexpr int16_t kSelector2SpacingX = 4;
inline constexpr int16_t kSelector2SpacingY = 0;

// The layout's buffers: formatting bytes, UTF-16 units, vertices reserved per line.
inline constexpr uint32_t kTextFormatBytes = 1024;
inline constexpr uint32_t kTextUnits = 512;
inline constexpr uint32_t kTextLineVertices = 256;

// The character-class bit the layout draws a code up to 127 by.
inline constexpr uint16_t kTextPrintableClass = 0x08;
// Symbol glyphs: drawn in white with the style's alpha, no spacing after them.
inline constexpr uint16_t kSymbolGlyphFirst = 0xE000;
inline constexpr uint16_t kSymbolGlyphLast = 0xE029;
// The two codes the font file's records trade places for.
inline constexpr uint16_t kSwappedCodeA = 0xE033;
inline constexpr uint16_t kSwappedCodeB = 0xE01C;
// The full-width colon, laid out at fixed pitch by selector 1.
inline constexpr uint16_t kFullWidthColon = 0xFF1A;

}  // namespace title::frontend
