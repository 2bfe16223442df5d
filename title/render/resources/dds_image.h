// DDS images (the published DirectDraw Surface format) as the texture images of the resource
// archives. Only these words of the file are read, all little-endian, offsets from the start
// of the file (the 4-byte magic comes first and is not checked):
//
//   4   header size: the texel data starts at 4 + header size (at least 124)
//   12  height of level 0
//   16  width of level 0
//   28  mip-map count (0 counts as 1)
//   80  pixel-format flags: 0x4 FourCC, 0x40 RGB, 0x1 alpha pixels, 0x20000 luminance
//   84  FourCC: "DXT1".."DXT5", or the numbers 116, 113, 114 (four 32-bit floats, four 16-bit
//       floats, one 32-bit float)
//   88  RGB bit count
//
// The texel data is the mip chain: level 0 first, every level right after the previous one,
// each exactly as long as its format and size give (TextureLevelByteSize). Cube maps and volume
// textures are not recognised: their first face or slice is read as a 2D texture.
//
// ReadDdsImage checks the image against its own size before anything is made of it: the
// header lies inside the image, the sides are 1-16384, the mip count is at most 13 and at most
// what the sides allow, and the whole chain (sizes computed in 64 bits) lies inside the image.
#pragma once

#include <cstdint>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"

namespace title::render {

// Field offsets of the file.
inline constexpr uint32_t kDdsHeaderSizeOffset = 4;
inline constexpr uint32_t kDdsHeightOffset = 12;
inline constexpr uint32_t kDdsWidthOffset = 16;
inline constexpr uint32_t kDdsMipCountOffset = 28;
inline constexpr uint32_t kDdsPixelFlagsOffset = 80;
inline constexpr uint32_t kDdsFourCcOffset = 84;
inline constexpr uint32_t kDdsRgbBitCountOffset = 88;

inline constexpr uint32_t kDdsPixelFourCc = 0x4;
inline constexpr uint32_t kDdsPixelRgb = 0x40;
inline constexpr uint32_t kDdsPixelAlpha = 0x1;
inline constexpr uint32_t kDdsPixelLuminance = 0x20000;

// Limits of what the loader accepts.
inline constexpr uint32_t kDdsMinHeaderSize = 124;
inline constexpr uint32_t kDdsMaxSide = 16384;
inline constexpr uint32_t kDdsMaxLevels = 13;

// The FourCC of four characters as the file stores it (first character in the low byte).
constexpr uint32_t DdsFourCc(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

// What the loader makes of an image.
struct DdsImageInfo {
  uint32_t format = 0;      // the texture layer's format code the texture is defined with
  uint32_t fileFormat = 0;  // the code the pixel format names (463 where `format` is 470)
  uint32_t target = 0;      // 286, or 922 when a side is not a power of two
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fileLevels = 0;  // levels the file holds (the mip-map count, 0 counted as 1)
  int32_t maxLevel = 0;     // highest level defined: fileLevels - 1 on 286, 0 on 922
  uint32_t dataOffset = 0;  // 4 + header size
  uint64_t chainBytes = 0;  // bytes of the file's whole chain
  // 32-bit RGB without alpha: 4-byte pixels defined as 470 with every alpha byte made 0xFF.
  bool opaqueFill = false;
};

// The format code a pixel format gives (0 when none): the FourCC rule first, then RGB, alpha
// only and luminance, as the loader chooses.
uint32_t DdsFormatOf(uint32_t pixel_flags, uint32_t four_cc, uint32_t rgb_bits);
// Bytes of one w x h level of a format the loader makes, in 64 bits (0 for any other code).
uint64_t DdsLevelBytes(uint32_t format, uint32_t width, uint32_t height);
// The power-of-two test of the managed textures: 1, 2, 4, ...; 0 is not one.
bool IsPowerOfTwoSide(uint32_t side);
// Reads and checks an image; the error names what does not fit.
rex::Result<DdsImageInfo> ReadDdsImage(rex::ByteView image);

}  // namespace title::render
