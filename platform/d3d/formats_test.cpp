#include "platform/d3d/formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d/resources.h"
#include "rex/base/byte_order.h"
#include "testing/d3d/texel_fetch.h"

namespace platform::d3d {
namespace {

using test::d3d::FetchTexel;
using test::d3d::FetchTexelBytes;
using test::d3d::StoreResolvedTexel;

struct FormatCase {
  uint32_t word;
  uint32_t format, endian;
  bool tiled;
  uint8_t sign;
  uint32_t number;
  std::array<uint8_t, 4> select;
};

TEST(FormatWord, DecodesTheWordsTheTitleBuilds) {
  const FormatCase cases[] = {
      {0x18280106, 6, 0, true, 0, 0, {2, 1, 0, 3}},   // 470 with layout 527, tiled
      {0x18280006, 6, 0, false, 0, 0, {2, 1, 0, 3}},  // the same, linear
      {0x1A22AB5D, 29, 1, true, 1, 1, {0, 1, 2, 3}},  // four half floats, signed
      {0x2DA00196, 22, 2, true, 0, 0, {0, 5, 5, 5}},  // depth 24 + 8, selectors X,1,1,1
      {0x1A220158, 24, 1, true, 0, 1, {0, 1, 2, 3}},  // 16-bit depth
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    FormatWord f = DecodeFormatWord(c.word);
    EXPECT_EQ(f.format, c.format);
    EXPECT_EQ(f.endian, c.endian);
    EXPECT_EQ(f.tiled, c.tiled);
    for (uint8_t s : f.sign) EXPECT_EQ(s, c.sign);
    EXPECT_EQ(f.number, c.number);
    EXPECT_EQ(f.select, c.select);
  }
}

TEST(Declarations, ElementSizesFollowTheFetchFormat) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x2A23B9, 12}, {0x1A23A6, 16}, {0x2C83A4, 4}, {0x2C23A5, 8}, {0x1A2086, 4},
      {0x2C2259, 4},  {0xFFFFFFFF, 0}, {7, 4},       {16, 4},       {17, 4},
      {26, 8},        {32, 8},        {34, 8},       {35, 16},      {33, 4},
      {5, 0},         {58, 0},
  };
  for (auto [type, size] : cases) EXPECT_EQ(GetDeclTypeSize(type), size) << std::hex << type;
}

TEST(Declarations, ReadsFloatsAndColourBytesInHostOrder) {
  uint8_t pos[12];
  rex::StoreLeF32(pos, 1.5f);
  rex::StoreLeF32(pos + 4, -2.0f);
  rex::StoreLeF32(pos + 8, 0.25f);
  EXPECT_EQ(ReadVertexElement(0x2A23B9, pos, 12), (std::array<float, 4>{1.5f, -2.0f, 0.25f, 1.0f}));
  // A truncated element reads the defaults instead of running past the buffer.
  EXPECT_EQ(ReadVertexElement(0x2A23B9, pos, 8), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(FetchConstant, DecodesTheFieldsTheTextureLayerWrites) {
  FetchConstant w{};
  w[0] = 6u << 10 | 2u << 13 | 1u << 16;
  w[3] = 1u << 19 | 1u << 21 | 2u << 23 | 3u << 25;
  w[4] = 1u | 2u | 1u << 11;
  w[5] = 1u | 3u << 3;
  FetchConstantFields f = DecodeFetchConstant(w);
  EXPECT_EQ(f.address_u, kAddressBorder);
  EXPECT_EQ(f.address_v, kAddressClamp);
  EXPECT_EQ(f.address_w, kAddressMirror);
  EXPECT_EQ(f.mag_filter, 1);
  EXPECT_EQ(f.min_filter, 1);
  EXPECT_EQ(f.mip_filter, 2);
  EXPECT_EQ(f.aniso_code, 3);
  EXPECT_TRUE(f.mag_bit);
  EXPECT_TRUE(f.min_bit);
  EXPECT_FALSE(f.aniso_mag);
  EXPECT_TRUE(f.aniso_min);
  EXPECT_EQ(f.border, 1);
  EXPECT_EQ(f.trilinear, 3);
  EXPECT_EQ(AnisotropyFromCode(3), 8u);
  EXPECT_EQ(AnisotropyFromCode(0), 1u);
}

TEST(BlendWord, DecodesFactorsAndOperations) {
  BlendState alpha = DecodeBlendWord(0x07060706);
  EXPECT_EQ(alpha.src_color, kBlendSrcAlpha);
  EXPECT_EQ(alpha.dst_color, kBlendInvSrcAlpha);
  EXPECT_EQ(alpha.src_alpha, kBlendSrcAlpha);
  EXPECT_EQ(alpha.dst_alpha, kBlendInvSrcAlpha);
  EXPECT_EQ(alpha.color_op, kBlendAdd);
  EXPECT_FALSE(alpha.IsOpaque());
  EXPECT_TRUE(DecodeBlendWord(kBlendWordOff).IsOpaque());
  // Equation codes sit in bits 5-7 and 21-23 beside the factors.
  BlendState ops = DecodeBlendWord(0x00010001 | 1u << 5 | 4u << 21);
  EXPECT_EQ(ops.color_op, kBlendSubtract);
  EXPECT_EQ(ops.alpha_op, kBlendRevSubtract);
  EXPECT_EQ(ops.src_color, kBlendOne);
}

TEST(CullCode, DecodesEachCode) {
  const std::pair<uint32_t, CullState> cases[] = {
      {0, {false, false, false}}, {1, {true, false, false}}, {2, {false, true, false}},
      {4, {false, false, true}},  {5, {true, false, true}},  {6, {false, true, true}},
  };
  for (auto [code, want] : cases) EXPECT_EQ(DecodeCullCode(code), want) << code;
}

TEST(Edram, TileShapesAndSurfaceSizes) {
  EXPECT_EQ(EdramTileOf(0).width, 80u);
  EXPECT_EQ(EdramTileOf(0).height, 16u);
  EXPECT_EQ(EdramTileOf(1).height, 8u);
  EXPECT_EQ(EdramTileOf(2).width, 40u);
  // 1280 x 720: 16 x 45 tiles at one sample, twice as many rows at two, twice the columns at four.
  EXPECT_EQ(EdramTileCount(1280, 720, 0), 720u);
  EXPECT_EQ(EdramSurfaceBytes(1280, 720, 0), 3686400u);
  EXPECT_EQ(EdramSurfaceBytes(1280, 720, 1), 7372800u);
  EXPECT_EQ(EdramSurfaceBytes(1280, 720, 2), 14745600u);
  EXPECT_EQ(EdramTileCount(1281, 721, 0), 17u * 46u);
}

TEST(Primitives, QuadListBecomesTwoTrianglesPerQuad) {
  EXPECT_EQ(QuadListIndices(0, 8), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  EXPECT_EQ(QuadListIndices(10, 6), (std::vector<uint32_t>{10, 11, 12, 10, 12, 13}));
  EXPECT_TRUE(QuadListIndices(0, 3).empty());
}

// The byte-order rule, one producer at a time: what the title writes and what a fetch gives.
TEST(ByteOrder, RampTexelsGiveRedFromTableZero) {
  const uint8_t texel[4] = {0x30, 0x20, 0x10, 0xFF};  // [table 2, table 1, table 0, 0xFF]
  EXPECT_EQ(FetchTexelBytes(0x18280006, texel), (std::array<uint8_t, 4>{0x10, 0x20, 0x30, 0xFF}));
}

TEST(ByteOrder, PageTexelsAreShadeThenAlpha) {
  const uint32_t word = 0x200u << 18 | 0x0A;  // 452 with layout 394: X, X, X, Y
  const uint8_t texel[2] = {0x80, 0x40};
  EXPECT_EQ(FetchTexelBytes(word, texel), (std::array<uint8_t, 4>{0x80, 0x80, 0x80, 0x40}));
}

TEST(ByteOrder, DdsArgbBytesComeBackAsRgba) {
  const uint8_t texel[4] = {0x33, 0x22, 0x11, 0x44};  // A8R8G8B8 in memory: b, g, r, a
  EXPECT_EQ(FetchTexelBytes(0x18280106, texel), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
}

TEST(ByteOrder, VertexColourWordStoredInHostOrderIsRgbaBytes) {
  // The title's colour word: alpha x 2^24 + grey x 0x10101, stored in host order.
  uint32_t word = 0x80u << 24 | 0x40u * 0x10101u;
  uint8_t bytes[4];
  rex::StoreLe32(bytes, word);
  EXPECT_EQ(bytes[0], 0x40);
  EXPECT_EQ(bytes[3], 0x80);
  auto v = ReadVertexElement(kDeclColorBytes, bytes, 4);
  EXPECT_FLOAT_EQ(v[0], 0x40 / 255.0f);
  EXPECT_FLOAT_EQ(v[3], 0x80 / 255.0f);
  // The 2D layer's (b3 << 24) | (b2 << 16) | (b1 << 8) | b0: red is b0.
  rex::StoreLe32(bytes, 0xFFu << 24 | 0x00u << 16 | 0x00u << 8 | 0xC0u);
  v = ReadVertexElement(kDeclColorBytes, bytes, 4);
  EXPECT_FLOAT_EQ(v[0], 0xC0 / 255.0f);
  EXPECT_FLOAT_EQ(v[2], 0.0f);
}

TEST(ByteOrder, PackedSixteenBitTexelsKeepXInTheLowBits) {
  uint8_t t[2];
  rex::StoreLe16(t, 0xF842);  // A4R4G4B4: a 15, r 8, g 4, b 2
  auto c = FetchTexel(0x60Au << 18 | 0x4F, t, 2, 2, 0, 0);  // 468 with layout 527
  EXPECT_FLOAT_EQ(c[0], 8 / 15.0f);
  EXPECT_FLOAT_EQ(c[1], 4 / 15.0f);
  EXPECT_FLOAT_EQ(c[2], 2 / 15.0f);
  EXPECT_FLOAT_EQ(c[3], 1.0f);
  rex::StoreLe16(t, 0x8000 | 31u << 10);  // A1R5G5B5: opaque red
  c = FetchTexel(0x60Au << 18 | 0x43, t, 2, 2, 0, 0);
  EXPECT_EQ(c, (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(ByteOrder, HalfAndFloatTexelsAreLittleEndianWhateverTheEndianBits) {
  uint8_t t[8];
  for (int k = 0; k < 4; ++k) rex::StoreLe16(t + 2 * k, k == 3 ? 0xBC00 : 0x3C00);  // 1, 1, 1, -1
  auto c = FetchTexel(0x1A22AB5D, t, 8, 8, 0, 0);
  EXPECT_EQ(c, (std::array<float, 4>{1, 1, 1, -1}));
  EXPECT_EQ(FetchTexel(0x1A22AB5D & ~0xC0u, t, 8, 8, 0, 0), c);
  uint8_t f[4];
  rex::StoreLeF32(f, 0.75f);
  EXPECT_FLOAT_EQ(FetchTexel(0x688u << 18 | 36, f, 4, 4, 0, 0)[0], 0.75f);
}

TEST(ByteOrder, ResolveStoresWhatAFetchGivesBack) {
  const std::array<uint8_t, 4> rendered{0x10, 0x20, 0x30, 0x40};
  for (uint32_t word : {0x18280106u, 0x28280106u, 0x1A200106u}) {
    SCOPED_TRACE(testing::Message() << std::hex << word);
    uint8_t texel[4];
    StoreResolvedTexel(word, rendered, texel);
    auto back = FetchTexelBytes(word, texel);
    FormatWord f = DecodeFormatWord(word);
    for (int c = 0; c < 4; ++c) {
      if (f.select[c] < 4) EXPECT_EQ(back[c], rendered[c]) << c;
      else EXPECT_EQ(back[c], f.select[c] == kSelectOne ? 255 : 0) << c;
    }
  }
  // The front buffer's selectors Z, Y, X, 1: memory holds blue, green, red.
  uint8_t texel[4];
  StoreResolvedTexel(0x28280106, rendered, texel);
  EXPECT_EQ(texel[0], 0x30);
  EXPECT_EQ(texel[2], 0x10);
}

TEST(ByteOrder, Dxt1BlocksDecodeLittleEndian) {
  uint8_t block[8];
  rex::StoreLe16(block, 0xF800);      // colour 0: red
  rex::StoreLe16(block + 2, 0x001F);  // colour 1: blue
  rex::StoreLe32(block + 4, 0b10'01'00);  // texels 0, 1, 2 use colours 0, 1, 2
  std::array<std::array<uint8_t, 4>, 16> t;
  DecodeBlock(kFormatDxt1, block, t);
  EXPECT_EQ(t[0], (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(t[1], (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(t[2], (std::array<uint8_t, 4>{170, 0, 85, 255}));
  // Colour 0 not above colour 1: index 3 is transparent black.
  rex::StoreLe16(block, 0x001F);
  rex::StoreLe16(block + 2, 0xF800);
  rex::StoreLe32(block + 4, 3);
  DecodeBlock(kFormatDxt1, block, t);
  EXPECT_EQ(t[0], (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(TextureLayout, LevelsArePitchedAndSmallLevelsSharePages) {
  LevelLayout l0 = ComputeLevel(kFormat8888, 64, 64, 0);
  EXPECT_EQ(l0.pitch, 256u);
  EXPECT_EQ(l0.offset, 0u);
  LevelLayout l1 = ComputeLevel(kFormat8888, 64, 64, 1);
  EXPECT_EQ(l1.width, 32u);
  EXPECT_EQ(l1.offset, 16384u);
  // Blocks: 8 x 2 texels give 2 blocks in one row; 6 x 8 give 1 block per row.
  EXPECT_EQ(ComputeLevel(kFormatDxt1, 8, 2, 0).row_units, 2u);
  EXPECT_EQ(ComputeLevel(kFormatDxt1, 8, 2, 0).rows, 1u);
  EXPECT_EQ(ComputeLevel(kFormatDxt1, 6, 8, 0).row_units, 1u);
  // Chains asked for in turn that share the format and width read as their own.
  EXPECT_EQ(ComputeLevel(kFormat8888, 64, 16, 1).offset, 4096u);
  EXPECT_EQ(ComputeLevel(kFormat8888, 64, 64, 1).offset, 16384u);
  EXPECT_EQ(ComputeLevel(kFormat8888, 64, 64, 3).height, 8u);

  // Levels of a page or more start on pages; the smaller ones follow each other within a page.
  struct Case {
    uint32_t format, width, height;
    std::vector<size_t> offsets;  // of levels 0, 1, ...
  };
  const Case cases[] = {
      // 8 x 8 of two-byte texels: 2048, 1024, 512 and 256 bytes, all on the first page.
      {kFormat88, 8, 8, {0, 2048, 3072, 3584}},
      // 64 x 64 of four-byte texels: 16 KB and 8 KB and 4 KB on pages, then 2 KB, 1 KB, 512, 256.
      {kFormat8888, 64, 64, {0, 16384, 24576, 28672, 30720, 31744, 32256}},
      // 64 x 16 of four-byte texels: one page, then 2 KB, 1 KB and 512 bytes behind it.
      {kFormat8888, 64, 16, {0, 4096, 6144, 7168}},
  };
  for (const Case& c : cases)
    for (uint32_t level = 0; level < c.offsets.size(); ++level) {
      const LevelLayout l = ComputeLevel(c.format, c.width, c.height, level);
      EXPECT_EQ(l.offset, c.offsets[level]) << c.format << " " << c.width << "x" << c.height << " level " << level;
      EXPECT_EQ(l.size, size_t{l.pitch} * l.rows);
    }
}

TEST(TextureLayout, ATextureTakesWholePagesAndItsFacesStartOnPages) {
  Texture small(false);
  small.width = small.height = 8;
  small.levels = 4;
  small.format = kFormat88;
  EXPECT_EQ(small.MemorySize(), 4096u);  // four levels in one page
  Texture cube(false);
  cube.type = kTextureTypeCube;
  cube.width = cube.height = 8;
  cube.levels = 4;
  cube.format = kFormat88;
  EXPECT_EQ(cube.Level(1, 0).offset, 4096u);
  EXPECT_EQ(cube.Level(5, 3).offset, 5 * 4096u + 3584u);
  EXPECT_EQ(cube.MemorySize(), 6 * 4096u);
  Texture large(false);
  large.width = large.height = 64;
  large.levels = 7;
  large.format = kFormat8888;
  EXPECT_EQ(large.MemorySize(), 32768u);  // the last level ends at 32,512
}

}  // namespace
}  // namespace platform::d3d
