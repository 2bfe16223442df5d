// The texture-object pool: ids, deletion, binding to the target slots of the active unit, the
// application of a record's sampler state to a unit's sampler, the wrap conversion and the
// choice between a texture's filtered and unfiltered view.
#include <bit>
#include <cstddef>
#include <cstring>

#include "title/memory/memory.h"
#include "title/render/render_log.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

// Hands out ids from a fixed pool and moves a record's sampler fields into the device's sampler
// and fetch constant. An id is the record's index plus 1, which leaves 0 free to mean no texture.
// Binding stores the record in a target slot and in the active unit's entry, and from the second
// bind on also applies its sampler fields. Deletion runs the other way: samplers, slots and unit
// entries let go of the record before its texture and memory are freed. The target slots are one
// set shared by the units, while unit entries and applied samplers are kept per unit.
constexpr uint32_t kTextureHeapKind = 2;

TextureObjectState& State() { return Globals().textures; }


// Forgets every reference to a record: the target slots and the units' entries.
void ForgetRecord(TextureObjectState& state, const TextureObjectRecord* record) {
  for (auto*& slot : state.targetSlots)
    if (slot == record) slot = nullptr;
  for (auto*& unit : state.unitRecords)
    if (unit == record) unit = nullptr;
}

}  // namespace

// --- ids ----------------------------------------------------------------------------------------------

void GenerateTextureIds(TextureObjectState& state, int32_t count, uint32_t* out) {
  // No record below searchStart is free, so the scan can begin there without missing one.
  if (count <= 0 || out == nullptr) return;
  const auto n = static_cast<uint32_t>(count);
  uint32_t i = state.searchStart;
  state.searchStart = 0;
  uint32_t taken = 0;
  for (; i < kTextureObjectCount; ++i) {
    TextureObjectRecord& r = state.records[i];
    if ((r.flags & kTextureInUse) != 0) continue;
    // The scan runs one free record past the last one taken, so the next call can start right on
    // it. If the pool ends first, searchStart stays 0.
    if (taken == n) {
      state.searchStart = i;
      return;
    }
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.flags = kTextureInUse;
    out[taken++] = i + 1;
  }
  if (taken == n) return;
  // Too few free records: those taken here are free again, and every output is 0.
  for (uint32_t k = 0; k < taken; ++k) std::memset(static_cast<void*>(&state.records[out[k] - 1]), 0, sizeof(TextureObjectRecord));
  for (uint32_t k = 0; k < n; ++k) out[k] = 0;
}

// The record stays in use and keeps its id and sampler fields; only the texture, the view, the
// heap block and the flags describing them go. The heap block is freed last because the texture
// header may still describe that memory.
void ReleaseRecordTexture(TextureObjectState&, TextureObjectRecord& r) {
  if (r.texture) {
    // Headers of ours (over a pixel buffer or the record's own heap memory) are deleted; the
    // platform's textures are released.
    if (r.texture->caller_owned()) memory::TitleDelete(r.texture);
    else if (d3d::Device* device = OwnedDevice()) device->ReleaseResource(r.texture);
    else r.texture->Release();
    r.texture = nullptr;
  }
  memory::TitleDelete(r.unfilteredView);
  r.unfilteredView = nullptr;
  if (r.flags & kTextureOwnsMemory) memory::HeapFree(kTextureHeapKind, r.ownMemory);
  r.ownMemory = 0;
  r.flags &= ~(kTextureOwnsMemory | kTextureOnPixelBuffer | kTextureImageCopied | kTextureUnfiltered);
}

// An id repeated in the list is harmless: the first pass clears kTextureInUse and the later one
// skips the record.
void DeleteTextureObjectsLocked(TextureObjectState& state, int32_t count, const uint32_t* ids) {
  if (count <= 0 || ids == nullptr) return;
  for (int32_t k = count - 1; k >= 0; --k) {
    const uint32_t id = ids[k];
    if (id == 0 || id > kTextureObjectCount) {
      rex::log::Warning(kRenderLog, "texture id {} is not one of the 4000; not deleted", id);
      continue;
    }
    TextureObjectRecord& r = state.records[id - 1];
    if ((r.flags & kTextureInUse) == 0) continue;
    // Must precede the release, since samplers are matched by the record's texture and view
    // pointers, which the release sets to null.
    if (r.texture)
      for (uint32_t u = 0; u < kTextureUnits; ++u) UnbindRecordFromSampler(state, u, &r);
    ForgetRecord(state, &r);  // with or without a texture
    ReleaseRecordTexture(state, r);
    // Lowers the start to keep free records from falling below it: with searchStart 3, deleting id
    // 2 sets it to 1, and the next id generated is 2 again.
    if (state.searchStart > id - 1) state.searchStart = id - 1;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
  }
}

void ReleaseTextureObjects(TextureObjectState& state) {
  for (TextureObjectRecord& r : state.records)
    if (r.texture || r.unfilteredView || (r.flags & kTextureOwnsMemory)) ReleaseRecordTexture(state, r);
}

// Matches a texture by where its texels begin, in the half-open range from block to block + size.
// Records hit lose their texture but keep their id, slots and unit entries.
void DropTexturesOnPixelBuffer(TextureObjectState& state, uint32_t block, uint32_t size) {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  if (arena == nullptr || block == 0) return;
  const uint8_t* begin = arena->ToHost(block);
  const uint8_t* end = begin + size;
  for (TextureObjectRecord& r : state.records) {
    if ((r.flags & kTextureOnPixelBuffer) == 0 || r.texture == nullptr) continue;
    const uint8_t* at = r.texture->cpu();
    if (at == nullptr || at < begin || at >= end) continue;
    for (uint32_t u = 0; u < kTextureUnits; ++u) UnbindRecordFromSampler(state, u, &r);
    ReleaseRecordTexture(state, r);
  }
}

// --- binding and samplers --------------------------------------------------------------------------

void BindRecordTexture(TextureObjectState&, uint32_t unit, const TextureObjectRecord* r) {
  d3d::Device* device = OwnedDevice();
  if (r == nullptr || device == nullptr) return;
  if (r->unfilteredView && (r->flags & kTextureUnfiltered)) device->BindSamplerTexture(unit, r->unfilteredView);
  else if (r->texture) device->BindSamplerTexture(unit, r->texture);
}

// With a null record the sampler is emptied unconditionally; otherwise only if it holds this
// record's texture or view, so another record's binding survives. Returns 1 when the sampler was
// cleared.
uint32_t UnbindRecordFromSampler(TextureObjectState&, uint32_t unit, const TextureObjectRecord* r) {
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return 0;
  if (r == nullptr) {
    device->BindSamplerTexture(unit, nullptr);
    return 1;
  }
  d3d::Texture* t = device->GetSamplerTexture(unit);
  uint32_t result = 0;
  if (t == r->texture || t == r->unfilteredView) {
    device->BindSamplerTexture(unit, nullptr);
    result = 1;
  }
  // Gives back the reference that GetSamplerTexture took.
  if (t) device->ReleaseResource(t);
  return result;
}

// Replaces one bit field and keeps the rest of the word; value bits beyond the width are cut off.
// Shift 10, width 3 and value 6 give mask 0x1C00 and stored bits 0x1800. The width must stay below
// 32.
void SetFetchBits(uint32_t& word, uint32_t shift, uint32_t width, uint32_t value) {
  const uint32_t mask = ((1u << width) - 1) << shift;
  word = (word & ~mask) | ((value << shift) & mask);
}

// Units count down from bit 31: unit 0 sets 0x80000000, unit 15 sets 0x10000.
void MarkSamplerDirty(d3d::Device& device, uint32_t unit) { device.sampler_dirty_mask |= uint64_t{1} << (31 - unit); }

// Filter 4 is the anisotropic form of filter 1.
void StoreFilterBits(d3d::FetchConstant& f, const TextureObjectRecord& r) {
  const uint32_t min = r.minFilter == 4 ? 1 : r.minFilter, mag = r.magFilter == 4 ? 1 : r.magFilter;
  SetFetchBits(f[3], 21, 2, min);
  SetFetchBits(f[3], 19, 2, mag);
  SetFetchBits(f[3], 23, 2, r.mipFilter);
  const bool anisotropic = r.minFilter == 4 || r.magFilter == 4;
  // One anisotropic filter is enough to store a code; the clamp to 16 bounds the table index.
  SetFetchBits(f[3], 25, 3, anisotropic ? kAnisotropyCodes[r.maxAnisotropy > 16 ? 16 : r.maxAnisotropy] : 0);
  SetFetchBits(f[4], 0, 1, mag & 1);
  SetFetchBits(f[4], 1, 1, min & 1);
  SetFetchBits(f[4], 10, 1, r.magFilter == 4 ? 1 : 0);
  SetFetchBits(f[4], 11, 1, r.minFilter == 4 ? 1 : 0);
}

void ApplyRecordSampler(TextureObjectState& state, uint32_t unit, const TextureObjectRecord& r) {
  d3d::Device* device = OwnedDevice();
  if (device == nullptr || unit >= kTextureUnits) return;
  BindRecordTexture(state, unit, &r);
  d3d::FetchConstant& f = device->fetch_constants[unit];
  // The comparison and the copy below treat borderColour to wrapR as one block of 11 words, so
  // those fields must stay adjacent and in step with kSamplerFieldCount.
  static_assert(offsetof(TextureObjectRecord, wrapR) - offsetof(TextureObjectRecord, borderColour) ==
                sizeof(uint32_t) * (kSamplerFieldCount - 1));
  AppliedSampler& applied = state.appliedSamplers[unit];
  // Compared after the bind, so that any change to the words since the last application, the
  // bind's included, forces a full one.
  if (applied.device == device && applied.words == f &&
      std::memcmp(applied.fields, &r.borderColour, sizeof applied.fields) == 0) {
    MarkSamplerDirty(*device, unit);  // the same fields over the same words: nothing to set again
    return;
  }
  SetFetchBits(f[5], 0, 2, r.borderColour != 0 ? 1 : 0);
  device->SetSamplerLodBias(unit, std::bit_cast<uint32_t>(r.lodBias));
  SetFetchBits(f[5], 3, 2, 3);
  device->SetSamplerMaxMipLevel(unit, r.maxLevel);
  device->SetSamplerMinMipLevel(unit, r.baseLevel);
  StoreFilterBits(f, r);
  SetFetchBits(f[0], 10, 3, r.wrapS);
  SetFetchBits(f[0], 13, 3, r.wrapT);
  SetFetchBits(f[0], 16, 3, r.wrapR);
  MarkSamplerDirty(*device, unit);
  applied.device = device;
  std::memcpy(applied.fields, &r.borderColour, sizeof applied.fields);
  // Saved last, so the copy includes everything written above; an earlier copy would never match.
  applied.words = f;
}

void BindTextureObjectLocked(TextureObjectState& state, uint32_t target, uint32_t id) {
  const int slot = FindTargetSlot(target);
  if (slot < 0 || id > kTextureObjectCount) return;
  const uint32_t unit = state.activeUnit;
  if (unit >= kTextureUnits) return;
  // Id 0 empties the active unit's sampler and entry whichever target is named, but only that
  // target's slot.
  if (id == 0) {
    state.targetSlots[slot] = nullptr;
    UnbindRecordFromSampler(state, unit, nullptr);
    state.unitRecords[unit] = nullptr;
    return;
  }
  TextureObjectRecord& r = state.records[id - 1];
  state.targetSlots[slot] = &r;
  // The first bind only fills in defaults and leaves the sampler untouched; later binds apply the
  // fields.
  if ((r.flags & kTextureSamplerSet) == 0) {
    r.baseLevel = r.maxLevel = 0;
    r.wrapS = r.wrapT = r.wrapR = 0;
    r.minFilter = r.magFilter = 1;
    r.mipFilter = 2;
    r.maxAnisotropy = 1;
    r.borderColour = 0;
    r.lodBias = 0.0f;
    r.flags |= kTextureSamplerSet;
    r.id = id;
  } else {
    ApplyRecordSampler(state, unit, r);
  }
  state.unitRecords[unit] = &r;
}

// Returns -1 for an unknown mode, which callers must check before storing the result in a 3-bit
// wrap field.
int32_t ConvertWrapMode(uint32_t wrap) {
  switch (wrap) {
    case 440: return d3d::kAddressRepeat;
    case 644:
    case 2081: return d3d::kAddressMirror;
    case 530:
    case 439: return d3d::kAddressClamp;
    case 2080: return d3d::kAddressMirrorOnceClamp;
    case 599: return d3d::kAddressBorder;
    case 2578: return d3d::kAddressMirrorOnceBorder;
    default: return -1;
  }
}

void UpdateUnfilteredViewChoice(TextureObjectState& state, TextureObjectRecord* r) {
  if (r == nullptr || r->unfilteredView == nullptr || (r->flags & kTextureKeepFiltered)) return;
  // Point filtering both ways with mip filter 0 or 2 picks the view; a linear mip filter (1) rules
  // it out.
  const bool want = r->minFilter == 0 && r->magFilter == 0 && (r->mipFilter == 0 || r->mipFilter == 2);
  // Without a change of choice the sampler is not touched.
  if (((r->flags & kTextureUnfiltered) != 0) == want) return;
  r->flags = want ? (r->flags | kTextureUnfiltered) : (r->flags & ~kTextureUnfiltered);
  ReapplyFirstSlotSampler(state);
}

// The unit's entry only decides whether anything is bound; the record applied is the one in slot
// 0.
void ReapplyFirstSlotSampler(TextureObjectState& state) {
  const uint32_t u = state.activeUnit;
  if (u >= kTextureUnits) return;
  if (state.unitRecords[u] == nullptr) {
    state.targetSlots[0] = nullptr;
    UnbindRecordFromSampler(state, u, nullptr);
    state.unitRecords[u] = nullptr;
    return;
  }
  if (const TextureObjectRecord* r = state.targetSlots[0]) ApplyRecordSampler(state, u, *r);
}

// --- public operations --------------------------------------------------------------------------------

void GenerateTextureObjects(int32_t count, uint32_t* ids) { GenerateTextureIds(State(), count, ids); }

void DeleteTextureObjects(int32_t count, const uint32_t* ids) {
  ScopedRenderLock lock;
  DeleteTextureObjectsLocked(State(), count, ids);
}

void BindTextureObject(uint32_t target, uint32_t id) {
  ScopedRenderLock lock;
  BindTextureObjectLocked(State(), target, id);
}

void SetActiveTextureUnit(uint32_t unit_id) {
  TextureObjectState& state = State();
  // Ids below the base wrap to huge values, so one comparison rejects both sides: 540 becomes
  // 0xFFFFFFFF, 557 becomes 16.
  const uint32_t index = unit_id - kTextureUnitBase;
  if (index >= kTextureUnits) {
    rex::log::Warning(kRenderLog, "texture unit {} is not one of 541..556; ignored", unit_id);
    return;
  }
  if (index == state.activeUnit) return;
  state.activeUnit = index;
  // Each unit has its own texture matrix stack, so in texture mode the current stack must follow
  // the unit.
  if (Globals().matrixMode == kMatrixModeTexture) SelectMatrixStack(kMatrixModeTexture);
}

void SetTextureUploadFlag(uint8_t flag) { State().uploadFlag = flag; }

}  // namespace title::render
