// Rules that every device of ours shares: how format words, declaration types, fetch
// constants, blend words and cull codes decode, EDRAM sizes, quad lists, and the byte order in
// which the device reads what the title wrote.
//
// Byte order: the device reads host (little-endian) order for floats, indices, 16-bit packed
// texels (formats 3 and 15, channel X in the low bits, as DDS holds them), half floats and
// float texels. 8-bit-channel texels are bytes, X = byte 0 .. W = byte 3; the selectors of the
// format word choose what a fetch returns, and its endian bits (the console's fetch swap) are
// ignored. A vertex colour (declaration type 0x1A2086) is the bytes red, green, blue, alpha.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::d3d {

// --- texture format words -------------------------------------------------------------------

enum GpuFormat : uint32_t {
  kFormat8 = 2,
  kFormat1555 = 3,
  kFormat8888 = 6,
  kFormat88 = 10,
  kFormat4444 = 15,
  kFormatDxt1 = 18,
  kFormatDxt23 = 19,
  kFormatDxt45 = 20,
  kFormatDepth24Stencil8 = 22,
  kFormat16 = 24,
  kFormatHalf2 = 28,
  kFormatHalf4 = 29,
  kFormatHalf4Alt = 32,
  kFormatFloat1 = 36,
  kFormatFloat4 = 38,
};

// Selector codes: 0..3 source channel X..W, 4 constant 0, 5 constant 1.
inline constexpr uint8_t kSelectZero = 4;
inline constexpr uint8_t kSelectOne = 5;

struct FormatWord {
  uint32_t format = 0;     // bits 0-5
  uint32_t endian = 0;     // bits 6-7 (ignored when reading, see above)
  bool tiled = false;      // bit 8
  std::array<uint8_t, 4> sign{};  // bits 9-16, X first
  uint32_t number = 0;     // bit 17
  std::array<uint8_t, 4> select{};  // bits 18-29, X first
};
// Inline, so that a caller reading one field pays for that field alone.
constexpr FormatWord DecodeFormatWord(uint32_t word) {
  FormatWord f;
  f.format = word & 0x3F;
  f.endian = (word >> 6) & 3;
  f.tiled = ((word >> 8) & 1) != 0;
  for (int i = 0; i < 4; ++i) f.sign[i] = static_cast<uint8_t>((word >> (9 + 2 * i)) & 3);
  f.number = (word >> 17) & 1;
  for (int i = 0; i < 4; ++i) f.select[i] = static_cast<uint8_t>((word >> (18 + 3 * i)) & 7);
  return f;
}

// Bytes of one texel (or of one 4x4 block for the block formats); 0 for formats we lack.
uint32_t TexelBytes(uint32_t gpu_format);
bool IsBlockFormat(uint32_t gpu_format);
// Whether our devices can sample this format.
bool IsSupportedTextureFormat(uint32_t gpu_format);

// The four source channels of the texel at (x, y) of a level, before the selectors, as
// floats (8-bit and packed channels normalised to 0..1). `data` holds rows of `pitch` bytes.
std::array<float, 4> ReadSourceTexel(uint32_t gpu_format, const uint8_t* data, size_t size,
                                     uint32_t pitch, uint32_t x, uint32_t y);

// A resolve stores rendered colour so that a fetch through the destination's format word
// returns what was rendered: for each memory channel, the rendered channel it holds (or
// kSelectZero when no fetched channel reads it; such bytes are written 0xFF).
std::array<uint8_t, 4> ResolveStoreOrder(uint32_t format_word);

// Decodes one 4x4 block of formats 18, 19, 20 into 16 RGBA8 texels (row-major).
void DecodeBlock(uint32_t gpu_format, const uint8_t* block, std::array<std::array<uint8_t, 4>, 16>& out);

float HalfToFloat(uint16_t h);

// --- vertex declarations ----------------------------------------------------------------------

// Element size of a declaration type from its fetch format (bits 0-5): formats 6, 7, 16, 17,
// 25, 31, 33, 36 take 4 bytes; 26, 32, 34, 37 take 8; 57 takes 12; 35, 38 take 16; others 0.
uint32_t GetDeclTypeSize(uint32_t type);
inline uint32_t DeclFetchFormat(uint32_t type) { return type & 0x3F; }
inline constexpr uint32_t kDeclColorBytes = 0x1A2086;  // four normalised bytes r, g, b, a
// Reads one element as four floats (missing components 0, 0, 0, 1). Bytes past `size` read 0.
std::array<float, 4> ReadVertexElement(uint32_t type, const uint8_t* data, size_t size);

// --- primitives -------------------------------------------------------------------------------

enum PrimitiveType : uint32_t {
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleFan = 5,
  kTriangleStrip = 6,
  kQuadList = 13,
};
inline bool IsValidPrimitive(uint32_t type) { return (type >= 1 && type <= 6) || type == kQuadList; }
// A quad list drawn as triangles: each quad (v0, v1, v2, v3) gives (0, 1, 2), (0, 2, 3).
// A trailing incomplete quad is dropped.
std::vector<uint32_t> QuadListIndices(uint32_t first, uint32_t count);

// --- fetch constants --------------------------------------------------------------------------

enum AddressMode : uint8_t {
  kAddressRepeat = 0,
  kAddressMirror = 1,
  kAddressClamp = 2,
  kAddressMirrorOnceClamp = 3,
  kAddressBorder = 6,
  kAddressMirrorOnceBorder = 7,
};

struct FetchConstantFields {
  uint8_t address_u = 0, address_v = 0, address_w = 0;  // word 0 bits 10-12, 13-15, 16-18
  uint8_t mag_filter = 0;     // word 3 bits 19-20 (0 point, 1 linear)
  uint8_t min_filter = 0;     // word 3 bits 21-22
  uint8_t mip_filter = 0;     // word 3 bits 23-24 (0 point, 1 linear, 2 none)
  uint8_t aniso_code = 0;     // word 3 bits 25-27
  bool mag_bit = false;       // word 4 bit 0
  bool min_bit = false;       // word 4 bit 1
  bool aniso_mag = false;     // word 4 bit 10
  bool aniso_min = false;     // word 4 bit 11
  uint8_t border = 0;         // word 5 bits 0-1 (0 transparent black, 1 opaque white)
  uint8_t trilinear = 0;      // word 5 bits 3-4
  // Written by the device's sampler operations (our own fields):
  uint8_t min_mip = 0;        // word 1 bits 0-3
  uint8_t max_mip = 15;       // word 1 bits 4-7
  uint32_t lod_bias_bits = 0; // word 2 (the bias as f32 bits)
};
using FetchConstant = std::array<uint32_t, 6>;
FetchConstantFields DecodeFetchConstant(const FetchConstant& words);
// Maximum anisotropy of an anisotropy code (0 gives 1: none).
uint32_t AnisotropyFromCode(uint8_t code);
// The fetch constant a unit starts with: repeat, point filters, no mip filter, levels 0..15.
FetchConstant DefaultFetchConstant();

// --- blend word, cull code, compare -----------------------------------------------------------

enum BlendFactor : uint8_t {
  kBlendZero = 0,
  kBlendOne = 1,
  kBlendSrcColor = 4,
  kBlendInvSrcColor = 5,
  kBlendSrcAlpha = 6,
  kBlendInvSrcAlpha = 7,
  kBlendDestColor = 8,
  kBlendInvDestColor = 9,
  kBlendDestAlpha = 10,
  kBlendInvDestAlpha = 11,
  kBlendConstantColor = 12,
  kBlendInvConstantColor = 13,
  kBlendConstantAlpha = 14,
  kBlendInvConstantAlpha = 15,
  kBlendSrcAlphaSaturate = 16,
};
enum BlendOp : uint8_t { kBlendAdd = 0, kBlendSubtract = 1, kBlendMin = 2, kBlendMax = 3, kBlendRevSubtract = 4 };

struct BlendState {
  uint8_t src_color = kBlendOne, dst_color = kBlendZero, color_op = kBlendAdd;
  uint8_t src_alpha = kBlendOne, dst_alpha = kBlendZero, alpha_op = kBlendAdd;
  // One times the source plus zero times the target: the word of "blending off".
  bool IsOpaque() const;
  bool operator==(const BlendState&) const = default;
};
// Bits 0-4 source colour, 5-7 colour operation, 8-15 destination colour, 16-20 source
// alpha, 21-23 alpha operation, 24-31 destination alpha. 0x00010001 is blending off.
BlendState DecodeBlendWord(uint32_t word);
inline constexpr uint32_t kBlendWordOff = 0x00010001;

struct CullState {
  bool cull_front = false;  // bit 0
  bool cull_back = false;   // bit 1
  // Front faces are wound clockwise on screen (y down) unless bit 2 is set.
  bool front_counter_clockwise = false;
  bool operator==(const CullState&) const = default;
};
CullState DecodeCullCode(uint32_t code);

// --- EDRAM ------------------------------------------------------------------------------------

inline constexpr uint32_t kEdramTileBytes = 5120;
inline constexpr uint32_t kEdramTiles = 2048;
struct EdramTileShape {
  uint32_t width, height;
};
// 80 x 16 pixels at one sample, 80 x 8 at two, 40 x 8 at four (multisample 0, 1, 2).
EdramTileShape EdramTileOf(uint32_t multisample);
uint32_t EdramTileCount(uint32_t width, uint32_t height, uint32_t multisample, uint32_t bytes_per_sample = 4);
inline uint32_t EdramSurfaceBytes(uint32_t width, uint32_t height, uint32_t multisample,
                                  uint32_t bytes_per_sample = 4) {
  return EdramTileCount(width, height, multisample, bytes_per_sample) * kEdramTileBytes;
}
inline uint32_t SampleCount(uint32_t multisample) { return multisample >= 2 ? 4 : multisample == 1 ? 2 : 1; }

// --- texture memory layout --------------------------------------------------------------------

inline constexpr size_t kLevelPageBytes = 4096;
inline constexpr size_t RoundUpToLevelPage(size_t bytes) { return (bytes + kLevelPageBytes - 1) & ~(kLevelPageBytes - 1); }
// Row pitch of a level: the bytes of its row units raised to a multiple of 256.
uint32_t LevelPitch(uint32_t gpu_format, uint32_t width);
struct LevelLayout {
  uint32_t width = 0, height = 0;    // texels
  uint32_t row_units = 0, rows = 0;  // texels (or 4x4 blocks) per row, rows
  uint32_t pitch = 0;                // bytes from one row to the next
  size_t offset = 0;                 // from the texture's base
  size_t size = 0;                   // pitch x rows
};
// Layout of one level of a texture whose level 0 is width0 x height0. The levels lie one after
// the other: a level of kLevelPageBytes or more starts on a page boundary and takes whole pages;
// the smaller ones that follow it are packed behind one another (at multiples of 256 bytes), so
// the small levels of a chain, and all levels of a small texture, share one page rather than a
// page each.
LevelLayout ComputeLevel(uint32_t gpu_format, uint32_t width0, uint32_t height0, uint32_t level);

}  // namespace platform::d3d
