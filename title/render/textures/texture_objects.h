// The texture objects of the render interface: the pool of 4000 records with their sampler
// fields, level tables and platform textures, the per-target binding slots, what each texture
// unit last had bound, the active unit and the upload flag. The block lives inside
// RenderGlobals; the operations on it are in textures.h.
//
// Target classes: slot 0 targets 285 and 286, slot 1 target 514, slot 2 the cube targets (582
// and the faces 584-589), slot 3 target 922.
#pragma once

#include <cstdint>

#include "platform/d3d/formats.h"
#include "platform/d3d/resources.h"

namespace platform::d3d {
class Device;
}

namespace title::render {

inline constexpr uint32_t kTextureObjectCount = 4000;
inline constexpr uint32_t kTextureLevelCount = 13;
inline constexpr uint32_t kTextureFaceCount = 6;
inline constexpr uint32_t kTextureTargetSlots = 4;
inline constexpr uint32_t kTextureUnits = 16;

// Bits of TextureObjectRecord::flags.
inline constexpr uint32_t kTextureInUse = 0x80000000;
inline constexpr uint32_t kTextureSamplerSet = 0x40000000;  // the first bind gave the defaults
inline constexpr uint32_t kTextureImageCopied = 0x20000000;
inline constexpr uint32_t kTextureOwnsMemory = 0x10000000;  // ownMemory is the record's heap block
inline constexpr uint32_t kTextureCompressed = 0x08000000;
inline constexpr uint32_t kTextureOnPixelBuffer = 0x04000000;  // `texture` is a header of ours over a pixel buffer
inline constexpr uint32_t kTextureKeepFiltered = 0x02000000;   // never the unfiltered view
inline constexpr uint32_t kTextureUnfiltered = 0x01000000;     // the unfiltered view samples
inline constexpr uint32_t kTextureDepth = 0x00800000;

struct TextureObjectRecord {
  uint32_t flags;
  uint32_t id;  // index + 1, written by the first bind
  // Sampler fields: what the sampler receives.
  uint32_t borderColour;  // 0 or 0xFFFFFFFF
  float lodBias;
  uint32_t baseLevel;
  uint32_t maxLevel;
  uint32_t maxAnisotropy;  // 1..16
  uint32_t minFilter;      // 0 point, 1 linear, 4 anisotropic
  uint32_t magFilter;
  uint32_t mipFilter;  // 0 point, 1 linear, 2 none
  uint32_t wrapS, wrapT, wrapR;
  // What the caller passed.
  float givenBorderColour[4];
  float givenLodBias;
  float givenMaxAnisotropy;
  uint32_t givenBaseLevel;
  uint32_t givenMaxLevel;
  uint32_t givenMinFilter;
  uint32_t givenMagFilter;
  uint32_t givenWrapS, givenWrapT, givenWrapR;
  // Per face and level (index 13 x face + level): the host address of the texels and the row
  // pitch; 0 until the level was first copied into.
  uint8_t* levelAddress[kTextureFaceCount * kTextureLevelCount];
  uint32_t levelPitch[kTextureFaceCount * kTextureLevelCount];
  uint32_t ownMemory;  // title address of the heap block holding the texture memory
  platform::d3d::Texture* texture;
  platform::d3d::Texture* unfilteredView;
  uint32_t bytesPerTexel;  // per texel, or per 4x4 block
  uint32_t levelWidth[kTextureLevelCount];
  uint32_t levelHeight[kTextureLevelCount];
  uint32_t formatWord;
};

// What a unit's sampler last received from a record: the record's sampler fields (borderColour
// to wrapR) and the unit's fetch constant right after. The sampler setters write bits that
// depend on those fields alone, so a later application of the same fields to the same words
// would change nothing and is left out.
inline constexpr uint32_t kSamplerFieldCount = 11;
struct AppliedSampler {
  const platform::d3d::Device* device;
  uint32_t fields[kSamplerFieldCount];
  platform::d3d::FetchConstant words;
};

struct TextureObjectState {
  TextureObjectRecord records[kTextureObjectCount];
  uint32_t searchStart;
  TextureObjectRecord* targetSlots[kTextureTargetSlots];
  TextureObjectRecord* unitRecords[kTextureUnits];
  uint8_t uploadFlag;
  uint32_t activeUnit;  // index of the active texture unit (unit id - 541)
  // Set while the texture manager defines every level of a new texture from its data: the
  // platform texture the first definition makes is one the definitions fill in full, so one
  // reused from a released texture needs no zeroing. The first creation clears it.
  uint8_t fillsEveryLevel;
  // Set over the same definitions: their copies' flushes of one texture are joined into the
  // range [pendingFlushBegin, pendingFlushEnd), handed over at the chain's end (or before
  // another texture's copy, or a release).
  uint8_t deferFlushes;
  const platform::d3d::Texture* pendingFlushTexture;
  uint8_t* pendingFlushBegin;
  uint8_t* pendingFlushEnd;
  AppliedSampler appliedSamplers[kTextureUnits];
};

// The target class of a target (-1 for a target without one).
inline int FindTargetSlot(uint32_t target) {
  switch (target) {
    case 285:
    case 286: return 0;
    case 514: return 1;
    case 582:
    case 584:
    case 585:
    case 586:
    case 587:
    case 588:
    case 589: return 2;
    case 922: return 3;
    default: return -1;
  }
}

inline TextureObjectRecord* GetBoundTextureRecord(const TextureObjectState& state, uint32_t target) {
  const int slot = FindTargetSlot(target);
  return slot < 0 ? nullptr : state.targetSlots[slot];
}

}  // namespace title::render
