// Texture image definition on the recording device: format words, the tiled decision, texture
// creation, the copies and what reaches the GPU view, pixel buffers, cube faces, half floats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "rex/base/log.h"
#include "testing/render/render_fixture.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

class TextureImageTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  TextureObjectState& state() { return Globals().textures; }
  // A fresh texture bound to the target, with its highest level set.
  TextureObjectRecord& Bound(uint32_t target, uint32_t max_level = 0) {
    uint32_t id = 0;
    GenerateTextureObjects(1, &id);
    BindTextureObject(target, id);
    if (max_level) SetTextureParameter(target == 922 ? 922 : target, 534, max_level);
    return state().records[id - 1];
  }
  size_t Lines(const std::string& prefix) {
    const auto& j = device().journal();
    return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  static std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
  }
};

TEST_F(TextureImageTest, FormatWords) {
  struct Case {
    uint32_t internal, layout, width;
    uint8_t upload_flag;
    uint32_t word;
  };
  const std::vector<uint8_t> data = Bytes(256 * 256 * 16);
  const Case cases[] = {
      {470, 527, 256, 0, 0x18280106}, {470, 527, 256, 1, 0x18280006}, {443, 390, 64, 0, 0x04900102},
      {447, 393, 64, 0, 0x28000102},  {452, 394, 64, 0, 0x0800010A}, {462, 526, 64, 0, 0x28280143},
      {469, 527, 64, 1, 0x18280043},  {463, 526, 64, 0, 0x28280106}, {468, 527, 64, 0, 0x1828014F},
      {386, 0, 64, 1, 0x2DA00196},    {642, 527, 64, 0, 0x2DA00196}, {641, 0, 64, 0, 0x1A220158},
      {824, 527, 64, 1, 0x182AABA6},  {826, 0, 64, 1, 0x1A22AB5D},   {1191, 393, 64, 0, 0x2802ABA4},
      {1196, 0, 64, 0, 0x1A22AA9C},   {2026, 0, 64, 0, 0x2A200112},  {2027, 0, 64, 1, 0x1A200012},
      {2028, 0, 64, 0, 0x1A200113},   {2029, 0, 64, 0, 0x1A200114},  {470, 527, 16, 0, 0x18280006},
  };
  for (const Case& c : cases) {
    SetTextureUploadFlag(c.upload_flag);
    TextureObjectRecord& r = Bound(286);
    DefineTextureImage(286, 0, c.internal, c.width, 256, 0, c.layout, 348, data.data());
    EXPECT_EQ(r.formatWord, c.word) << c.internal << " flag " << int(c.upload_flag);
    EXPECT_NE(r.texture, nullptr) << c.internal;
  }
  SetTextureUploadFlag(0);
  // Rejected formats and layouts, and targets without a kind, change nothing.
  for (uint32_t bad : {464u, 465u, 466u, 467u, 643u, 458u}) {
    TextureObjectRecord& r = Bound(286);
    DefineTextureImage(286, 0, bad, 64, 64, 0, 0, 348, data.data());
    EXPECT_EQ(r.formatWord, 0u) << bad;
  }
  TextureObjectRecord& r = Bound(286);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 999, 348, data.data());
  DefineTextureImage(582, 0, 470, 64, 64, 0, 0, 348, data.data());
  EXPECT_EQ(r.formatWord, 0u);
  // Level 2 of a 64 x 64 texture (16 x 16 given) counts at 64 x 64: tiled.
  DefineTextureImage(286, 2, 470, 16, 16, 0, 527, 348, data.data());
  EXPECT_EQ(r.formatWord & 0x100, 0x100u);
}

TEST_F(TextureImageTest, OneTextureForTheChainAndCopiesThatReachTheGpu) {
  TextureObjectRecord& r = Bound(286, 3);
  const std::vector<uint8_t> data = Bytes(64 * 64 * 4);
  device().ClearJournal();
  for (uint32_t level = 0; level <= 3; ++level)
    DefineTextureImage(286, level, 470, 64 >> level, 64 >> level, 0, 527, 348, data.data());
  EXPECT_EQ(Lines("CreateTextureObject(64, 64, 1, 4, "), 1u);
  EXPECT_EQ(Lines("CreateTextureObject"), 1u);
  ASSERT_NE(r.texture, nullptr);
  EXPECT_NE(r.flags & kTextureImageCopied, 0u);
  for (uint32_t level = 0; level <= 3; ++level) {
    const d3d::LevelLayout l = r.texture->Level(0, level);
    const uint32_t w = 64 >> level;
    ASSERT_EQ(r.levelAddress[level], r.texture->cpu() + l.offset);
    for (uint32_t y = 0; y < w; y += w / 4 + 1)  // rows at the level's pitch, in the GPU view
      EXPECT_EQ(std::memcmp(r.texture->gpu() + l.offset + size_t{y} * l.pitch, data.data() + size_t{y} * w * 4, w * 4), 0)
          << level << " " << y;
  }
  // A write through the cached address alone does not reach the GPU view.
  r.levelAddress[0][0] ^= 0xFF;
  EXPECT_NE(r.texture->cpu()[0], r.texture->gpu()[0]);
  // The linear copy (upload flag set) flushes each level it writes.
  SetTextureUploadFlag(1);
  TextureObjectRecord& linear = Bound(286, 1);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, data.data());
  DefineTextureImage(286, 1, 470, 32, 32, 0, 527, 348, data.data());
  EXPECT_EQ(linear.formatWord & 0x100, 0u);
  const d3d::LevelLayout l1 = linear.texture->Level(0, 1);
  EXPECT_EQ(std::memcmp(linear.texture->gpu() + l1.offset + 31 * l1.pitch, data.data() + 31 * 32 * 4, 32 * 4), 0);
  SetTextureUploadFlag(0);
}

// A tiled copy that fails leaves the record without the image-copied bit; the next copy that
// works sets it.
TEST_F(TextureImageTest, AFailedTiledCopyIsNoCopiedImage) {
  TextureObjectRecord& r = Bound(286);
  const std::vector<uint8_t> data = Bytes(64 * 64 * 4);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, nullptr);  // the texture, nothing copied
  ASSERT_NE(r.texture, nullptr);
  ASSERT_EQ(r.flags & kTextureImageCopied, 0u);
  // The level's cached address names memory that is no texture's: the tiled copy refuses it.
  std::vector<uint8_t> elsewhere(64 * 64 * 4);
  r.levelAddress[0] = elsewhere.data();
  r.levelPitch[0] = 256;
  rex::log::ScopedCapture capture;
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, data.data());
  ASSERT_EQ(r.formatWord & 0x100, 0x100u);
  EXPECT_EQ(r.flags & kTextureImageCopied, 0u);
  EXPECT_EQ(elsewhere[1], 0);
  EXPECT_GE(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  // With the level's own address the copy goes through.
  r.levelAddress[0] = nullptr;
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, data.data());
  EXPECT_NE(r.flags & kTextureImageCopied, 0u);
}

TEST_F(TextureImageTest, ExpansionHalfFloatsAndCompressedRows) {
  // 463: three source bytes and 0xFF, in both copies.
  const std::vector<uint8_t> rgb = Bytes(64 * 64 * 3);
  for (uint8_t flag : {0, 1}) {
    SetTextureUploadFlag(flag);
    TextureObjectRecord& r = Bound(286);
    DefineTextureImage(286, 0, 463, 64, 64, 0, 526, 348, rgb.data());
    const d3d::LevelLayout l = r.texture->Level(0, 0);
    const uint8_t* row5 = r.texture->gpu() + l.offset + 5 * l.pitch;
    EXPECT_EQ(row5[4 * 7], rgb[(5 * 64 + 7) * 3]) << int(flag);
    EXPECT_EQ(row5[4 * 7 + 2], rgb[(5 * 64 + 7) * 3 + 2]);
    EXPECT_EQ(row5[4 * 7 + 3], 0xFF);
  }
  SetTextureUploadFlag(0);
  // 1196 with float components: halves in host order.
  TextureObjectRecord& h = Bound(286);
  std::vector<float> floats(64 * 64 * 2, 1.0f);
  floats[1] = -2.0f;
  DefineTextureImage(286, 0, 1196, 64, 64, 0, 0, 353, floats.data());
  uint16_t half[2];
  std::memcpy(half, h.texture->gpu() + h.texture->Level(0, 0).offset, 4);
  EXPECT_EQ(half[0], 0x3C00);
  EXPECT_EQ(half[1], 0xC000);
  EXPECT_EQ(d3d::HalfToFloat(half[1]), -2.0f);
  // The half table, with the largest finite half (not the NaN 0x7FFF) for values past 65504.
  struct Half {
    float f;
    uint16_t h;
  };
  for (Half c : {Half{1.0f, 0x3C00}, Half{1e-6f, 0x0000}, Half{-1e-6f, 0x8000}, Half{100000.0f, 0x7BFF},
                 Half{-100000.0f, 0xFBFF}, Half{65504.0f, 0x7BFF}, Half{65505.0f, 0x7BFF},
                 Half{std::numeric_limits<float>::infinity(), 0x7BFF}, Half{0.5f, 0x3800}})
    EXPECT_EQ(FloatToHalf(c.f), c.h) << c.f;
  // Compressed rows: 8 x 2 is two blocks in one row, 6 x 8 one block per row in two rows.
  const std::vector<uint8_t> blocks = Bytes(64);
  SetTextureUploadFlag(1);
  TextureObjectRecord& a = Bound(286);
  DefineCompressedTextureImage(286, 0, 2027, 8, 2, 0, 16, blocks.data());
  EXPECT_EQ(std::memcmp(a.texture->gpu(), blocks.data(), 16), 0);
  TextureObjectRecord& b = Bound(286);
  DefineCompressedTextureImage(286, 0, 2027, 6, 8, 0, 16, blocks.data());
  const uint32_t pitch = b.levelPitch[0];
  EXPECT_EQ(std::memcmp(b.texture->gpu(), blocks.data(), 8), 0);
  EXPECT_EQ(std::memcmp(b.texture->gpu() + pitch, blocks.data() + 8, 8), 0);
  SetTextureUploadFlag(0);
}

TEST_F(TextureImageTest, OwnMemoryTargetsAndCubeFaces) {
  // No data, max level 4, 64 >> 4 = 4: heap memory of the record's own.
  TextureObjectRecord& own = Bound(286, 4);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, nullptr);
  EXPECT_NE(own.flags & kTextureOwnsMemory, 0u);
  ASSERT_NE(own.ownMemory, 0u);
  EXPECT_EQ(own.texture->cpu(), arena().ToHost(own.ownMemory));
  EXPECT_EQ(own.texture->levels, 5u);
  TextureObjectRecord& platform_memory = Bound(286);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, nullptr);
  EXPECT_EQ(platform_memory.flags & kTextureOwnsMemory, 0u);
  // Target 922 resets its record's highest level before anything is checked.
  TextureObjectRecord& r922 = Bound(922, 5);
  EXPECT_EQ(r922.maxLevel, 5u);
  DefineTextureImage(922, 0, 470, 64, 64, 0, 12345, 348, nullptr);
  EXPECT_EQ(r922.maxLevel, 0u);
  // Cube faces: entry 13 x face + level.
  TextureObjectRecord& cube = Bound(582);
  const std::vector<uint8_t> data = Bytes(32 * 32 * 4);
  for (uint32_t face = 0; face < 6; ++face) DefineTextureImage(584 + face, 0, 470, 32, 32, 0, 527, 348, data.data());
  ASSERT_NE(cube.texture, nullptr);
  EXPECT_EQ(cube.texture->type, d3d::kTextureTypeCube);
  for (uint32_t face = 0; face < 6; ++face) EXPECT_EQ(cube.levelAddress[13 * face], cube.texture->LevelAddress(face, 0)) << face;
  // Line textures are one row and linear.
  TextureObjectRecord& line = Bound(285);
  DefineTextureImage(285, 0, 470, 64, 1, 0, 527, 348, data.data());
  EXPECT_EQ(line.texture->type, d3d::kTextureTypeLine);
  EXPECT_EQ(line.formatWord & 0x100, 0u);
}

TEST_F(TextureImageTest, PixelBuffers) {
  uint32_t buffer = 0;
  GenerateBufferObjects(1, &buffer);
  BindBufferObject(kTargetPixelBufferA, buffer);
  const std::vector<uint8_t> data = Bytes(64 * 64 * 4);
  SetBufferObjectData(kTargetPixelBufferA, 64 * 64 * 4, data.data(), 695);
  const uint32_t block = Globals().bufferObjects.records[buffer - 1].memory;
  TextureObjectRecord& r = Bound(286);
  SetTextureUploadFlag(1);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, nullptr);  // offset 0 into the buffer
  ASSERT_NE(r.texture, nullptr);
  EXPECT_NE(r.flags & kTextureOnPixelBuffer, 0u);
  EXPECT_EQ(r.texture->cpu(), arena().ToHost(block));
  EXPECT_EQ(std::memcmp(r.texture->gpu(), data.data(), 64), 0);  // it reads the buffer
  EXPECT_EQ(r.flags & kTextureImageCopied, 0u);
  // Unbound: the next definition copies into that same memory.
  BindBufferObject(kTargetPixelBufferA, 0);
  const std::vector<uint8_t> other(64 * 64 * 4, 0x5A);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, other.data());
  EXPECT_EQ(arena().ToHost(block)[100], 0x5A);
  EXPECT_EQ(r.texture->gpu()[100], 0x5A);
  // The buffer's storage replaced: the texture placed on it is dropped.
  BindBufferObject(kTargetPixelBufferA, buffer);
  SetBufferObjectData(kTargetPixelBufferA, 64 * 64 * 8, nullptr, 695);
  EXPECT_EQ(r.texture, nullptr);
  // A placement past the buffer's end is refused.
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, reinterpret_cast<const void*>(64 * 64 * 8 - 64));
  EXPECT_EQ(r.texture, nullptr);
  SetTextureUploadFlag(0);
}

// A definition that no longer fits the record's texture makes it anew (id and sampler fields
// kept); levels past 12 and an empty slot do nothing.
TEST_F(TextureImageTest, RedefinitionsThatDoNotFitMakeANewTexture) {
  rex::log::ScopedCapture capture;
  TextureObjectRecord& r = Bound(286);
  SetTextureParameter(286, 435, 599);
  const std::vector<uint8_t> data = Bytes(128 * 128 * 4);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, data.data());
  d3d::Texture* first = r.texture;
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, data.data());
  EXPECT_EQ(r.texture, first);  // the same size: copied into it
  DefineTextureImage(286, 0, 470, 128, 128, 0, 527, 348, data.data());
  ASSERT_NE(r.texture, nullptr);
  EXPECT_EQ(r.texture->width, 128u);
  EXPECT_EQ(r.wrapS, 6u);
  EXPECT_EQ(device().sampler_texture(0), r.texture);  // the definition sets it on the active unit
  const d3d::LevelLayout l = r.texture->Level(0, 0);
  EXPECT_EQ(std::memcmp(r.texture->gpu() + l.offset + 127 * l.pitch, data.data() + 127 * 128 * 4, 128 * 4), 0);
  DefineTextureImage(286, 0, 443, 128, 128, 0, 390, 348, data.data());  // another format word
  EXPECT_EQ(r.texture->format & 0x3F, 2u);
  DefineTextureImage(286, 13, 470, 1, 1, 0, 527, 348, data.data());
  EXPECT_GE(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  BindTextureObject(286, 0);
  DefineTextureImage(286, 0, 470, 64, 64, 0, 527, 348, data.data());  // nothing bound: nothing
}

}  // namespace
}  // namespace title::render
