// The tile renderer's texel conversions (patterns, colours, layer masks) and the four static
// page grids the page pass draws.
#include "title/display/board/board_display.h"
#include "title/display/display_constants.h"

namespace title::display {
namespace {

constexpr uint32_t kPatternTiles = 16384;
constexpr uint32_t kPatternTileBytes = 32;
constexpr uint32_t kPatternExtent = 1024;
constexpr uint32_t kColourCount = 4096;
constexpr uint32_t kMaskRows = 384;
constexpr uint32_t kMaskRowBytes = 8;
constexpr uint32_t kMaskTexelStride = 128;

// Zero-initialised storage: no constructor runs before main.
constinit PageGrid g_page_grids[4]{};

uint8_t Channel(uint32_t five_bits) { return static_cast<uint8_t>(five_bits * 255u / 31u); }

}  // namespace

void ConvertPatternTiles(uint8_t* texels, rex::ByteView data) {
  if (texels == nullptr || data.size() < size_t{kPatternTiles} * kPatternTileBytes) return;
  for (uint32_t t = 0; t < kPatternTiles; ++t) {
    const size_t tile = size_t{t} * kPatternTileBytes;
    uint8_t* corner = texels + size_t{8 * (t / 128)} * kPatternExtent + 8 * (t % 128);
    for (uint32_t y = 0; y < 8; ++y) {
      uint8_t* row = corner + size_t{y} * kPatternExtent;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t b = data.U8(tile + 4 * y + k);
        row[2 * k] = b & 0x0Fu;
        row[2 * k + 1] = static_cast<uint8_t>(b >> 4);
      }
    }
  }
}

void ConvertColourTable(rex::ByteView colours, uint8_t* destination) {
  if (destination == nullptr || colours.size() < size_t{kColourCount} * 2) return;
  for (uint32_t i = 0; i < kColourCount; ++i) {
    const uint32_t c = colours.Le16(size_t{i} * 2);
    uint8_t* texel = destination + size_t{i} * 4;
    texel[0] = Channel((c >> 10) & 31u);
    texel[1] = Channel((c >> 5) & 31u);
    texel[2] = Channel(c & 31u);
    texel[3] = 255;
  }
}

void ConvertLayerMask(rex::ByteView mask, uint8_t* destination) {
  if (destination == nullptr || mask.size() < size_t{kMaskRows} * kMaskRowBytes) return;
  for (uint32_t row = 0; row < kMaskRows; ++row) {
    uint8_t* out = destination + size_t{row} * kMaskTexelStride;
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t b = mask.U8(size_t{row} * kMaskRowBytes + x / 8);
      out[x] = (b >> (7 - x % 8)) & 1u ? 255 : 0;
    }
  }
}

void BuildPageGrid(uint32_t index) {
  if (index >= 4) return;
  const PageGridDescriptor& d = kPageGridDescriptors[index];
  // Each edge is the previous one plus the step, rounded to single precision as it goes.
  float xs[65], ys[65];
  xs[0] = d.x0;
  ys[0] = d.y0;
  for (uint32_t i = 0; i < 64; ++i) {
    xs[i + 1] = xs[i] + kPageGridStep;
    ys[i + 1] = ys[i] + kPageGridStep;
  }
  PageGrid& grid = g_page_grids[index];
  uint32_t q = 0;
  for (uint32_t r = 0; r < 64; ++r)
    for (uint32_t c = 0; c < 64; ++c, ++q) {
      const float corners[4][2] = {{xs[c], ys[r]}, {xs[c], ys[r + 1]}, {xs[c + 1], ys[r + 1]}, {xs[c + 1], ys[r]}};
      for (uint32_t k = 0; k < 4; ++k) {
        float* p = &grid.positions[(4 * q + k) * 3];
        p[0] = corners[k][0];
        p[1] = corners[k][1];
        p[2] = 0.0f;
        // Unsigned: a column base past 191 would carry into the row byte, which the bases of
        // display_constants.h never do.
        grid.attributes[4 * q + k] = (d.columnBase + c) | ((d.rowBase + r) & 0xFFu) << 8 | k << 16;
      }
    }
}

const PageGrid* GetPageGrid(uint32_t index) { return index < 4 ? &g_page_grids[index] : nullptr; }

}  // namespace title::display
