// Texture parameters (filters, wrap modes, level range and bias, anisotropy, border colour) of
// the texture bound to a target, applied at once to the active unit's sampler; and the format
// facts: level byte sizes, the upload layout of each format, SingleBitIndex.
#include <bit>
#include <cmath>
#include <cstring>

#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

// The filter codes of a filter value 427..432: magnification/minification, and the mip filter.
struct FilterCodes {
  // A filter code of 1 is the one that anisotropy turns into 4 in the record; 0 is left alone.
  uint32_t filter, mip;
};
// The value must already be checked to lie in 427..432, since the table is indexed without a test
// here. For example 430 picks entry 3, which is filter 1 with mip filter 0.
FilterCodes FilterOf(uint32_t value) {
  static constexpr FilterCodes kCodes[6] = {{0, 2}, {1, 2}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
  return kCodes[value - 427];
}

// A float scaled and truncated toward zero, its low 8 bits, defined for every input.
uint32_t ColourByte(float component) {
  // Out-of-range components wrap instead of saturating: at a scale of 255, -3.0 becomes -765,
  // whose low byte is 3.
  return static_cast<uint32_t>(TruncateToInt32(component * kColourScale)) & 0xFF;
}

}  // namespace

// The caller holds the render lock. `value` points at four readable bytes, or at four floats for
// name 322. The record is updated even without a device or with the active unit out of range; just
// the sampler writes are skipped then.
void SetTextureParameterLocked(TextureObjectState& state, uint32_t target, uint32_t name, const void* value) {
  TextureObjectRecord* r = GetBoundTextureRecord(state, target);
  if (r == nullptr || value == nullptr) return;
  d3d::Device* device = OwnedDevice();
  const uint32_t unit = state.activeUnit;
  const bool unit_ok = device != nullptr && unit < kTextureUnits;
  uint32_t word;
  float number;
  // The same four bytes are read both as an integer and as a float, and each case uses the reading
  // its name calls for. No numeric conversion takes place.
  std::memcpy(&word, value, 4);
  std::memcpy(&number, value, 4);
  switch (name) {
    case 433: {
      // The test comes before any write, so a rejected value leaves record and sampler as they
      // were.
      if (word < 427 || word > 432) return;
      r->magFilter = FilterOf(word).filter;
      // Keeps the pairing of filter 1 with anisotropy whichever of the two is set first; case 1946
      // does the same from the other side.
      if (r->maxAnisotropy > 1 && r->magFilter == 1) r->magFilter = 4;
      // The given value is kept apart because `magFilter` may now hold 4, which no filter value
      // maps to directly.
      r->givenMagFilter = word;
      if (unit_ok) device->SetSamplerMagFilter(unit, r->magFilter);
      UpdateUnfilteredViewChoice(state, r);
      return;
    }
    case 434: {
      if (word < 427 || word > 432) return;
      r->minFilter = FilterOf(word).filter;
      r->mipFilter = FilterOf(word).mip;
      if (r->maxAnisotropy > 1 && r->minFilter == 1) r->minFilter = 4;
      r->givenMinFilter = word;
      if (unit_ok) {
        device->SetSamplerMinFilter(unit, r->minFilter);
        // The mip filter is written straight into bits 23 and 24 of word 3, so the sampler has to
        // be marked dirty afterwards for the next draw to pick it up.
        SetFetchBits(device->fetch_constants[unit][3], 23, 2, r->mipFilter);
        MarkSamplerDirty(*device, unit);
      }
      UpdateUnfilteredViewChoice(state, r);
      return;
    }
    case 435:
    case 436:
    case 517: {
      const int32_t code = ConvertWrapMode(word);
      if (code < 0) return;
      const auto c = static_cast<uint32_t>(code);
      // The three wrap codes are neighbouring 3-bit fields of word 0, starting at bits 10, 13 and
      // 16.
      const uint32_t shift = name == 435 ? 10 : name == 436 ? 13 : 16;
      (name == 435 ? r->wrapS : name == 436 ? r->wrapT : r->wrapR) = c;
      (name == 435 ? r->givenWrapS : name == 436 ? r->givenWrapT : r->givenWrapR) = word;
      if (unit_ok) {
        SetFetchBits(device->fetch_constants[unit][0], shift, 3, c);
        MarkSamplerDirty(*device, unit);
      }
      return;
    }
    case 533:
      r->baseLevel = r->givenBaseLevel = word;
      if (unit_ok) device->SetSamplerMinMipLevel(unit, word);
      return;
    case 534:
      r->maxLevel = r->givenMaxLevel = word;
      if (unit_ok) device->SetSamplerMaxMipLevel(unit, word);
      return;
    case 646:
      r->lodBias = r->givenLodBias = number;
      // The bias is handed over as its bit pattern, not converted to an integer.
      if (unit_ok) device->SetSamplerLodBias(unit, std::bit_cast<uint32_t>(number));
      return;
    case 1946: {
      r->givenMaxAnisotropy = number;
      if (!(number > kAnisotropyThreshold)) {  // NaN counts as not greater
        r->maxAnisotropy = 1;
        // Undoes the earlier promotion: 4 goes back to 1, while a filter of 0 was never promoted
        // and stays.
        if (r->minFilter == 4) r->minFilter = 1;
        if (r->magFilter == 4) r->magFilter = 1;
      } else {
        // Truncated toward zero and limited to 16; anything above the 32-bit range is 16 too.
        const uint32_t whole = number >= 16.0f ? 16 : static_cast<uint32_t>(number);
        r->maxAnisotropy = whole > 16 ? 16 : whole;
        if (r->minFilter == 1) r->minFilter = 4;
        if (r->magFilter == 1) r->magFilter = 4;
      }
      if (!unit_ok) return;
      d3d::FetchConstant& f = device->fetch_constants[unit];
      // Must follow the changes to the record above, because the filter and anisotropy bits are
      // taken from it.
      StoreFilterBits(f, *r);
      device->sampler_anisotropy[unit] = static_cast<uint8_t>(r->maxAnisotropy);
      // Clears bit 2 of the unit's filter byte and keeps the others, so 5 would become 1.
      device->sampler_filter[unit] &= static_cast<uint8_t>(~0x4u);
      MarkSamplerDirty(*device, unit);
      return;
    }
    case 322: {
      float colour[4];
      std::memcpy(colour, value, sizeof colour);
      std::memcpy(r->givenBorderColour, colour, sizeof colour);
      // Component 3 goes in the top byte, followed by 0, 1 and 2. With a scale of 255, a first
      // component of 0.1 gives 25 and a packed value of 0x00190000.
      const uint32_t packed =
          ColourByte(colour[3]) << 24 | ColourByte(colour[0]) << 16 | ColourByte(colour[1]) << 8 | ColourByte(colour[2]);
      // The colour is reduced to two states, all ones or zero. Components too small to reach 1
      // after scaling count as zero.
      r->borderColour = packed != 0 ? 0xFFFFFFFF : 0;
      if (unit_ok) {
        SetFetchBits(device->fetch_constants[unit][5], 0, 2, r->borderColour != 0 ? 1 : 0);
        MarkSamplerDirty(*device, unit);
      }
      return;
    }
    default: return;
  }
}

void SetTextureParameter(uint32_t target, uint32_t name, uint32_t value) {
  ScopedRenderLock lock;
  SetTextureParameterLocked(Globals().textures, target, name, &value);
}

// The float's bits are passed on unchanged, so this form suits names 646 and 1946, which read a
// float; the others would see the bit pattern as an integer.
void SetTextureParameterFloat(uint32_t target, uint32_t name, float value) {
  ScopedRenderLock lock;
  SetTextureParameterLocked(Globals().textures, target, name, &value);
}

// The form for name 322, whose `values` must hold four floats.
void SetTextureParameterVector(uint32_t target, uint32_t name, const void* values) {
  ScopedRenderLock lock;
  SetTextureParameterLocked(Globals().textures, target, name, values);
}

// --- formats and sizes --------------------------------------------------------------------------------

uint32_t TextureLevelByteSize(uint32_t format, uint32_t w, uint32_t h) {
  uint32_t bits;
  switch (format) {
    case 443: case 447: case 458: bits = 8; break;
    case 452: case 462: case 468: case 469: case 641: bits = 16; break;
    case 463: case 470: case 642: case 643: case 1191: bits = 32; break;
    case 824: bits = 128; break;
    case 826: bits = 64; break;
    case 2026:
    case 2027:
    case 2028:
    case 2029: {
      // Block formats take at least one 4 x 4 block, so small mip levels, and even a zero size,
      // count as 4 texels a side.
      const uint32_t cw = w < 4 ? 4 : w, ch = h < 4 ? 4 : h;
      // Formats 2026 and 2027 take half a byte per texel, 8 bytes for a 4 x 4 block; 2028 and 2029
      // take a whole byte, 16 for a block.
      return format <= 2027 ? cw * ch / 2 : cw * ch;
    }
    default: return 0;
  }
  return w * h * (bits / 8);
}

void TextureUploadLayout(uint32_t format, uint32_t* layout_out, uint32_t* type_out) {
  // Block formats and unknown ones have no case below and report 0 for both values.
  uint32_t layout = 0, type = 0;
  switch (format) {
    case 443: layout = 390, type = 348; break;
    case 447: layout = 393, type = 348; break;
    case 452: layout = 394, type = 348; break;
    case 458: layout = 456, type = 348; break;
    case 462: layout = 526, type = 523; break;
    case 463: layout = 526, type = 348; break;
    case 468: layout = 527, type = 522; break;
    case 469: layout = 527, type = 523; break;
    case 470: layout = 527, type = 348; break;
    case 641:
    case 642:
    case 643: layout = 386, type = 353; break;
    case 824:
    case 826: layout = 527, type = 353; break;
    case 1191: layout = 393, type = 353; break;
    default: break;
  }
  if (layout_out) *layout_out = layout;
  if (type_out) *type_out = type;
}

// For a power of two, x - 1 has as many set bits as the index of x's single bit, so counting them
// gives the index: 8 becomes 7, which has 3 bits set.
uint32_t SingleBitIndex(uint32_t x) {
  // Zero wraps to all ones and gives 32. An x with several bits set gives no index: 6 becomes 5,
  // which counts as 2.
  uint32_t v = x - 1;
  // Adds neighbouring bits into 2-bit counts; the following steps merge these into ever wider
  // fields until one total is left.
  v = (v & 0x55555555u) + ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v & 0x0F0F0F0Fu) + ((v >> 4) & 0x0F0F0F0Fu);
  v = (v & 0x00FF00FFu) + ((v >> 8) & 0x00FF00FFu);
  return (v & 0x0000FFFFu) + (v >> 16);
}

}  // namespace title::render
