#include "platform/d3d/formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rex/base/byte_order.h"

namespace platform::d3d {
namespace {

float Unorm(uint32_t v, uint32_t max) { return static_cast<float>(v) / static_cast<float>(max); }

// Subtracts rather than adding offset and n, so a huge offset cannot wrap round and pass. With
// size 16, offset 12 and n 8, 8 <= 4 fails.
bool Has(size_t size, size_t offset, size_t n) { return offset <= size && n <= size - offset; }

}  // namespace

// A format added here counts as supported at once, so it also needs a case in ReadSourceTexel, or
// its texels read as zeros.
uint32_t TexelBytes(uint32_t gpu_format) {
  switch (gpu_format) {
    case kFormat8: return 1;
    case kFormat1555: case kFormat88: case kFormat4444: case kFormat16: return 2;
    case kFormat8888: case kFormatDepth24Stencil8: case kFormatHalf2: case kFormatFloat1: return 4;
    case kFormatHalf4: case kFormatHalf4Alt: return 8;
    case kFormatFloat4: return 16;
    case kFormatDxt1: return 8;
    case kFormatDxt23: case kFormatDxt45: return 16;
    default: return 0;
  }
}

bool IsBlockFormat(uint32_t f) { return f == kFormatDxt1 || f == kFormatDxt23 || f == kFormatDxt45; }
bool IsSupportedTextureFormat(uint32_t f) { return TexelBytes(f) != 0; }

// Normal values get their implicit leading one back (0x400) and are scaled by 2^(exp - 25): 0x3C00
// has exp 15 and mantissa 0, giving 1024 * 2^-10 = 1.
float HalfToFloat(uint16_t h) {
  uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
  float v;
  // Exponent 0 has no implicit one, so the mantissa counts in steps of 2^-24; this covers zero as
  // well as the subnormals.
  if (exp == 0) v = std::ldexp(static_cast<float>(mant), -24);
  else if (exp == 31) v = mant ? std::nanf("") : INFINITY;
  else v = std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
  return sign ? -v : v;
}

namespace {

// Copies the top bits of each colour channel into its empty low bits so that full scale stays
// full: 31 becomes 248 | 7 = 255, where a plain shift would stop at 248.
void Rgb565(uint16_t c, uint8_t out[4]) {
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
  out[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
  out[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
  out[3] = 255;
}

void DecodeColorBlock(const uint8_t* b, bool allow_transparent, std::array<std::array<uint8_t, 4>, 16>& out) {
  uint16_t c0 = rex::LoadLe16(b), c1 = rex::LoadLe16(b + 2);
  uint32_t idx = rex::LoadLe32(b + 4);
  uint8_t pal[4][4];
  Rgb565(c0, pal[0]);
  Rgb565(c1, pal[1]);
  // The order of the raw 16-bit end colours picks the mode: c0 > c1 gives two blends at thirds,
  // otherwise one midpoint and a transparent black entry. Formats that carry their own alpha pass
  // allow_transparent as false and so get the thirds in either order.
  if (c0 > c1 || !allow_transparent) {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = static_cast<uint8_t>((2u * pal[0][k] + pal[1][k]) / 3u);
      pal[3][k] = static_cast<uint8_t>((pal[0][k] + 2u * pal[1][k]) / 3u);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    for (int k = 0; k < 3; ++k) pal[2][k] = static_cast<uint8_t>((pal[0][k] + pal[1][k]) / 2u);
    pal[2][3] = 255;
    pal[3][0] = pal[3][1] = pal[3][2] = pal[3][3] = 0;
  }
  for (int i = 0; i < 16; ++i) {
    // Two index bits per texel, lowest bits first, row by row: texel 5 (row 1, column 1) uses bits
    // 10-11.
    uint32_t s = (idx >> (2 * i)) & 3;
    for (int k = 0; k < 4; ++k) out[i][k] = pal[s][k];
  }
}

}  // namespace

// Takes no size, so the caller must have checked that the whole block is readable: 8 bytes for
// kFormatDxt1, 16 for the other two. Any other format yields zeros without touching the block.
void DecodeBlock(uint32_t gpu_format, const uint8_t* block, std::array<std::array<uint8_t, 4>, 16>& out) {
  if (gpu_format == kFormatDxt1) {
    DecodeColorBlock(block, true, out);
  } else if (gpu_format == kFormatDxt23) {
    // Colour sits in the second 8 bytes. It must be decoded before the alpha loop, because it sets
    // alpha to 255 in all 16 texels.
    DecodeColorBlock(block + 8, false, out);
    uint64_t a = rex::LoadLe64(block);
    for (int i = 0; i < 16; ++i) {
      uint32_t v = (a >> (4 * i)) & 15;
      // 17 spreads 4 bits over the full byte range: 15 * 17 = 255.
      out[i][3] = static_cast<uint8_t>(v * 17);
    }
  } else if (gpu_format == kFormatDxt45) {
    DecodeColorBlock(block + 8, false, out);
    uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    // The six bytes after the two end values form 48 bits, one 3-bit index for each of the 16
    // texels.
    for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
    uint32_t pal[8] = {a0, a1};
    // As with colour, the order of the end values picks the mode. With 200 and 60, six blends lie
    // between them, the first (6 * 200 + 60) / 7 = 180. With 50 and 100 there are four (60, 70,
    // 80, 90), and the last two entries are fixed at 0 and 255.
    if (a0 > a1) {
      for (uint32_t k = 1; k < 7; ++k) pal[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (uint32_t k = 1; k < 5; ++k) pal[k + 1] = ((5 - k) * a0 + k * a1) / 5;
      pal[6] = 0;
      pal[7] = 255;
    }
    for (int i = 0; i < 16; ++i) out[i][3] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
  } else {
    for (auto& t : out) t = {0, 0, 0, 0};
  }
}

// Null data, an unknown format or a texel outside `size` gives four zeros, W included. x and y are
// checked only through the byte offset, so an x beyond the row width reads from a later row if
// that is still within `size`.
std::array<float, 4> ReadSourceTexel(uint32_t f, const uint8_t* data, size_t size, uint32_t pitch,
                                     uint32_t x, uint32_t y) {
  std::array<float, 4> c{0, 0, 0, 0};
  if (!data) return c;
  if (IsBlockFormat(f)) {
    // For block formats, pitch spans one row of blocks, not of texels. Texel (5, 6) of kFormatDxt1
    // with pitch 256 is in block (1, 1) at 256 + 8 = 264, and is entry 2 * 4 + 1 = 9 of that
    // block.
    size_t off = size_t{y / 4} * pitch + size_t{x / 4} * TexelBytes(f);
    if (!Has(size, off, TexelBytes(f))) return c;
    std::array<std::array<uint8_t, 4>, 16> texels;
    DecodeBlock(f, data + off, texels);
    auto& t = texels[(y % 4) * 4 + (x % 4)];
    for (int k = 0; k < 4; ++k) c[k] = Unorm(t[k], 255);
    return c;
  }
  uint32_t bytes = TexelBytes(f);
  size_t off = size_t{y} * pitch + size_t{x} * bytes;
  if (bytes == 0 || !Has(size, off, bytes)) return c;
  const uint8_t* p = data + off;
  switch (f) {
    case kFormat8: c[0] = Unorm(p[0], 255); break;
    case kFormat88: c[0] = Unorm(p[0], 255); c[1] = Unorm(p[1], 255); break;
    case kFormat8888: for (int k = 0; k < 4; ++k) c[k] = Unorm(p[k], 255); break;
    case kFormat1555: {
      uint16_t v = rex::LoadLe16(p);
      c = {Unorm(v & 31, 31), Unorm((v >> 5) & 31, 31), Unorm((v >> 10) & 31, 31), Unorm(v >> 15, 1)};
      break;
    }
    case kFormat4444: {
      uint16_t v = rex::LoadLe16(p);
      c = {Unorm(v & 15, 15), Unorm((v >> 4) & 15, 15), Unorm((v >> 8) & 15, 15), Unorm((v >> 12) & 15, 15)};
      break;
    }
    case kFormatDepth24Stencil8: {
      uint32_t v = rex::LoadLe32(p);
      // Depth is the upper 24 bits and stencil the low byte. 0xFFFFFF still fits a float exactly,
      // so full depth reads as exactly 1.
      c[0] = Unorm(v >> 8, 0xFFFFFF);
      c[1] = Unorm(v & 0xFF, 255);
      break;
    }
    case kFormat16: c[0] = Unorm(rex::LoadLe16(p), 65535); break;
    case kFormatHalf2: for (int k = 0; k < 2; ++k) c[k] = HalfToFloat(rex::LoadLe16(p + 2 * k)); break;
    case kFormatHalf4: case kFormatHalf4Alt:
      for (int k = 0; k < 4; ++k) c[k] = HalfToFloat(rex::LoadLe16(p + 2 * k));
      break;
    case kFormatFloat1: c[0] = rex::LoadLeF32(p); break;
    case kFormatFloat4: for (int k = 0; k < 4; ++k) c[k] = rex::LoadLeF32(p + 4 * k); break;
    default: break;
  }
  return c;
}

std::array<uint8_t, 4> ResolveStoreOrder(uint32_t word) {
  FormatWord f = DecodeFormatWord(word);
  std::array<uint8_t, 4> order{kSelectZero, kSelectZero, kSelectZero, kSelectZero};
  // Inverts the selectors: {2, 1, 0, 3} gives the order {2, 1, 0, 3}, so blue is stored in byte 0.
  // If several fetched channels read one memory channel, the first wins: {0, 0, 0, 5} stores red
  // in byte 0 and leaves the others at kSelectZero.
  for (int m = 0; m < 4; ++m)
    for (int c = 0; c < 4; ++c)
      if (f.select[c] == m) { order[m] = static_cast<uint8_t>(c); break; }
  return order;
}

uint32_t GetDeclTypeSize(uint32_t type) {
  // Only the low six bits matter here: kDeclColorBytes, 0x1A2086, masks to 6 and so takes 4 bytes.
  switch (type & 0x3F) {
    case 6: case 7: case 16: case 17: case 25: case 31: case 33: case 36: return 4;
    case 26: case 32: case 34: case 37: return 8;
    case 57: return 12;
    case 35: case 38: return 16;
    default: return 0;
  }
}

std::array<float, 4> ReadVertexElement(uint32_t type, const uint8_t* d, size_t size) {
  std::array<float, 4> v{0, 0, 0, 1};
  uint32_t bytes = GetDeclTypeSize(type);
  // An element that does not fit whole is not read in part; the result stays 0, 0, 0, 1.
  if (type == 0xFFFFFFFF || !d || bytes == 0 || size < bytes) return v;
  switch (type & 0x3F) {
    case 6: for (int k = 0; k < 4; ++k) v[k] = Unorm(d[k], 255); break;
    case 57: for (int k = 0; k < 3; ++k) v[k] = rex::LoadLeF32(d + 4 * k); break;
    case 38: for (int k = 0; k < 4; ++k) v[k] = rex::LoadLeF32(d + 4 * k); break;
    case 37: for (int k = 0; k < 2; ++k) v[k] = rex::LoadLeF32(d + 4 * k); break;
    case 36: v[0] = rex::LoadLeF32(d); break;
    case 25: for (int k = 0; k < 2; ++k) v[k] = Unorm(rex::LoadLe16(d + 2 * k), 65535); break;
    case 26: for (int k = 0; k < 4; ++k) v[k] = Unorm(rex::LoadLe16(d + 2 * k), 65535); break;
    case 31: for (int k = 0; k < 2; ++k) v[k] = HalfToFloat(rex::LoadLe16(d + 2 * k)); break;
    case 32: for (int k = 0; k < 4; ++k) v[k] = HalfToFloat(rex::LoadLe16(d + 2 * k)); break;
    // Types 33 to 35 keep their integer magnitude instead of being scaled to 0..1; above 2^24 the
    // float may round.
    case 33: v[0] = static_cast<float>(rex::LoadLe32(d)); break;
    case 34: for (int k = 0; k < 2; ++k) v[k] = static_cast<float>(rex::LoadLe32(d + 4 * k)); break;
    case 35: for (int k = 0; k < 4; ++k) v[k] = static_cast<float>(rex::LoadLe32(d + 4 * k)); break;
    default: break;
  }
  return v;
}

std::vector<uint32_t> QuadListIndices(uint32_t first, uint32_t count) {
  std::vector<uint32_t> out;
  // Dividing first leaves out an incomplete quad: count 10 reserves 10 / 4 * 6 = 12 indices, just
  // what the loop pushes.
  out.reserve(count / 4 * 6);
  for (uint32_t q = 0; q + 4 <= count; q += 4) {
    uint32_t b = first + q;
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) out.push_back(b + k);
  }
  return out;
}

// Fields come out as raw codes without a range check, and the bias stays as float bits for the
// caller to reinterpret.
FetchConstantFields DecodeFetchConstant(const FetchConstant& w) {
  FetchConstantFields f;
  f.address_u = (w[0] >> 10) & 7;
  f.address_v = (w[0] >> 13) & 7;
  f.address_w = (w[0] >> 16) & 7;
  f.min_mip = w[1] & 15;
  f.max_mip = (w[1] >> 4) & 15;
  f.lod_bias_bits = w[2];
  f.mag_filter = (w[3] >> 19) & 3;
  f.min_filter = (w[3] >> 21) & 3;
  f.mip_filter = (w[3] >> 23) & 3;
  f.aniso_code = (w[3] >> 25) & 7;
  f.mag_bit = w[4] & 1;
  f.min_bit = (w[4] >> 1) & 1;
  f.aniso_mag = (w[4] >> 10) & 1;
  f.aniso_min = (w[4] >> 11) & 1;
  f.border = w[5] & 3;
  f.trilinear = (w[5] >> 3) & 3;
  return f;
}

// Codes 1 to 4 give 2, 4, 8 and 16. The three-bit field can hold up to 7, so higher codes are held
// at 16.
uint32_t AnisotropyFromCode(uint8_t code) { return code == 0 ? 1 : 1u << std::min<uint32_t>(code, 4); }

FetchConstant DefaultFetchConstant() {
  FetchConstant w{};
  // Zero already means repeat and point filtering, but it would also limit sampling to level 0 and
  // choose the point mip filter, so these two fields are set explicitly.
  w[1] = 15u << 4;
  w[3] = 2u << 23;
  return w;
}

bool BlendState::IsOpaque() const {
  return src_color == kBlendOne && dst_color == kBlendZero && color_op == kBlendAdd &&
         src_alpha == kBlendOne && dst_alpha == kBlendZero && alpha_op == kBlendAdd;
}

// 0x07060706 gives source alpha (6) and inverse source alpha (7) with add, for both colour and
// alpha. Destination factors keep all eight bits, so a word can yield a value that is no
// BlendFactor.
BlendState DecodeBlendWord(uint32_t w) {
  BlendState b;
  b.src_color = w & 0x1F;
  b.color_op = (w >> 5) & 7;
  b.dst_color = (w >> 8) & 0xFF;
  b.src_alpha = (w >> 16) & 0x1F;
  b.alpha_op = (w >> 21) & 7;
  b.dst_alpha = (w >> 24) & 0xFF;
  return b;
}

CullState DecodeCullCode(uint32_t code) {
  // The bits are independent: code 3 culls both faces, and code 6 culls back faces with
  // counter-clockwise fronts.
  return CullState{(code & 1) != 0, (code & 2) != 0, (code & 4) != 0};
}

// Each shape holds 1280 samples (80 * 16 * 1, 80 * 8 * 2, 40 * 8 * 4), which at 4 bytes a sample
// fills kEdramTileBytes.
EdramTileShape EdramTileOf(uint32_t multisample) {
  if (multisample >= 2) return {40, 8};
  if (multisample == 1) return {80, 8};
  return {80, 16};
}

uint32_t EdramTileCount(uint32_t width, uint32_t height, uint32_t multisample, uint32_t bps) {
  auto t = EdramTileOf(multisample);
  uint64_t cols = (uint64_t{width} + t.width - 1) / t.width;
  uint64_t rows = (uint64_t{height} + t.height - 1) / t.height;
  // Part tiles count as whole: 1280 x 720 at one sample is 16 * 45 = 720 tiles. Samples of 8 bytes
  // double that, while sizes below 4 count as 4.
  uint64_t n = cols * rows * std::max<uint32_t>(1, bps / 4);
  // Capped so that EdramSurfaceBytes, which multiplies by kEdramTileBytes in 32 bits, cannot
  // overflow.
  return n > 0xFFFFFFFFull / kEdramTileBytes ? 0xFFFFFFFFu / kEdramTileBytes : static_cast<uint32_t>(n);
}

uint32_t LevelPitch(uint32_t gpu_format, uint32_t width) {
  // At least one unit, so levels narrower than a block still get a row. A kFormat8888 level 100
  // wide needs 400 bytes and gets a pitch of 512.
  uint32_t units = IsBlockFormat(gpu_format) ? std::max(1u, width / 4) : std::max(1u, width);
  uint64_t bytes = uint64_t{units} * TexelBytes(gpu_format);
  return static_cast<uint32_t>((bytes + 255) & ~uint64_t{255});
}

namespace {

constexpr uint32_t kChainLevels = 16;

// The layouts of every level of one chain; the last chain asked for on a thread is kept, so a
// run of textures of one size and format (a scene's page textures, each level of a texture in
// turn) reads its levels without walking the chain again.
struct LevelChain {
  // Without this flag, a fresh chain would match a request for format 0 at 0 x 0 and return levels
  // that were never filled.
  bool valid = false;
  uint32_t format = 0, width = 0, height = 0;
  LevelLayout levels[kChainLevels];
};
// One chain per thread, so look-ups need no lock.
thread_local LevelChain t_last_chain;

// Out of line: the look-up of a kept chain stays a few instructions.
[[gnu::noinline, gnu::cold]] void FillChain(LevelChain& chain, uint32_t gpu_format, uint32_t width0, uint32_t height0) {
  const bool block = IsBlockFormat(gpu_format);
  size_t offset = 0;
  // Fills all 16 levels whatever the size; once both sides reach 1, the remaining levels repeat as
  // 1 x 1.
  for (uint32_t l = 0; l < kChainLevels; ++l) {
    LevelLayout& c = chain.levels[l];
    c.width = std::max(1u, width0 >> l);
    c.height = std::max(1u, height0 >> l);
    c.row_units = block ? std::max(1u, c.width / 4) : c.width;
    c.rows = block ? std::max(1u, c.height / 4) : c.height;
    c.pitch = LevelPitch(gpu_format, c.width);
    c.size = size_t{c.pitch} * c.rows;
    // For 64 x 64 kFormat8888, the levels have sizes 16384, 8192, 4096, 2048 and so on, at offsets
    // 0, 16384, 24576 and 28672; the next, 4 x 4, follows at 30720 in the same page.
    c.offset = offset;
    // A level of a page or more starts on a page; the smaller levels after it share pages, each
    // right behind the one before (their sizes are whole pitches, multiples of 256).
    offset += c.size >= kLevelPageBytes ? RoundUpToLevelPage(c.size) : c.size;
  }
  chain.valid = true;
  chain.format = gpu_format;
  chain.width = width0;
  chain.height = height0;
}

}  // namespace

// Returns a copy, so a later call that refills the chain does not alter a layout already handed
// out. Levels above 15 give level 15.
LevelLayout ComputeLevel(uint32_t gpu_format, uint32_t width0, uint32_t height0, uint32_t level) {
  LevelChain& chain = t_last_chain;
  if (!chain.valid || chain.format != gpu_format || chain.width != width0 || chain.height != height0)
    FillChain(chain, gpu_format, width0, height0);
  return chain.levels[std::min(level, kChainLevels - 1)];
}

}  // namespace platform::d3d
