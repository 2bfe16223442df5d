#include <gtest/gtest.h>

#include <vector>

#include "title/display/board/board_display.h"
#include "title/display/display_constants.h"

namespace title::display {
namespace {

TEST(TileLayersTest, ConversionsGiveTheTexelBytes) {
  // Patterns: tile 129 starts at column 8, row 8; its byte 0xA5 gives 5 then 10.
  std::vector<uint8_t> patterns(16384 * 32, 0);
  patterns[129 * 32 + 4 * 2 + 1] = 0xA5;  // row 2, byte 1: texels 2 and 3
  std::vector<uint8_t> texels(1024 * 1024, 0xEE);
  ConvertPatternTiles(texels.data(), {patterns.data(), patterns.size()});
  EXPECT_EQ(texels[(8 + 2) * 1024 + 8 + 2], 5);
  EXPECT_EQ(texels[(8 + 2) * 1024 + 8 + 3], 10);
  EXPECT_EQ(texels[(8 + 2) * 1024 + 8 + 4], 0);
  EXPECT_EQ(texels[1024 * 1024 - 1], 0);  // every texel written

  // Colours, low byte first.
  std::vector<uint8_t> colours(8192, 0);
  const uint16_t entries[3] = {0x7FFF, 0x8000, 0x0001};
  for (int i = 0; i < 3; ++i) {
    colours[2 * (2048 + i)] = static_cast<uint8_t>(entries[i]);
    colours[2 * (2048 + i) + 1] = static_cast<uint8_t>(entries[i] >> 8);
  }
  std::vector<uint8_t> rgba(16384, 0xEE);
  ConvertColourTable({colours.data(), colours.size()}, rgba.data());
  const std::vector<uint8_t> row1(rgba.begin() + 2048 * 4, rgba.begin() + 2048 * 4 + 12);  // row 1 starts at 2048
  EXPECT_EQ(row1, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 8, 255}));

  // Masks: 0x80 gives 255 and seven zeros; rows 128 texels apart.
  std::vector<uint8_t> mask(384 * 8, 0);
  mask[8 * 383 + 7] = 0x80;
  std::vector<uint8_t> out(128 * 384, 0xEE);
  ConvertLayerMask({mask.data(), mask.size()}, out.data());
  const std::vector<uint8_t> last(out.begin() + 128 * 383 + 56, out.begin() + 128 * 383 + 64);
  EXPECT_EQ(last, (std::vector<uint8_t>{255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(out[128 * 383 + 64], 0xEE);  // the other set's half is left alone

  // Short sources write nothing.
  std::fill(out.begin(), out.end(), 0xEE);
  ConvertLayerMask({mask.data(), mask.size() - 1}, out.data());
  ConvertColourTable({colours.data(), 8191}, rgba.data());
  ConvertPatternTiles(texels.data(), {patterns.data(), patterns.size() - 1});
  EXPECT_EQ(out[0], 0xEE);
}

TEST(TileLayersTest, PageGridsCoverTheirPageAndNameTheirTiles) {
  for (uint32_t i = 0; i < 4; ++i) {
    BuildPageGrid(i);
    const PageGrid& g = *GetPageGrid(i);
    const PageGridDescriptor& d = kPageGridDescriptors[i];
    // The last quad's third corner ends 64 steps from the origin.
    const float* last = &g.positions[(4 * (kPageGridQuads - 1) + 2) * 3];
    EXPECT_EQ(last[0], d.x0 + 64 * kPageGridStep) << i;
    EXPECT_EQ(last[1], d.y0 + 64 * kPageGridStep) << i;
    // Quad (2, 5), corner 3: (x(6), y(2)), column base + 5, row base + 2, corner 3.
    const uint32_t q = 2 * 64 + 5;
    EXPECT_EQ(g.positions[(4 * q + 3) * 3], d.x0 + 6 * kPageGridStep);
    EXPECT_EQ(g.positions[(4 * q + 3) * 3 + 1], d.y0 + 2 * kPageGridStep);
    EXPECT_EQ(g.attributes[4 * q + 3], (d.columnBase + 5) | (d.rowBase + 2) << 8 | 3u << 16) << i;
  }
  // Grid 2 (column base 0, row base 64): the word of quad (2, 5), corner 3.
  EXPECT_EQ(GetPageGrid(2)->attributes[4 * (2 * 64 + 5) + 3], 0x00034205u);
  // As a vertex colour its bytes read column, row, corner, 0.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&GetPageGrid(2)->attributes[4 * (2 * 64 + 5) + 3]);
  EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{5, 66, 3, 0}));
  EXPECT_EQ(GetPageGrid(4), nullptr);
  BuildPageGrid(4);  // nothing
}

}  // namespace
}  // namespace title::display
