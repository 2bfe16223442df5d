#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "testing/display/display_list_fixture.h"
#include "title/board/devices/devices.h"
#include "title/display/display_list/display_list.h"

namespace title::display {
namespace {

// Texture memory of nibble ramps: the texel at (bank, column x, row y) is Texel(b, x, y).
uint8_t Texel(uint32_t b, uint32_t x, uint32_t y) {
  return static_cast<uint8_t>((x & 1u) != 0 ? (x / 2 + 2 * y + b) & 15u : (x / 2 + y + 3 * b) & 15u);
}

class TexturePagesTest : public test::display::DisplayListTest {
 protected:
  void SetUp() override {
    DisplayListTest::SetUp();
    const rex::MutableByteView ram = board::GetTextureRam();
    for (uint32_t b = 0; b < 2; ++b) {
      for (uint32_t y = 0; y < 1024; ++y) {
        for (uint32_t xb = 0; xb < 1024; ++xb) {
          ram.SetU8(b * 0x100000 + y * 1024 + xb, static_cast<uint8_t>(Texel(b, 2 * xb, y) | Texel(b, 2 * xb + 1, y) << 4));
        }
      }
    }
    // Palette record 5: entry i has the shade 4 i.
    for (uint32_t i = 1; i < 16; ++i) Work().parameterBlock[5 * 128 + 8 * i - 1] = static_cast<uint8_t>(i);
    SetDisplayListAuxPointer(board::GetTextureRam());
  }
  static PolygonAttribute Attribute(uint16_t first, uint16_t page, uint16_t palette = 5, uint16_t fourth = 0) {
    return PolygonAttribute{{first, palette, page, fourth}};
  }
  // Texel i of the last decode: shade and alpha.
  static uint8_t Shade(uint32_t i) { return Work().decodedTexels[2 * i]; }
  static uint8_t Alpha(uint32_t i) { return Work().decodedTexels[2 * i + 1]; }
  // Each creation under a key of its own (the texture manager shares a key's texture).
  int32_t Decode(const PolygonAttribute& a, TexturePageEntry& e, render::TextureRecord* texture = nullptr) {
    return DecodeTexturePage(Work(), e, a, 0x27001000 + next_key_++, texture);
  }
  uint32_t next_key_ = 0;
};

TEST_F(TexturePagesTest, PagesFoldBanksAndMipLevelsLieInTheirAreas) {
  struct Case {
    const char* name;
    uint16_t page;
    uint32_t bank, column, row;  // level 0's physical place
  };
  const Case cases[] = {
      {"page 0x0020: virtual row 1024", 0x0020, 0, 1024, 0},
      {"bank 1", 0x1000, 1, 0, 0},
      {"bits 11 and 13-15 change nothing", 0xE8C2, 0, 96, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TexturePageEntry e;
    ASSERT_EQ(Decode(Attribute(0, c.page), e), 0);  // 8 x 8
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(Shade(i), 4 * Texel(c.bank, c.column + i % 8, c.row + i / 8)) << i;
  }
  // A 16 x 16 texture at virtual column 96, row 64: level 1 at (1584, 32), level 2 at (1816, 528).
  TexturePageEntry e;
  ASSERT_EQ(Decode(Attribute(1u << 3 | 1u, 0x00C2), e), 0);
  EXPECT_EQ(Shade(256), 4 * Texel(0, 1584, 32));
  EXPECT_EQ(Shade(256 + 9), 4 * Texel(0, 1585, 33));
  EXPECT_EQ(Shade(320), 4 * Texel(0, 1816, 528));
  EXPECT_EQ(e.texture->maxLevel, 4);
}

TEST_F(TexturePagesTest, LevelsRunUntilASideIsOneTexel) {
  struct Case {
    uint16_t first;
    int32_t max_level;
  };
  for (const Case& c : {Case{3u << 3 | 1u, 4}, Case{0, 3}, Case{2, 3}}) {  // 64 x 16, 8 x 8, 8 x 32
    TexturePageEntry e;
    ASSERT_EQ(Decode(Attribute(c.first, 0), e), 0);
    EXPECT_EQ(e.texture->maxLevel, c.max_level) << c.first;
  }
  // 8 x 32: levels 8 x 32, 4 x 16, 2 x 8 and 1 x 4; the one-wide level (at column 1920, row 768)
  // takes each row's low nibble.
  const uint32_t one_wide = 256 + 64 + 16;
  for (uint32_t y = 0; y < 4; ++y) EXPECT_EQ(Shade(one_wide + y), 4 * Texel(0, 1920, 768 + y));
}

TEST_F(TexturePagesTest, NibblesPalettesAndTransparency) {
  const rex::MutableByteView ram = board::GetTextureRam();
  ram.SetU8(0, 0x5A);
  Work().parameterBlock[5 * 128 + 8 * 10 - 1] = 0x3F;
  Work().parameterBlock[5 * 128 + 8 * 5 - 1] = 0xC1;
  TexturePageEntry e;
  ASSERT_EQ(Decode(Attribute(0, 0), e), 0);
  EXPECT_EQ(Shade(0), 0xFC);  // value 10 first, its record byte 0x3F
  EXPECT_EQ(Shade(1), 0x04);  // then 5, 0xC1
  // Transparency: value 15 takes the last opaque index with alpha 0, across rows and levels.
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t xb = 0; xb < 4; ++xb) ram.SetU8(y * 1024 + xb, 0xFF);
  }
  ram.SetU8(2 * 1024 + 1, 0x3F);  // row 2: texels 15, 3 at columns 2, 3
  ram.SetU8(1536 / 2, 0xFF);       // level 1's first texels
  ASSERT_EQ(Decode(Attribute(0, 0), e), 0);
  EXPECT_EQ(Shade(0), 60);  // transparency off: an ordinary texel
  EXPECT_EQ(Alpha(0), 0xFF);
  ASSERT_EQ(Decode(Attribute(0x2000, 0), e), 0);
  EXPECT_EQ(Shade(0), 0);  // palette entry 0 before any opaque texel
  EXPECT_EQ(Alpha(0), 0);
  EXPECT_EQ(Shade(19), 12);  // the 3
  EXPECT_EQ(Alpha(19), 0xFF);
  EXPECT_EQ(Shade(20), 12);  // later 15s carry it, into the next rows
  EXPECT_EQ(Alpha(20), 0);
  EXPECT_EQ(Shade(63), 12);
  EXPECT_EQ(Shade(64), 12);  // and into level 1
}

TEST_F(TexturePagesTest, ReadsStayInsideTheCopyAndFailuresLeaveTheEntry) {
  // Bank 1, row band 63, 8 x 64: rows from 992 on; those past bank 1's last row read as 0.
  TexturePageEntry e;
  ASSERT_EQ(Decode(Attribute(3, 0x1000 | 63), e), 0);
  EXPECT_EQ(Shade(8 * 31), 4 * Texel(1, 1024, 1023));
  EXPECT_EQ(Shade(8 * 32), 0);
  // A re-decode keeps its record; without texture memory a decode fails and changes nothing.
  render::TextureRecord* texture = e.texture;
  ASSERT_EQ(Decode(Attribute(3, 0x1000 | 63), e, texture), 0);
  EXPECT_EQ(e.texture, texture);
  DisplayListWork()->textureMemory = {};
  TexturePageEntry untouched{texture, 77};
  EXPECT_EQ(Decode(Attribute(0, 0), untouched), -1);
  EXPECT_EQ(untouched.stamp, 77u);
}

// --- the cache ------------------------------------------------------------------------------

class TextureCacheTest : public TexturePagesTest {
 protected:
  static TexturePageCache& Cache() { return Work().textureCache; }
  static void WritePage(uint16_t page, uint32_t stamp) {
    board::SetGeometryWord(board::kChangeCountersOffset + 4 * (page & 0x17FFu), stamp);
  }
};

TEST_F(TextureCacheTest, MissesDecodeHitsDoNotUntilThePageIsWritten) {
  const PolygonAttribute a = Attribute(0, 0x41);
  const TexturePageEntry* miss = LookupPageTexture(Work(), a);
  ASSERT_NE(miss, nullptr);
  EXPECT_EQ(miss, &Cache().missSlot);
  ASSERT_NE(miss->texture, nullptr);
  EXPECT_EQ(miss->texture->key, 0x27000010u);
  render::TextureRecord* texture = miss->texture;
  const uint8_t before = Shade(0);
  board::GetTextureRam().SetU8(32 * 1024 + 16, 0x77);  // the page's first byte changes
  const TexturePageEntry* hit = LookupPageTexture(Work(), a);
  EXPECT_EQ(hit, &Cache().table[0].entry);
  EXPECT_EQ(Shade(0), before);  // no decode
  WritePage(0x41, 1);
  EXPECT_EQ(LookupPageTexture(Work(), a)->texture, texture);  // decoded again into its texture
  EXPECT_EQ(Shade(0), 28u);
  EXPECT_EQ(Cache().table[0].entry.stamp, 1u);
  board::GetTextureRam().SetU8(32 * 1024 + 16, 0x11);
  LookupPageTexture(Work(), a);
  EXPECT_EQ(Shade(0), 28u);  // the stamp is current: no decode
}

TEST_F(TextureCacheTest, KeysOrderAndFailures) {
  SetDisplayListAuxPointer({});
  DisplayListWork()->textureMemory = {};
  EXPECT_EQ(LookupPageTexture(Work(), Attribute(0x0002, 0)), nullptr);
  EXPECT_EQ(Cache().texturesCreated, 0u);  // a failed miss uses no key
  SetDisplayListAuxPointer(board::GetTextureRam());
  const PolygonAttribute attributes[] = {Attribute(0x0002, 0), Attribute(0x0001, 0xFFFF, 0xFFFF, 0xFFFF),
                                         Attribute(0x0001, 0), Attribute(0x0001, 0, 5, 1)};
  std::vector<render::TextureRecord*> textures;
  for (const PolygonAttribute& a : attributes) {
    const TexturePageEntry* miss = LookupPageTexture(Work(), a);
    ASSERT_NE(miss, nullptr);
    textures.push_back(miss->texture);
  }
  EXPECT_EQ(textures[0]->key, 0x27000010u);
  EXPECT_EQ(textures[1]->key, 0x27000011u);
  EXPECT_NE(textures[2], textures[3]);  // the fourth halfword alone makes another record
  SortTexturePageTable(Cache());
  ASSERT_EQ(Cache().table.size(), 4u);
  EXPECT_EQ(Cache().table[0].key, attributes[2]);
  EXPECT_EQ(Cache().table[1].key, attributes[3]);
  EXPECT_EQ(Cache().table[2].key, attributes[1]);
  EXPECT_EQ(Cache().table[3].key, attributes[0]);
  EXPECT_EQ(FindTexturePageRecord(Cache(), Attribute(0x0001, 0, 5, 2)), nullptr);
  // A re-decode that fails keeps the entry's texture and its old stamp.
  render::TextureRecord stranger{};
  TexturePageRecord* r = FindTexturePageRecord(Cache(), attributes[0]);
  r->entry = {&stranger, 0};
  WritePage(0, 9);
  EXPECT_EQ(LookupPageTexture(Work(), attributes[0])->texture, &stranger);
  EXPECT_EQ(r->entry.stamp, 0u);
  r->entry.texture = nullptr;
  // A clear releases the rest (a 0 texture among them) and starts the keys again.
  ClearTextureCache(Cache());
  EXPECT_TRUE(Cache().table.empty());
  EXPECT_EQ(Cache().texturesCreated, 0u);
  EXPECT_EQ(LookupPageTexture(Work(), Attribute(0x0003, 0))->texture->key, 0x27000010u);
}

// A run of misses longer than the unsorted tail: every attribute, asked again before and after
// the merges, finds its own texture (none made twice, none lost), and the table ends ordered.
TEST_F(TextureCacheTest, ManyMissesInARowAreEachFoundAgain) {
  SetDisplayListAuxPointer(board::GetTextureRam());
  constexpr uint32_t kCount = 3 * kTexturePageUnsortedLimit + 5;
  std::vector<render::TextureRecord*> made;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Keys that fall between those before them, so each merge has to interleave.
    const PolygonAttribute a = Attribute(0, static_cast<uint16_t>((i * 37) % kCount), 5, static_cast<uint16_t>(i));
    const TexturePageEntry* miss = LookupPageTexture(Work(), a);
    ASSERT_NE(miss, nullptr) << i;
    made.push_back(miss->texture);
    ASSERT_EQ(LookupPageTexture(Work(), a)->texture, made.back()) << i;  // from the tail
  }
  EXPECT_EQ(Cache().texturesCreated, kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    const PolygonAttribute a = Attribute(0, static_cast<uint16_t>((i * 37) % kCount), 5, static_cast<uint16_t>(i));
    EXPECT_EQ(LookupPageTexture(Work(), a)->texture, made[i]) << i;
  }
  EXPECT_EQ(Cache().texturesCreated, kCount);
  SortTexturePageTable(Cache());
  ASSERT_EQ(Cache().table.size(), kCount);
  EXPECT_TRUE(std::is_sorted(Cache().table.begin(), Cache().table.end(),
                             [](const auto& x, const auto& y) { return x.key.halfwords < y.key.halfwords; }));
}

// Records appended behind an ordered table, some of them repeating keys: the re-sort leaves the
// order and the first of each run of equal keys that a stable sort of the whole table gives.
TEST(TexturePageTableTest, AppendedRecordsMergeAsAStableSortWould) {
  std::mt19937 rng(3);
  auto record = [&](uint32_t tag) {
    const auto h = [&] { return static_cast<uint16_t>(rng() % 3); };
    return TexturePageRecord{PolygonAttribute{{h(), h(), h(), h()}}, {nullptr, tag}};
  };
  TexturePageCache cache;
  uint32_t tag = 0;
  for (uint32_t appended : {5u, 1u, 17u, 40u, 1u, 60u}) {
    for (uint32_t i = 0; i < appended; ++i) cache.table.push_back(record(++tag));
    cache.appendedCount = appended;
    std::vector<TexturePageRecord> expected = cache.table;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.key.halfwords < b.key.halfwords; });
    expected.erase(std::unique(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key == b.key; }),
                   expected.end());
    SortTexturePageTable(cache);
    EXPECT_EQ(cache.appendedCount, 0u);
    ASSERT_EQ(cache.table.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(cache.table[i].key, expected[i].key) << i;
      EXPECT_EQ(cache.table[i].entry.stamp, expected[i].entry.stamp) << i;
    }
  }
}

TEST_F(TextureCacheTest, TexturedPolygonsTakeTheCachedTextureAndTheirPairs) {
  std::vector<Vec3> positions = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  std::vector<TexCoord> pairs = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
  GeometryPolygon polygon;
  polygon.cornerA = 0;
  polygon.cornerB = 1;
  polygon.cornerC = 2;
  polygon.cornerD = 3;
  polygon.shadingWord = 1;
  polygon.polygonFlags = 0x0800;
  polygon.attribute = Attribute(0, 0x41);
  PreparedGeometry g;
  g.polygons = {1, 1, &polygon};
  g.positions = {4, 4, positions.data()};
  g.texCoords = {4, 4, pairs.data()};
  ConvertPolygonBatch(Work(), g, InterpreterContext{display_.Ref()}, 0, 1, 0);
  ASSERT_EQ(display_.polygons.size(), 1u);
  ASSERT_NE(display_.polygons[0].record.texture, nullptr);
  EXPECT_EQ(display_.polygons[0].record.texture, Cache().table[0].entry.texture);
  EXPECT_EQ(Work().convertedVertices[3].u, 0.7f);
  EXPECT_EQ(Work().convertedVertices[3].v, 0.8f);
  // Pairs that would run past the array: the polygon is left out.
  g.texCoords.count = 3;
  ConvertPolygonBatch(Work(), g, InterpreterContext{display_.Ref()}, 0, 1, 0);
  EXPECT_EQ(display_.polygons.size(), 1u);
}

}  // namespace
}  // namespace title::display
