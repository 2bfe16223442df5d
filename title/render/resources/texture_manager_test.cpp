#include "title/render/resources/texture_manager.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/d3d/formats.h"
#include "testing/render/resources_fixture.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

class TextureManagerTest : public test::render::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    CreateDevice();
    InstallResourceTextureServices();
    CreateTextureManager();
    ASSERT_NE(TextureManagerInstance(), nullptr);
  }
  void TearDown() override {
    DestroyTextureManager();
    ResourcesTest::TearDown();
  }
  TextureManager& manager() { return *TextureManagerInstance(); }
  TextureObjectRecord& Object(uint32_t id) { return globals().textures.records[id - 1]; }
  uint32_t LiveTextureObjects() {
    uint32_t n = 0;
    for (const TextureObjectRecord& r : globals().textures.records) n += (r.flags & kTextureInUse) ? 1 : 0;
    return n;
  }
  // The bytes of one level as the GPU reads them (rows without their padding).
  std::vector<uint8_t> GpuLevel(uint32_t id, uint32_t level) {
    const platform::d3d::Texture* t = Object(id).texture;
    if (t == nullptr || t->gpu() == nullptr) return {};
    const platform::d3d::LevelLayout l = t->Level(0, level);
    const uint32_t row = l.row_units * platform::d3d::TexelBytes(platform::d3d::DecodeFormatWord(t->format).format);
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < l.rows; ++y) {
      const uint8_t* p = t->gpu() + l.offset + size_t{y} * l.pitch;
      out.insert(out.end(), p, p + row);
    }
    return out;
  }
  std::vector<std::string> Journal(std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& line : device().journal())
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }
};

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return out;
}

// --- the manager -------------------------------------------------------------------------------

TEST_F(TextureManagerTest, KeysShareOneRecordInUnsignedOrder) {
  TextureRecord* a = AcquireTextureRecord(&manager(), 0x80000000u);
  ASSERT_NE(a, nullptr);
  // A new record is zero but for its count and key (and the manager that holds it).
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(a->key, 0x80000000u);
  EXPECT_EQ(a->manager, &manager());
  EXPECT_EQ(a->textureId, 0u);
  EXPECT_EQ(a->width | a->height | a->maxLevel, 0);
  EXPECT_EQ(a->format | a->target | a->byteSize, 0u);
  a->width = 17;
  TextureRecord* again = AcquireTextureRecord(&manager(), 0x80000000u);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(a->width, 17);

  ASSERT_NE(AcquireTextureRecord(&manager(), 0x7FFFFFFFu), nullptr);
  ASSERT_NE(AcquireTextureRecord(&manager(), 0u), nullptr);  // key 0 is an ordinary key
  ASSERT_NE(AcquireTextureRecord(&manager(), 0xFFFFFFFFu), nullptr);
  TextureRegistry& r = manager().registry;
  SortTextureRegistry(&r);
  ASSERT_EQ(r.count, 4u);
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < r.count; ++i) keys.push_back(r.entries[i].key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}));
  EXPECT_EQ(LowerBoundTextureKey(&r, 0x7FFFFFFFu), 1u);
  EXPECT_EQ(LowerBoundTextureKey(&r, 0x80000001u), 3u);
  EXPECT_EQ(LowerBoundTextureKey(&r, 0xFFFFFFFFu), 3u);

  // Erasing an absent key changes nothing; a present one keeps the order of the rest.
  EXPECT_EQ(EraseTextureKey(&r, 5u), 0u);
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(EraseTextureKey(&r, 0x7FFFFFFFu), 1u);
  keys.clear();
  for (uint32_t i = 0; i < r.count; ++i) keys.push_back(r.entries[i].key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{0u, 0x80000000u, 0xFFFFFFFFu}));
  EXPECT_EQ(r.room, kTextureRecordCount);
}

TEST_F(TextureManagerTest, LowestFreeSlotAndAFullPool) {
  std::vector<TextureRecord*> records;
  for (uint32_t k = 0; k < 10; ++k) records.push_back(AcquireTextureRecord(&manager(), 100 + k));
  EXPECT_EQ(records[9], &manager().records[9]);
  RemoveTextureRecord(&manager(), records[3]);
  EXPECT_EQ(AcquireTextureRecord(&manager(), 500), &manager().records[3]);

  for (uint32_t k = 10; k < kTextureRecordCount; ++k) ASSERT_NE(AcquireTextureRecord(&manager(), 1000 + k), nullptr);
  EXPECT_EQ(LiveTextureRecords(&manager()), kTextureRecordCount);
  EXPECT_EQ(AcquireTextureRecord(&manager(), 99999), nullptr);  // a new key: refused
  EXPECT_EQ(manager().registry.count, kTextureRecordCount);
  TextureRecord* known = AcquireTextureRecord(&manager(), 105);  // a known key: still shared
  EXPECT_EQ(known, records[5]);
  EXPECT_EQ(known->refCount, 2);

  // A record outside the pool loses only its registry entry.
  TextureRecord outside{};
  outside.key = 1010;
  RemoveTextureRecord(&manager(), &outside);
  EXPECT_EQ(manager().registry.count, kTextureRecordCount - 1);
  EXPECT_EQ(LiveTextureRecords(&manager()), kTextureRecordCount);
}

TEST_F(TextureManagerTest, FirstClearBit) {
  uint32_t bits[kTextureSlotWords] = {};
  EXPECT_EQ(FindFirstClearBit(bits, 0), 0);
  EXPECT_EQ(FindFirstClearBit(bits, 37), 37);
  EXPECT_EQ(FindFirstClearBit(bits, 3999), 3999);
  EXPECT_EQ(FindFirstClearBit(bits, 4000), -1);
  EXPECT_EQ(FindFirstClearBit(bits, 0xFFFFFFFFu), -1);
  bits[0] = 0xFFFFFFF7u;  // bit 3 clear
  EXPECT_EQ(FindFirstClearBit(bits, 0), 3);
  EXPECT_EQ(FindFirstClearBit(bits, 4), 32);  // the clear bit below the start is ignored
  std::fill(std::begin(bits), std::end(bits), 0xFFFFFFFFu);
  EXPECT_EQ(FindFirstClearBit(bits, 0), -1);
  bits[124] = 0x7FFFFFFFu;  // bit 31 of the last word is slot 3999
  EXPECT_EQ(FindFirstClearBit(bits, 0), 3999);
  bits[124] = 0xFFFF7FFFu;  // slot 3983
  EXPECT_EQ(FindFirstClearBit(bits, 100), 3983);
}

TEST_F(TextureManagerTest, DestroyDeletesHeldTexturesAndStaleRecordsAreIgnored) {
  TextureRecord* a = CreateTexture(1, 470, 64, 64, nullptr, 0);
  TextureRecord* b = CreateTexture(2, 447, 32, 8, nullptr, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  CreateTexture(2, 447, 32, 8, nullptr, 0);  // held twice
  EXPECT_EQ(LiveTextureObjects(), 2u);
  DestroyTextureManager();
  EXPECT_EQ(TextureManagerInstance(), nullptr);
  EXPECT_EQ(LiveTextureObjects(), 0u);
  DestroyTextureManager();  // a second destruction does nothing

  // Records kept past the destruction reach no freed memory: a release or an upload through
  // them does nothing and logs.
  capture_.sink().Clear();
  ReleaseTexture(a);
  EXPECT_EQ(UploadTextureData(b, nullptr), -1);
  ReleaseResourceTexture({1, 2});
  EXPECT_EQ(capture_.sink().Count("render", rex::log::Level::kWarning), 4u) << LogLines();
  // A new manager may stand at the same address: an old record then names a free slot.
  InstallResourceTextureServices();
  CreateTextureManager();
  ReleaseTexture(b);
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 0u);
}

// --- managed textures ----------------------------------------------------------------------------

TEST_F(TextureManagerTest, OneKeyOneTextureUntilTheLastRelease) {
  const std::vector<uint8_t> first = Pattern(64 * 64 * 4, 1), second = Pattern(64 * 64 * 4, 2);
  TextureRecord* a = CreateTexture(0x26000001u, 470, 64, 64, first.data(), 0);
  ASSERT_NE(a, nullptr);
  const size_t creates = Journal("CreateTextureObject").size();
  TextureRecord* b = CreateTexture(0x26000001u, 470, 64, 64, second.data(), 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(Journal("CreateTextureObject").size(), creates);
  EXPECT_EQ(GpuLevel(a->textureId, 0), first);  // the second call's data was not uploaded
  const uint32_t id = a->textureId;
  ReleaseTexture(a);
  EXPECT_NE(Object(id).flags & kTextureInUse, 0u);
  ReleaseTexture(a);
  EXPECT_EQ(Object(id).flags & kTextureInUse, 0u);
  EXPECT_EQ(LiveTextureRecords(&manager()), 0u);
  ReleaseTexture(a);  // a count already 0: nothing
  ReleaseTexture(nullptr);
  // A later creation with the key makes a new texture.
  TextureRecord* c = CreateTexture(0x26000001u, 470, 64, 64, nullptr, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->refCount, 1);
}

TEST_F(TextureManagerTest, TargetsAndDefaultParameters) {
  struct Case {
    const char* what;
    int32_t width, height, max_level;
    bool mipmapped;
    uint32_t target, min_filter;
    bool level_parameters;  // wrap R, base and max level, anisotropy
  };
  const Case cases[] = {
      {"384 x 4", 384, 4, 0, false, 922, 428, false},
      {"1024 x 1024", 1024, 1024, 0, false, 286, 428, true},
      {"width 0", 0, 64, 0, false, 922, 428, false},
      {"mipmapped 64 x 64 to level 3", 64, 64, 3, true, 286, 432, true},
      {"mipmapped 300 x 200 stays on 286", 300, 200, 1, true, 286, 432, true},
  };
  uint32_t key = 0x27000000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureRecord* r = c.mipmapped ? CreateMipmappedTexture(++key, 447, c.width, c.height, c.max_level, nullptr)
                                   : CreateTexture(++key, 447, c.width, c.height, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->target, c.target);
    EXPECT_EQ(r->maxLevel, c.max_level);
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->format, 447u);
    const TextureObjectRecord& o = Object(r->textureId);
    EXPECT_EQ(o.givenWrapS, 530u);
    EXPECT_EQ(o.givenWrapT, 530u);
    EXPECT_EQ(o.givenMagFilter, 428u);
    EXPECT_EQ(o.givenMinFilter, c.min_filter);
    EXPECT_EQ(o.givenWrapR, c.level_parameters ? 530u : 0u);
    EXPECT_EQ(o.givenMaxLevel, c.level_parameters ? static_cast<uint32_t>(c.max_level) : 0u);
    EXPECT_EQ(o.givenMaxAnisotropy, c.level_parameters ? kAnisotropyThreshold : 0.0f);
    EXPECT_EQ(o.maxAnisotropy, 1u);  // the baseline leaves anisotropy off
    // Nothing stays bound to the target.
    EXPECT_EQ(GetBoundTextureRecord(globals().textures, c.target), nullptr);
  }
}

// A page-sized chain over a released texture of its shape: made with data it reads as the data
// in every level (the device skips the zeroing, one flush hands the levels over); a definition of level 0 alone after a creation
// that made nothing reads as new in the levels it leaves.
TEST_F(TextureManagerTest, AReusedTextureReadsAsItsChainOrAsNew) {
  constexpr uint32_t kFormat = 452;  // two bytes a texel
  const uint32_t sizes[] = {8 * 8 * 2, 4 * 4 * 2, 2 * 2 * 2, 1 * 1 * 2};
  const std::vector<uint8_t> first = Pattern(170, 5), second = Pattern(170, 6);
  TextureRecord* a = CreateMipmappedTexture(0x27000011u, kFormat, 8, 8, 3, first.data());
  ASSERT_NE(a, nullptr);
  const platform::d3d::Texture* made = Object(a->textureId).texture;
  ReleaseTexture(a);

  device().ClearJournal();
  TextureRecord* b = CreateMipmappedTexture(0x27000012u, kFormat, 8, 8, 3, second.data());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Object(b->textureId).texture, made);
  EXPECT_EQ(Journal("CreateTextureObjectToFill(8, 8, 1, 4, ").size(), 1u);
  EXPECT_EQ(Journal("FlushRangeForGpu(").size(), 1u);  // the four levels handed over at once
  uint32_t offset = 0;
  for (uint32_t level = 0; level < 4; ++level) {
    EXPECT_EQ(GpuLevel(b->textureId, level),
              std::vector<uint8_t>(second.begin() + offset, second.begin() + offset + sizes[level]))
        << level;
    offset += sizes[level];
  }
  ReleaseTexture(b);

  // A format the definition refuses makes no texture; the next creation zeroes again.
  TextureRecord* refused = CreateMipmappedTexture(0x27000013u, 999, 8, 8, 3, second.data());
  if (refused != nullptr) ReleaseTexture(refused);
  uint32_t id = 0, layout = 0, type = 0;
  GenerateTextureObjects(1, &id);
  BindTextureObject(286, id);
  SetTextureParameter(286, 534, 3);
  TextureUploadLayout(kFormat, &layout, &type);
  DefineTextureImage(286, 0, kFormat, 8, 8, 0, layout, type, first.data());
  ASSERT_EQ(Object(id).texture, made);
  EXPECT_EQ(GpuLevel(id, 0), std::vector<uint8_t>(first.begin(), first.begin() + sizes[0]));
  for (uint32_t level = 1; level < 4; ++level)
    EXPECT_EQ(GpuLevel(id, level), std::vector<uint8_t>(sizes[level], 0)) << level;
  BindTextureObject(286, 0);
  DeleteTextureObjects(1, &id);
}

TEST_F(TextureManagerTest, MipChainsAreReadLevelAfterLevel) {
  SetTextureUploadFlag(1);
  // 64 x 64 to level 3: four levels of 64, 32, 16, 8 texels read one after another.
  const uint32_t sizes[] = {64 * 64 * 4, 32 * 32 * 4, 16 * 16 * 4, 8 * 8 * 4};
  const uint32_t total = std::accumulate(std::begin(sizes), std::end(sizes), 0u);
  const std::vector<uint8_t> chain = Pattern(total, 3);
  TextureRecord* r = CreateMipmappedTexture(0x27000001u, 470, 64, 64, 3, chain.data());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->byteSize, total);
  uint32_t offset = 0;
  for (uint32_t level = 0; level < 4; ++level) {
    EXPECT_EQ(Object(r->textureId).levelWidth[level], 64u >> level);
    const std::vector<uint8_t> expected(chain.begin() + offset, chain.begin() + offset + sizes[level]);
    EXPECT_EQ(GpuLevel(r->textureId, level), expected) << level;
    offset += sizes[level];
  }
  // The upload replaces every level from a new chain, and keeps the texture.
  const std::vector<uint8_t> next = Pattern(total, 4);
  const uint32_t id = r->textureId;
  EXPECT_EQ(UploadTextureData(r, next.data()), 0);
  EXPECT_EQ(r->textureId, id);
  EXPECT_EQ(GpuLevel(id, 3), std::vector<uint8_t>(next.end() - sizes[3], next.end()));
  EXPECT_EQ(UploadTextureData(r, nullptr), 0);  // levels without contents
  EXPECT_EQ(GetBoundTextureRecord(globals().textures, 286), nullptr);
  SetTextureUploadFlag(0);

  // 256 x 16 to level 8: the short side stops at 1.
  TextureRecord* thin = CreateMipmappedTexture(0x27000002u, 447, 256, 16, 8, nullptr);
  ASSERT_NE(thin, nullptr);
  const uint32_t widths[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
  const uint32_t heights[] = {16, 8, 4, 2, 1, 1, 1, 1, 1};
  uint32_t bytes = 0;
  for (uint32_t level = 0; level <= 8; ++level) {
    EXPECT_EQ(Object(thin->textureId).levelWidth[level], widths[level]) << level;
    EXPECT_EQ(Object(thin->textureId).levelHeight[level], heights[level]) << level;
    bytes += widths[level] * heights[level];
  }
  EXPECT_EQ(thin->byteSize, bytes);  // the full size even without data

  // No levels: the upload binds and unbinds, defines nothing and answers -1.
  thin->maxLevel = -1;
  EXPECT_EQ(UploadTextureData(thin, nullptr), -1);
  EXPECT_EQ(UploadTextureData(nullptr, nullptr), -1);
}

}  // namespace
}  // namespace title::render
