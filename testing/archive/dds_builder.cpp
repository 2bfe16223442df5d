/*
 * Builds DDS images from settings gathered by chained calls, including headers that contradict
 * their data. Build writes the header from the current format, size and mip count, then appends
 * the given data or a generated chain of the computed size. Single-word patches follow and the cut
 * comes last, so tests can break an image that was otherwise complete.
 */
#include "testing/archive/dds_builder.h"

#include <algorithm>
#include <cstring>

namespace test::archive {
namespace {

// Writes little-endian and grows the buffer with zeros when the word lies past its end, so a patch
// can also lengthen an image.
void Put32(std::vector<uint8_t>& out, uint32_t offset, uint32_t value) {
  if (out.size() < offset + 4) out.resize(offset + 4, 0);
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The first character lands in the lowest byte: "DXT1" becomes 0x31545844. A shorter code leaves
// the upper bytes zero.
constexpr uint32_t FourCcWord(std::string_view code) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < code.size(); ++i) v |= uint32_t(uint8_t(code[i])) << (8 * i);
  return v;
}

}  // namespace

// Each format setter replaces flags, code and bit count together, so nothing of an earlier choice
// remains and the last call decides.
DdsBuilder& DdsBuilder::FourCc(std::string_view code, bool alpha_pixels) {
  flags_ = kFourCc | (alpha_pixels ? kAlphaPixels : 0);
  four_cc_ = FourCcWord(code);
  bits_ = 0;
  return *this;
}

DdsBuilder& DdsBuilder::FourCcNumber(uint32_t value) {
  flags_ = kFourCc;
  four_cc_ = value;
  bits_ = 0;
  return *this;
}

DdsBuilder& DdsBuilder::Rgb(uint32_t bits, bool alpha) {
  flags_ = kRgb | (alpha ? kAlphaPixels : 0);
  four_cc_ = 0;
  bits_ = bits;
  return *this;
}

DdsBuilder& DdsBuilder::Luminance(uint32_t bits) {
  flags_ = kLuminance;
  four_cc_ = 0;
  bits_ = bits;
  return *this;
}

DdsBuilder& DdsBuilder::AlphaOnly(uint32_t bits) {
  flags_ = kAlphaPixels;
  four_cc_ = 0;
  bits_ = bits;
  return *this;
}

DdsBuilder& DdsBuilder::MipCount(uint32_t count) { mip_count_ = count; return *this; }
DdsBuilder& DdsBuilder::HeaderSize(uint32_t size) { header_size_ = size; return *this; }
DdsBuilder& DdsBuilder::Seed(uint32_t seed) { seed_ = seed; return *this; }
DdsBuilder& DdsBuilder::Word(uint32_t offset, uint32_t value) { words_.emplace_back(offset, value); return *this; }
DdsBuilder& DdsBuilder::Cut(uint32_t n) { cut_ = n; return *this; }

DdsBuilder& DdsBuilder::Data(std::vector<uint8_t> bytes) {
  // The flag, not the vector's size, marks data as given, so an empty vector yields an image with
  // no data at all.
  data_ = std::move(bytes);
  has_data_ = true;
  return *this;
}

uint64_t DdsBuilder::LevelBytes(uint32_t level) const {
  // Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to the minimum
  // of 1.
  const uint64_t w = std::max<uint64_t>(1, level < 32 ? width_ >> level : 0);
  const uint64_t h = std::max<uint64_t>(1, level < 32 ? height_ >> level : 0);
  const uint64_t bw = std::max<uint64_t>(w, 4), bh = std::max<uint64_t>(h, 4);
  if (flags_ & kFourCc) {
    // Four bits per pixel, with sides under 4 counted as 4: an 8x8 image takes 32 bytes, its 4x4
    // level 8, and its 2x2 level 8 again.
    if (four_cc_ == FourCcWord("DXT1")) return bw * bh / 2;
    for (std::string_view code : {"DXT2", "DXT3", "DXT4", "DXT5"}) {
      if (four_cc_ == FourCcWord(code)) return bw * bh;
    }
    if (four_cc_ == 116) return 16 * w * h;
    if (four_cc_ == 113) return 8 * w * h;
    if (four_cc_ == 114) return 4 * w * h;
    return 4 * w * h;
  }
  // Fewer than 8 bits count as 8, so a bit count of 0 still gives a byte per pixel.
  return w * h * std::max<uint32_t>(bits_, 8) / 8;
}

uint64_t DdsBuilder::ChainBytes() const {
  uint64_t total = 0;
  // A mip count of 0 is written to the header as it is but still yields level 0.
  for (uint32_t l = 0; l < std::max<uint32_t>(mip_count_, 1); ++l) total += LevelBytes(l);
  return total;
}

std::vector<uint8_t> DdsBuilder::Build() const {
  std::vector<uint8_t> out(DataOffset(), 0);
  std::memcpy(out.data(), "DDS ", 4);
  Put32(out, 4, header_size_);
  // Header flags: caps, height, width, pixel format, and the mip-map count when there is one.
  Put32(out, 8, 0x1007 | (mip_count_ > 1 ? 0x20000u : 0u));
  Put32(out, 12, height_);
  Put32(out, 16, width_);
  Put32(out, 20, static_cast<uint32_t>(LevelBytes(0)));  // the linear size of level 0
  Put32(out, 28, mip_count_);
  Put32(out, 76, 32);  // pixel format size
  Put32(out, 80, flags_);
  Put32(out, 84, four_cc_);
  Put32(out, 88, bits_);
  if (flags_ & kRgb) {
    // 16 bits get masks of five bits per colour and one for alpha; other bit counts share the
    // 8-bit masks.
    if (bits_ == 16) {
      Put32(out, 92, 0x7C00);
      Put32(out, 96, 0x03E0);
      Put32(out, 100, 0x001F);
      Put32(out, 104, (flags_ & kAlphaPixels) ? 0x8000 : 0);
    } else {
      Put32(out, 92, 0x00FF0000);
      Put32(out, 96, 0x0000FF00);
      Put32(out, 100, 0x000000FF);
      Put32(out, 104, (flags_ & kAlphaPixels) ? 0xFF000000 : 0);
    }
  } else if (flags_ & (kLuminance | kAlphaPixels)) {
    Put32(out, (flags_ & kLuminance) ? 92 : 104, 0xFF);
  }
  Put32(out, 108, 0x1000 | (mip_count_ > 1 ? 0x400008u : 0u));  // caps: texture (complex, mip-map)
  // Data must start exactly at DataOffset, even if a header word above reached past it and grew
  // the buffer.
  out.resize(DataOffset(), 0);

  if (has_data_) {
    out.insert(out.end(), data_.begin(), data_.end());
  } else {
    const uint64_t n = ChainBytes();
    uint32_t x = seed_ * 2654435761u + 12345u;
    for (uint64_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      out.push_back(static_cast<uint8_t>(x >> 16));
    }
  }
  // Patches apply in the order they were added, so the later of two at one offset wins.
  for (auto [offset, value] : words_) Put32(out, offset, value);
  // A negative cut, or one at or past the end, leaves the image whole.
  if (cut_ >= 0 && static_cast<uint64_t>(cut_) < out.size()) out.resize(static_cast<size_t>(cut_));
  return out;
}

}  // namespace test::archive
