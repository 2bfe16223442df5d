/*
 * Loads DDS images through the texture manager and compares what reaches the GPU memory with the
 * bytes of the file. DdsBuilder and ArchiveBuilder make the input; each test starts with a device
 * and a new manager from the fixture. ExpectLevelsFromFile walks the mip chain and GpuLevel reads
 * each level back, while record counts and log lines show that refused or skipped images leave
 * nothing behind. Keys matter between calls, because creating a texture under a known key returns
 * the existing record.
 */
#include <gtest/gtest.h>

#include "platform/d3d/formats.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/dds_builder.h"
#include "testing/render/resources_fixture.h"
#include "title/render/resources/texture_manager.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

using test::archive::ArchiveBuilder;
using test::archive::DdsBuilder;

class DdsTexturesTest : public test::render::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    CreateDevice();
    InstallResourceTextureServices();
    CreateTextureManager();
  }
  void TearDown() override {
    // The manager goes first, while the device that SetUp made before it is still there; the base
    // class ends the rest.
    DestroyTextureManager();
    ResourcesTest::TearDown();
  }
  TextureRecord* FromDds(uint32_t key, const std::vector<uint8_t>& image) {
    return CreateTextureFromDds(TextureManagerInstance(), key, image.data(), static_cast<uint32_t>(image.size()));
  }
  // Texture ids count from 1, so id 1 is records[0], and 0 must not be passed.
  TextureObjectRecord& Object(uint32_t id) { return globals().textures.records[id - 1]; }
  // Copies a level row by row without the padding that the pitch may add, as the file stores it.
  // Without a texture or GPU memory it returns an empty vector, so the comparison fails instead of
  // reading through null.
  std::vector<uint8_t> GpuLevel(uint32_t id, uint32_t level) {
    const platform::d3d::Texture* t = Object(id).texture;
    if (t == nullptr || t->gpu() == nullptr) return {};
    const platform::d3d::LevelLayout l = t->Level(0, level);
    // For DXT formats a row is a row of 4 x 4 blocks: level 0 of the 256 x 256 DXT1 image has to
    // come out as 64 rows of 512 bytes, the 32768 bytes the file holds.
    const uint32_t row = l.row_units * platform::d3d::TexelBytes(platform::d3d::DecodeFormatWord(t->format).format);
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < l.rows; ++y) {
      const uint8_t* p = t->gpu() + l.offset + size_t{y} * l.pitch;
      out.insert(out.end(), p, p + row);
    }
    return out;
  }
  // Every defined level on the GPU equals the file's chain from its data offset.
  void ExpectLevelsFromFile(const TextureRecord& r, const DdsBuilder& b, const std::vector<uint8_t>& file) {
    uint64_t offset = b.DataOffset();
    // Stops at the highest level defined, so the further levels in the 300 x 256 file are not
    // expected on the GPU.
    for (int32_t level = 0; level <= r.maxLevel; ++level) {
      const uint64_t n = b.LevelBytes(static_cast<uint32_t>(level));
      EXPECT_EQ(GpuLevel(r.textureId, static_cast<uint32_t>(level)),
                std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(offset),
                                     file.begin() + static_cast<ptrdiff_t>(offset + n)))
          << "level " << level;
      offset += n;
    }
  }
};

TEST_F(DdsTexturesTest, FormatsLevelsAndData) {
  struct Case {
    const char* what;
    DdsBuilder image;
    uint32_t format;  // 0: no texture
    uint32_t target;
    int32_t max_level;
    // 432 where more than one level is defined, 428 where level 0 is the only one.
    uint32_t min_filter;
  };
  const Case cases[] = {
      {"DXT1 256 x 256, 9 levels", DdsBuilder(256, 256).FourCc("DXT1").MipCount(9), 2026, 286, 8, 432},
      {"DXT1 mip count 0", DdsBuilder(256, 256).FourCc("DXT1").MipCount(0), 2026, 286, 0, 428},
      {"DXT1 mip count 1", DdsBuilder(256, 256).FourCc("DXT1").MipCount(1), 2026, 286, 0, 428},
      {"DXT3", DdsBuilder(64, 32).FourCc("DXT3").MipCount(3), 2028, 286, 2, 432},
      {"DXT5", DdsBuilder(64, 64).FourCc("DXT5"), 2029, 286, 0, 428},
      {"FourCC 115", DdsBuilder(64, 64).FourCcNumber(115), 0, 0, 0, 0},
      {"32-bit with alpha", DdsBuilder(64, 64).Rgb(32, true).MipCount(2), 470, 286, 1, 432},
      {"24-bit", DdsBuilder(64, 64).Rgb(24, false), 0, 0, 0, 0},
      {"L8", DdsBuilder(64, 16).Luminance(8).MipCount(7), 447, 286, 6, 432},
      {"16-bit luminance", DdsBuilder(64, 16).Luminance(16), 0, 0, 0, 0},
      {"header size 200", DdsBuilder(32, 32).AlphaOnly(8).HeaderSize(200), 443, 286, 0, 428},
      {"300 x 256 with mip levels: level 0 on 922", DdsBuilder(300, 256).Rgb(16, true).MipCount(4), 468, 922, 0, 428},
  };
  // Each case loads under a new key, so it cannot be handed the record of an earlier one.
  uint32_t key = 0x30000000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = c.image.Build();
    TextureRecord* r = FromDds(++key, file);
    if (c.format == 0) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 0u);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->format, c.format);
    EXPECT_EQ(r->target, c.target);
    EXPECT_EQ(r->maxLevel, c.max_level);
    EXPECT_EQ(Object(r->textureId).givenMinFilter, c.min_filter);
    EXPECT_EQ(Object(r->textureId).givenWrapR, c.target == 922 ? 0u : 530u);
    ExpectLevelsFromFile(*r, c.image, file);
    ReleaseTexture(r);
  }
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 0u);
}

// 32-bit RGB without alpha holds 4-byte pixels; the texture is 470 with every alpha byte 0xFF.
TEST_F(DdsTexturesTest, ThirtyTwoBitsWithoutAlphaBecomeOpaque) {
  const DdsBuilder b = DdsBuilder(32, 32).Rgb(32, false).MipCount(6);
  std::vector<uint8_t> file = b.Build();
  TextureRecord* r = FromDds(7, file);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->format, 470u);
  EXPECT_EQ(r->maxLevel, 5);
  std::vector<uint8_t> opaque = file;
  // The fill starts at the fourth byte of the first pixel and leaves the header alone: with the
  // data at 128, the first byte changed is 131.
  for (size_t i = b.DataOffset() + 3; i < opaque.size(); i += 4) opaque[i] = 0xFF;
  ExpectLevelsFromFile(*r, b, opaque);
  // A known key gains a holder and uses nothing of the image.
  EXPECT_EQ(FromDds(7, file), r);
  // One use from each FromDds call. Neither is released here; TearDown destroys the manager with
  // the record still in it.
  EXPECT_EQ(r->refCount, 2);
}

TEST_F(DdsTexturesTest, RefusedImagesAreLoggedAndMakeNothing) {
  const DdsBuilder good = DdsBuilder(64, 64).FourCc("DXT1").MipCount(7);
  const uint32_t whole = static_cast<uint32_t>(good.Build().size());
  // One fault in each image: the last byte missing, the header cut short, header size 60 below
  // 124, width 0, 99 mip levels, and a height of 16384 whose level 0 alone needs 524288 bytes.
  const std::vector<std::vector<uint8_t>> bad = {
      DdsBuilder(good).Cut(whole - 1).Build(), DdsBuilder(good).Cut(90).Build(),
      DdsBuilder(good).Word(4, 60).Build(),     DdsBuilder(good).Word(16, 0).Build(),
      DdsBuilder(good).Word(28, 99).Build(),    DdsBuilder(good).Word(12, 16384).Build(),
  };
  for (const std::vector<uint8_t>& image : bad) {
    capture_.sink().Clear();
    EXPECT_EQ(FromDds(1, image), nullptr);
    EXPECT_EQ(capture_.sink().Count("render", rex::log::Level::kError), 1u) << LogLines();
  }
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 0u);
  // Without a manager nothing is made.
  DestroyTextureManager();
  const std::vector<uint8_t> file = good.Build();
  EXPECT_EQ(CreateTextureFromDds(nullptr, 1, file.data(), whole), nullptr);
  // The services and the manager are set up again in the order of SetUp, so TearDown finds a
  // manager to destroy.
  InstallResourceTextureServices();
  CreateTextureManager();
}

TEST_F(DdsTexturesTest, ArchiveTexturesUnderTheirKeys) {
  const std::vector<uint8_t> image = ArchiveBuilder()
                                         .AddStored("a.dds", DdsBuilder(16, 16).FourCc("DXT5").Build())
                                         .AddGzip("b.dds", DdsBuilder(16, 16).Luminance(8).Build())
                                         .AddStored("c.dds", DdsBuilder(8, 8).Rgb(32, true).Build())
                                         .AddStored("broken.dds", DdsBuilder(8, 8).Rgb(24, true).Build())
                                         .Build();
  files::ArchiveDirectory archive;
  ASSERT_EQ(files::ParseArchiveDirectory(&archive, image.data(), static_cast<uint32_t>(image.size())), 1u);
  const std::vector<uint32_t> keys = {0x11, 0x12, 0x13, 0x14};
  std::vector<uint32_t> textures;
  capture_.sink().Clear();
  LoadArchiveTextures(keys, archive, textures);
  ASSERT_EQ(textures.size(), 4u);
  EXPECT_NE(textures[0], 0u);
  EXPECT_EQ(textures[1], 0u);  // a compressed entry is skipped
  EXPECT_NE(textures[2], 0u);
  EXPECT_EQ(textures[3], 0u);  // refused, and the log names it
  EXPECT_EQ(FindTextureRecordByHandle(textures[0])->key, 0x11u);
  EXPECT_EQ(FindTextureRecordByHandle(textures[2])->format, 470u);
  EXPECT_NE(LogLines().find("broken.dds"), std::string::npos) << LogLines();
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 2u);

  // A filled list, or a key list of another length, changes nothing.
  std::vector<uint32_t> again = textures;
  LoadArchiveTextures(keys, archive, again);
  EXPECT_EQ(again, textures);
  std::vector<uint32_t> fresh;
  // Three keys for four entries: the list stays empty and is not filled with zeros, so a later
  // call with the right keys could still load it.
  LoadArchiveTextures({0x11, 0x12, 0x13}, archive, fresh);
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 2u);

  // The release skips the zeros and leaves the list as it was.
  ReleaseResourceTexture(textures);
  EXPECT_EQ(textures.size(), 4u);
  EXPECT_EQ(LiveTextureRecords(TextureManagerInstance()), 0u);
  files::ClearFileList(&archive);
}

}  // namespace
}  // namespace title::render
