// Builds DDS images for tests: a standard header (magic, 124-byte header with its 32-byte
// pixel format), FourCC, RGB, alpha-only and luminance pixel formats, mip chains of patterned
// texels, and deliberately broken images (any header word, a longer header, a cut image).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace test::archive {

class DdsBuilder {
 public:
  // Pixel-format flags of the file.
  static constexpr uint32_t kFourCc = 0x4;
  static constexpr uint32_t kRgb = 0x40;
  static constexpr uint32_t kAlphaPixels = 0x1;
  static constexpr uint32_t kLuminance = 0x20000;

  DdsBuilder(uint32_t width, uint32_t height) : width_(width), height_(height) {}

  // "DXT1" ... "DXT5", with the alpha-pixels flag when asked.
  DdsBuilder& FourCc(std::string_view code, bool alpha_pixels = false);
  // A numeric FourCC (116, 113, 114, or any other value).
  DdsBuilder& FourCcNumber(uint32_t value);
  // RGB pixels of 16 or 32 bits (any count for broken images), with or without alpha.
  DdsBuilder& Rgb(uint32_t bits, bool alpha);
  DdsBuilder& Luminance(uint32_t bits);
  DdsBuilder& AlphaOnly(uint32_t bits);
  // The mip-map count word (0 and 1 both mean one level); the chain written follows it.
  DdsBuilder& MipCount(uint32_t count);
  // The header size word; the header is padded to it (the data starts at 4 + size).
  DdsBuilder& HeaderSize(uint32_t size);
  // The texel bytes written after the header instead of the patterned chain.
  DdsBuilder& Data(std::vector<uint8_t> bytes);
  // Seed of the patterned chain.
  DdsBuilder& Seed(uint32_t seed);
  // After the image is laid out: one 32-bit word set at a byte offset (little-endian).
  DdsBuilder& Word(uint32_t offset, uint32_t value);
  // After the image is laid out: only its first n bytes are kept.
  DdsBuilder& Cut(uint32_t n);

  // Bytes of level l of the image's pixel format (as the texture layer counts them), and of the
  // whole chain of the mip-map count.
  uint64_t LevelBytes(uint32_t level) const;
  uint64_t ChainBytes() const;
  uint32_t DataOffset() const { return 4 + header_size_; }

  std::vector<uint8_t> Build() const;

 private:
  uint32_t width_, height_;
  uint32_t flags_ = kRgb | kAlphaPixels;
  uint32_t four_cc_ = 0;
  uint32_t bits_ = 32;
  uint32_t mip_count_ = 0;
  uint32_t header_size_ = 124;
  uint32_t seed_ = 1;
  bool has_data_ = false;
  std::vector<uint8_t> data_;
  std::vector<std::pair<uint32_t, uint32_t>> words_;
  int64_t cut_ = -1;
};

}  // namespace test::archive
