/*
 * Checks ReadDdsImage and IsPowerOfTwoSide on images that DdsBuilder makes in memory, so no files
 * on disk are needed. The tests go from the pixel format codes to the derived values (target,
 * levels, data start, chain length) and then to headers that must be refused. Refusals are matched
 * by a piece of the error message, so changing the wording of an error in the reader can break the
 * tests here.
 */
#include "title/render/resources/dds_image.h"

#include <gtest/gtest.h>

#include "testing/archive/dds_builder.h"

namespace title::render {
namespace {

using test::archive::DdsBuilder;

// The result holds numbers and no pointer into the bytes, so a temporary from Build() may be
// passed.
rex::Result<DdsImageInfo> Read(const std::vector<uint8_t>& bytes) { return ReadDdsImage(rex::ByteView(bytes)); }

TEST(DdsImageTest, PixelFormatsGiveTheirCodes) {
  struct Case {
    const char* what;
    DdsBuilder image;
    uint32_t file_format;  // 0: refused
    uint32_t format;
  };
  // The row with the flags word 0x20001 sets alpha (0x1) and luminance (0x20000) together over 8
  // bits; 443 instead of 447 shows that the alpha rule is tried first. FourCC 115 lies between two
  // known numbers and must still be refused.
  Case cases[] = {
      {"DXT1", DdsBuilder(16, 16).FourCc("DXT1"), 2026, 2026},
      {"DXT1 with alpha", DdsBuilder(16, 16).FourCc("DXT1", true), 2027, 2027},
      {"DXT2", DdsBuilder(16, 16).FourCc("DXT2"), 2028, 2028},
      {"DXT3", DdsBuilder(16, 16).FourCc("DXT3"), 2028, 2028},
      {"DXT4", DdsBuilder(16, 16).FourCc("DXT4"), 2029, 2029},
      {"DXT5", DdsBuilder(16, 16).FourCc("DXT5"), 2029, 2029},
      {"four 32-bit floats", DdsBuilder(16, 16).FourCcNumber(116), 824, 824},
      {"four 16-bit floats", DdsBuilder(16, 16).FourCcNumber(113), 826, 826},
      {"one 32-bit float", DdsBuilder(16, 16).FourCcNumber(114), 1191, 1191},
      {"FourCC 115", DdsBuilder(16, 16).FourCcNumber(115), 0, 0},
      {"RGB 16 with alpha", DdsBuilder(16, 16).Rgb(16, true), 468, 468},
      {"RGB 16", DdsBuilder(16, 16).Rgb(16, false), 462, 462},
      {"RGB 32 with alpha", DdsBuilder(16, 16).Rgb(32, true), 470, 470},
      {"RGB 32 without alpha: defined as 470", DdsBuilder(16, 16).Rgb(32, false), 463, 470},
      {"RGB 24", DdsBuilder(16, 16).Rgb(24, false), 0, 0},
      {"alpha only 8", DdsBuilder(16, 16).AlphaOnly(8), 443, 443},
      {"alpha only 16", DdsBuilder(16, 16).AlphaOnly(16), 0, 0},
      {"luminance 8", DdsBuilder(16, 16).Luminance(8), 447, 447},
      {"luminance 16", DdsBuilder(16, 16).Luminance(16), 0, 0},
      {"alpha and luminance 8: alpha", DdsBuilder(16, 16).Luminance(8).Word(80, 0x20001), 443, 443},
      {"no flags", DdsBuilder(16, 16).Luminance(8).Word(80, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = Read(c.image.Build());
    if (c.file_format == 0) {
      ASSERT_FALSE(info.has_value());
      EXPECT_NE(info.error().message.find("pixel format"), std::string::npos) << info.error().message;
      continue;
    }
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_EQ(info->fileFormat, c.file_format);
    EXPECT_EQ(info->format, c.format);
    EXPECT_EQ(info->opaqueFill, c.file_format == 463);
  }
}

TEST(DdsImageTest, LevelsTargetAndDataStart) {
  // The standard DXT1 chain: nine levels of 256 x 256 down to 1 x 1, 43704 bytes from byte 128.
  auto dxt1 = Read(DdsBuilder(256, 256).FourCc("DXT1").MipCount(9).Build());
  ASSERT_TRUE(dxt1.has_value());
  EXPECT_EQ(dxt1->target, 286u);
  EXPECT_EQ(dxt1->fileLevels, 9u);
  EXPECT_EQ(dxt1->maxLevel, 8);
  EXPECT_EQ(dxt1->dataOffset, 128u);
  // In 8-byte blocks of 4 x 4 texels: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43704.
  // The last two levels are smaller than a block and still take a whole one.
  EXPECT_EQ(dxt1->chainBytes, 43704u);

  for (uint32_t count : {0u, 1u}) {
    auto one = Read(DdsBuilder(256, 256).FourCc("DXT1").MipCount(count).Build());
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->maxLevel, 0) << count;
    EXPECT_EQ(one->chainBytes, 32768u);
  }

  auto long_header = Read(DdsBuilder(8, 8).Luminance(8).HeaderSize(200).Build());
  ASSERT_TRUE(long_header.has_value());
  EXPECT_EQ(long_header->dataOffset, 204u);

  // A side that is not a power of two: target 922, level 0 only even when the file has more.
  auto odd = Read(DdsBuilder(300, 256).Rgb(32, true).MipCount(3).Build());
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->target, 922u);
  EXPECT_EQ(odd->fileLevels, 3u);
  EXPECT_EQ(odd->maxLevel, 0);
  // All three levels count, 4 x (76800 + 19200 + 4800) = 403200 bytes, although only level 0 is
  // defined: the chain length describes the file, maxLevel the texture.
  EXPECT_EQ(odd->chainBytes, 4u * (300 * 256 + 150 * 128 + 75 * 64));

  // A long thin image may carry every level down to 1 x 1.
  auto thin = Read(DdsBuilder(256, 16).Rgb(16, true).MipCount(9).Build());
  ASSERT_TRUE(thin.has_value());
  // The longer side sets the limit: 256 halves to 1 at level 8, while 16 is already 1 at level 4
  // and stays there.
  EXPECT_EQ(thin->maxLevel, 8);
}

TEST(DdsImageTest, EveryInconsistentHeaderIsRefused) {
  const DdsBuilder good = DdsBuilder(64, 64).FourCc("DXT5").MipCount(7);
  // The unchanged image has to pass first; otherwise a refusal below would not show that the
  // changed word caused it.
  ASSERT_TRUE(Read(good.Build()).has_value());
  const uint32_t whole = static_cast<uint32_t>(good.Build().size());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // The 16384 x 1 image could have 15 levels by its sides, so 14 is refused by the limit of 13
  // alone, and before the missing texels are noticed. A header size of 0xFFFFFFFF would wrap to a
  // data start of 3 if 4 were added in 32 bits.
  Case cases[] = {
      {"empty", {}, "no "},
      {"magic only", DdsBuilder(good).Cut(4).Build(), "no header"},
      {"header cut", DdsBuilder(good).Cut(100).Build(), "runs past"},
      {"header size 0", DdsBuilder(good).Word(4, 0).Build(), "below"},
      {"header size 123", DdsBuilder(good).Word(4, 123).Build(), "below"},
      {"header size past the image", DdsBuilder(good).Word(4, whole).Build(), "runs past"},
      {"header size 0xFFFFFFFF", DdsBuilder(good).Word(4, 0xFFFFFFFFu).Build(), "runs past"},
      {"width 0", DdsBuilder(good).Word(16, 0).Build(), "outside"},
      {"height 0", DdsBuilder(good).Word(12, 0).Build(), "outside"},
      {"width 16385", DdsBuilder(good).Word(16, 16385).Build(), "outside"},
      {"height 0x80000000", DdsBuilder(good).Word(12, 0x80000000u).Build(), "outside"},
      {"14 levels", DdsBuilder(16384, 1).Luminance(8).MipCount(14).Cut(200).Build(), "mip count"},
      {"more levels than the sides allow", DdsBuilder(good).Word(28, 8).Build(), "mip count"},
      {"mip count 0xFFFFFFFF", DdsBuilder(good).Word(28, 0xFFFFFFFFu).Build(), "mip count"},
      {"last level cut by one byte", DdsBuilder(good).Cut(whole - 1).Build(), "levels need"},
      {"level 0 cut", DdsBuilder(good).Cut(128 + 100).Build(), "levels need"},
      {"no texels", DdsBuilder(good).Cut(128).Build(), "levels need"},
      {"a large image announced in a small file", DdsBuilder(good).Word(12, 16384).Word(16, 16384).Build(), "levels need"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = Read(c.bytes);
    ASSERT_FALSE(info.has_value());
    EXPECT_NE(info.error().message.find(c.reason), std::string::npos) << info.error().message;
  }
  // Bytes after the chain are allowed, and 13 levels are the most.
  std::vector<uint8_t> padded = good.Build();
  padded.resize(padded.size() + 7, 0);
  EXPECT_TRUE(Read(padded).has_value());
  EXPECT_TRUE(Read(DdsBuilder(4096, 4096).AlphaOnly(8).MipCount(13).Build()).has_value());
}

TEST(DdsImageTest, PowerOfTwoSides) {
  for (uint32_t side : {1u, 2u, 4u, 256u, 16384u, 0x80000000u}) EXPECT_TRUE(IsPowerOfTwoSide(side)) << side;
  // Zero needs a case of its own, since the usual test side & (side - 1) gives 0 for it too.
  for (uint32_t side : {0u, 3u, 300u, 0xFFFFFFFFu}) EXPECT_FALSE(IsPowerOfTwoSide(side)) << side;
}

}  // namespace
}  // namespace title::render
