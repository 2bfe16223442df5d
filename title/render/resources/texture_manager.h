// The texture manager: keyed, counted textures in a fixed pool of 4000 records, found through
// a registry ordered by key (unsigned), with the managed creation, upload and release path and
// the DDS images of the resource archives. What other areas call is in title/render/render.h;
// this header holds what only the render layer and its tests use.
//
// A holder keeps a plain pointer to its record; the record stays valid until the holder's own
// release or the manager's destruction. A record pointer kept past the destruction is
// recognised (it no longer lies in the live manager's pool): a release or an upload through it
// does nothing and logs.
#pragma once

#include <cstdint>
#include <vector>

#include "title/render/render.h"

namespace title::render {

inline constexpr uint32_t kTextureRecordCount = 4000;
inline constexpr uint32_t kTextureSlotWords = kTextureRecordCount / 32;

struct TextureRegistryEntry {
  uint32_t key;
  TextureRecord* record;
};

// The entries in front of the last `unsortedCount` are in ascending key order; no key twice.
// The storage holds `room` entries (4000 from construction until the shutdown releases it).
struct TextureRegistry {
  TextureRegistryEntry entries[kTextureRecordCount];
  uint32_t count;
  uint32_t room;
  uint32_t unsortedCount;
};

struct TextureManager {
  TextureRecord records[kTextureRecordCount];
  // Slot i is in use when bit i mod 32 of word i / 32 is set.
  uint32_t slotBits[kTextureSlotWords];
  TextureRegistry registry;
};

// The one manager (null before CreateTextureManager and after DestroyTextureManager).
TextureManager* TextureManagerInstance();

// --- the manager ---------------------------------------------------------------------------

// The record of the key with one more holder; a new key takes the lowest free slot (refCount 1,
// everything else 0 but the key). Null when no slot is free (a known key is still shared) or
// there is no manager.
TextureRecord* AcquireTextureRecord(TextureManager* manager, uint32_t key);
// The key leaves the registry and the record's slot becomes free; nothing else changes.
void RemoveTextureRecord(TextureManager* manager, TextureRecord* record);
void InitTextureRecordPool(TextureManager* manager);
// The lowest free slot, marked in use; null when the pool is full.
TextureRecord* AllocateTextureRecord(TextureManager* manager);
// The lowest clear bit at or after start, ignoring the bits below start in its word; -1 when
// start is 4000 or more or no bit is clear.
int32_t FindFirstClearBit(const uint32_t* bits, uint32_t start);
void SortTextureRegistry(TextureRegistry* registry);
// Position of the first entry whose key is not below key (count when every key is below).
uint32_t LowerBoundTextureKey(TextureRegistry* registry, uint32_t key);
// 1 when the key's entry was removed, 0 when it was absent.
uint32_t EraseTextureKey(TextureRegistry* registry, uint32_t key);
// Deletes the texture objects of every registered record and releases the registry's storage.
void ShutdownTextureManager(TextureManager* manager);
// Records in use (occupied slots).
uint32_t LiveTextureRecords(const TextureManager* manager);

// --- managed textures ----------------------------------------------------------------------

// Levels 0..maxLevel on target, each defined from data laid out as a mip chain (null: levels
// without contents). A known key only gains a holder; nothing of the call is used then.
TextureRecord* CreateTextureWithLevels(TextureManager* manager, uint32_t key, uint32_t target, uint32_t format,
                                       int32_t width, int32_t height, int32_t max_level, const void* data);
TextureRecord* CreateSingleLevelTexture(TextureManager* manager, uint32_t key, uint32_t format, int32_t width,
                                        int32_t height, const void* data);
// The default sampling parameters of a new texture on the bound target.
void ApplyDefaultTextureParameters(uint32_t target, int32_t max_level);
void ReleaseTextureRecord(TextureManager* manager, TextureRecord* record);

// --- DDS images ------------------------------------------------------------------------------

// The managed texture of the key from a DDS image of image_size bytes (see dds_image.h); null
// for an image that is refused (logged) or when no record could be had.
TextureRecord* CreateTextureFromDds(TextureManager* manager, uint32_t key, const uint8_t* image,
                                    uint32_t image_size);

}  // namespace title::render
