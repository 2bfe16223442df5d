/*
 * Shares textures between holders by key: a creation either adds a holder to the record that has
 * the key, or makes a texture object, defines its levels and fills in a new record. Records live
 * in a fixed array, a bitmap marks the occupied slots, and a registry maps keys to records. New
 * registry entries are appended unsorted and sorted in by the next lookup. The last release
 * deletes the texture object, erases the key and clears the slot bit. The calls without a manager
 * parameter act on the single instance, so CreateTextureManager has to run before textures can be
 * made.
 */
#include "title/render/resources/texture_manager.h"

#include <algorithm>
#include <cstring>

#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/render/render.h"
#include "title/render/render_constants.h"
#include "title/render/render_log.h"
#include "title/render/resources/dds_image.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

// Set once the new manager is fully initialised and cleared before its storage is freed;
// IsLiveRecord compares against it.
constinit TextureManager* g_manager = nullptr;

// Level geometry of the mip chain: max(1, side >> level), defined for every level.
int32_t LevelSide(int32_t side, int32_t level) {
  // A shift by 32 or more is undefined for a 32-bit value, so from level 31 on the result is given
  // directly. Side 16 at level 5 shifts to 0, which the maximum raises to 1.
  const int32_t shifted = level >= 31 ? (side < 0 ? -1 : 0) : (side >> level);
  return std::max(1, shifted);
}

// Both ends belong to the range. These formats are defined with an explicit byte count, the others
// with a layout and a type.
bool IsCompressedFormat(uint32_t format) { return format >= 2026 && format <= 2029; }

// Defines one level as the creation and the upload do.
void DefineManagedLevel(uint32_t target, int32_t level, uint32_t format, int32_t width, int32_t height,
                        const void* source) {
  if (IsCompressedFormat(format)) {
    DefineCompressedTextureImage(target, level, format, width, height, 0,
                                 TextureLevelByteSize(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height)),
                                 source);
    return;
  }
  uint32_t layout = 0, type = 0;
  TextureUploadLayout(format, &layout, &type);
  DefineTextureImage(target, level, format, width, height, 0, layout, type, source);
}

// Levels beyond what a texture can hold are not defined (the loop needs a bound).
int32_t BoundedMaxLevel(int32_t max_level, const char* what) {
  // A negative level passes unchanged, and the loops up to it then run no pass.
  if (max_level <= kManagedTextureLastLevel) return max_level;
  rex::log::Warning(kRenderLog, "{}: max level {} is above {}; levels above it are not defined", what, max_level,
                    kManagedTextureLastLevel);
  return kManagedTextureLastLevel;
}

bool InPool(const TextureManager* manager, const TextureRecord* record) {
  if (manager == nullptr) return false;
  // The addresses are compared as integers because the pointer may belong to no part of this
  // array. The remainder test rejects a pointer into the middle of a record, and a null record
  // lies below the first address.
  const auto at = reinterpret_cast<uintptr_t>(record);
  const auto first = reinterpret_cast<uintptr_t>(manager->records);
  return at >= first && at < first + sizeof manager->records && (at - first) % sizeof(TextureRecord) == 0;
}

// Whether a record pointer names a slot of the live manager; a record kept past the manager's
// destruction, or one from elsewhere, does not (logged, once per call).
bool IsLiveRecord(const TextureManager* manager, const TextureRecord* record, const char* what) {
  if (record == nullptr) return false;
  // The order matters: record->manager is read only after InPool has shown that the pointer lies
  // in the live pool, so a pointer into a destroyed manager is not dereferenced. In a new manager
  // at the same address, a slot not yet acquired has a null manager and is refused too.
  if (manager == nullptr || manager != g_manager || !InPool(manager, record) || record->manager != manager) {
    rex::log::Warning(kRenderLog, "{}: the texture record is not held by the live texture manager; ignored", what);
    return false;
  }
  return true;
}

}  // namespace

TextureManager* TextureManagerInstance() { return g_manager; }

// --- the manager ---------------------------------------------------------------------------

void InitTextureRecordPool(TextureManager* manager) {
  // Zeroed bits mark the slots as free, and zeroed records have a null manager, which IsLiveRecord
  // refuses.
  std::memset(manager->records, 0, sizeof manager->records);
  std::memset(manager->slotBits, 0, sizeof manager->slotBits);
}

// The resource groups' images become this manager's textures: the file layer's resource tables
// sit below this area and reach them through the table installed here.
constinit const files::ResourceTextureServices kResourceTextures{.loadArchiveTextures = LoadArchiveTextures,
                                                                  .releaseTextures = ReleaseResourceTexture};

// The table has static storage, so the pointer handed over stays valid.
void InstallResourceTextureServices() { files::SetResourceTextureServices(&kResourceTextures); }

void InstallRenderUpperCalls() {
  memory::SetRenderAllocatorSink(SetRenderAllocator);
  InstallResourceTextureServices();
}

void CreateTextureManager() {
  if (g_manager != nullptr) return;
  TextureManager* manager = nullptr;
  try {
    // A failed allocation leaves g_manager null; creations then return null.
    manager = memory::TitleNew<TextureManager>();
  } catch (const std::bad_alloc&) {
    rex::log::Error(kRenderLog, "the texture manager could not be allocated ({} bytes)", sizeof(TextureManager));
    return;
  }
  InitTextureRecordPool(manager);
  manager->registry.count = 0;
  manager->registry.unsortedCount = 0;
  manager->registry.room = kTextureRecordCount;
  g_manager = manager;
}

void DestroyTextureManager() {
  if (g_manager == nullptr) return;
  // The shutdown needs the registry and the records, so it comes before the deletion. It deletes
  // the texture objects whatever their holder counts are.
  ShutdownTextureManager(g_manager);
  TextureManager* manager = g_manager;
  g_manager = nullptr;
  memory::TitleDelete(manager);
}

void ShutdownTextureManager(TextureManager* manager) {
  TextureRegistry& registry = manager->registry;
  SortTextureRegistry(&registry);
  for (uint32_t i = 0; i < registry.count; ++i) {
    TextureRecord* record = registry.entries[i].record;
    uint32_t id = record->textureId;
    DeleteTextureObjects(1, &id);
    record->textureId = 0;
  }
  registry.count = 0;
  // With count and room both 0, AcquireTextureRecord refuses a new key on this manager.
  registry.room = 0;
  registry.unsortedCount = 0;
}

int32_t FindFirstClearBit(const uint32_t* bits, uint32_t start) {
  if (start >= kTextureRecordCount) return -1;
  uint32_t word_index = start / 32;
  // The bits below start count as set.
  uint32_t word = bits[word_index] | ((uint32_t{1} << (start % 32)) - 1);
  while (word == 0xFFFFFFFFu) {
    if (++word_index >= kTextureSlotWords) return -1;
    word = bits[word_index];
  }
  // Adding 1 carries through the low set bits into the lowest clear one, and the mask keeps just
  // that bit: 0xFFFFFFF7 + 1 is 0xFFFFFFF8, and with ~word (8) this leaves 8, so bit 3.
  const uint32_t lowest_clear = (word + 1) & ~word;
  const uint32_t index = word_index * 32 + SingleBitIndex(lowest_clear);
  return index < kTextureRecordCount ? static_cast<int32_t>(index) : -1;
}

// Only marks the slot; the record keeps its old contents until AcquireTextureRecord resets it.
TextureRecord* AllocateTextureRecord(TextureManager* manager) {
  const int32_t i = FindFirstClearBit(manager->slotBits, 0);
  if (i < 0) return nullptr;
  manager->slotBits[i / 32] |= uint32_t{1} << (i % 32);
  return &manager->records[i];
}

void SortTextureRegistry(TextureRegistry* registry) {
  if (registry->unsortedCount == 0) return;
  TextureRegistryEntry* entries = registry->entries;
  // Each appended entry moves behind the equal keys of the sorted part (a stable insertion);
  // of several entries with one key the first stays, so one whose key is there already goes.
  uint32_t sorted = registry->count - std::min(registry->unsortedCount, registry->count);
  for (uint32_t i = sorted; i < registry->count; ++i) {
    // Copied, because the shift below can overwrite entries[i]. Entries not yet read are out of
    // its reach, as sorted never exceeds i.
    const TextureRegistryEntry entry = entries[i];
    // With sorted keys 10, 30 and an appended 20, the place is that of 30: 30 moves up to index 2
    // and 20 goes to index 1.
    TextureRegistryEntry* place = std::upper_bound(entries, entries + sorted, entry.key,
                                                   [](uint32_t key, const TextureRegistryEntry& e) { return key < e.key; });
    // An equal key can only stand directly in front of the upper bound.
    if (place != entries && (place - 1)->key == entry.key) continue;
    std::copy_backward(place, entries + sorted, entries + sorted + 1);
    *place = entry;
    ++sorted;
  }
  // Dropped duplicates shrink the count, and what remains is sorted throughout.
  registry->count = sorted;
  registry->unsortedCount = 0;
}

uint32_t LowerBoundTextureKey(TextureRegistry* registry, uint32_t key) {
  // The binary search needs the whole range in order. Sorting can move entries, so an index taken
  // before this call may no longer fit.
  SortTextureRegistry(registry);
  const TextureRegistryEntry* entries = registry->entries;
  const TextureRegistryEntry* at = std::lower_bound(entries, entries + registry->count, key,
                                                    [](const TextureRegistryEntry& e, uint32_t k) { return e.key < k; });
  return static_cast<uint32_t>(at - entries);
}

uint32_t EraseTextureKey(TextureRegistry* registry, uint32_t key) {
  const uint32_t at = LowerBoundTextureKey(registry, key);
  // The comparison with count comes first: position count holds no entry and, with a full
  // registry, lies past the array.
  if (at == registry->count || registry->entries[at].key != key) return 0;
  std::copy(registry->entries + at + 1, registry->entries + registry->count, registry->entries + at);
  --registry->count;
  return 1;
}

TextureRecord* AcquireTextureRecord(TextureManager* manager, uint32_t key) {
  if (manager == nullptr) return nullptr;
  TextureRegistry& registry = manager->registry;
  const uint32_t at = LowerBoundTextureKey(&registry, key);
  if (at != registry.count && registry.entries[at].key == key) {
    // Comes before the allocation, so a known key gains a holder even when the pool is full.
    ++registry.entries[at].record->refCount;
    return registry.entries[at].record;
  }
  if (registry.count >= registry.room) return nullptr;  // only after the shutdown released the storage
  // Taken before the registry is touched, so a full pool leaves the registry's entries as they
  // were.
  TextureRecord* record = AllocateTextureRecord(manager);
  if (record == nullptr) return nullptr;
  *record = TextureRecord{};
  // The append and the unsortedCount step belong together: without the second, the next lookup
  // would search an unsorted range.
  registry.entries[registry.count++] = {key, record};
  ++registry.unsortedCount;
  record->refCount = 1;
  record->key = key;
  record->manager = manager;
  return record;
}

void RemoveTextureRecord(TextureManager* manager, TextureRecord* record) {
  EraseTextureKey(&manager->registry, record->key);
  if (InPool(manager, record)) {
    const size_t slot = static_cast<size_t>(record - manager->records);
    // Slot 37 is bit 5 of word 1. The record itself is left as it is, so after a last release its
    // refCount stays 0 and a repeated release stops there until the slot is reused.
    manager->slotBits[slot / 32] &= ~(uint32_t{1} << (slot % 32));
  }
}

uint32_t LiveTextureRecords(const TextureManager* manager) {
  if (manager == nullptr) return 0;
  uint32_t n = 0;
  for (uint32_t word : manager->slotBits) n += static_cast<uint32_t>(__builtin_popcount(word));
  return n;
}

// --- managed textures ----------------------------------------------------------------------

void ApplyDefaultTextureParameters(uint32_t target, int32_t max_level) {
  SetTextureParameter(target, 435, 530);
  SetTextureParameter(target, 436, 530);
  if (target != 922) SetTextureParameter(target, 517, 530);
  SetTextureParameter(target, 433, 428);
  // 432 is chosen only when there are levels beyond 0 on a target other than 922; otherwise both
  // filters are 428.
  SetTextureParameter(target, 434, target != 922 && max_level != 0 ? 432 : 428);
  if (target == 922) return;
  SetTextureParameter(target, 533, 0);
  SetTextureParameter(target, 534, static_cast<uint32_t>(max_level));
  SetTextureParameterFloat(target, 1946, kAnisotropyThreshold);
}

TextureRecord* CreateTextureWithLevels(TextureManager* manager, uint32_t key, uint32_t target, uint32_t format,
                                       int32_t width, int32_t height, int32_t max_level, const void* data) {
  if (manager == nullptr) {
    rex::log::Error(kRenderLog, "texture {:#010x}: there is no texture manager", key);
    return nullptr;
  }
  TextureRecord* record = AcquireTextureRecord(manager, key);
  if (record == nullptr) return nullptr;
  // A count above 1 means the key was known: size, format, target and data of this call are
  // ignored. A new record has exactly 1.
  if (record->refCount > 1) return record;

  max_level = BoundedMaxLevel(max_level, "texture creation");
  uint32_t id = 0;
  GenerateTextureObjects(1, &id);
  BindTextureObject(target, id);
  ApplyDefaultTextureParameters(target, max_level);
  uint32_t offset = 0;
  // With data every level is defined in full: the texture made needs no zeroing, and the
  // levels' bytes go to the GPU together.
  if (data != nullptr) BeginFilledTextureChain();
  // The offset advances even without data, so byteSize is the size of the full chain. For 64 x 64
  // at four bytes a texel down to level 3, the levels start at 0, 16384, 20480 and 21504, and the
  // total is 21760.
  for (int32_t level = 0; level <= max_level; ++level) {
    const int32_t w = LevelSide(width, level), h = LevelSide(height, level);
    const void* source = data ? static_cast<const uint8_t*>(data) + offset : nullptr;
    DefineManagedLevel(target, level, format, w, h, source);
    offset += TextureLevelByteSize(format, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  }
  // Closes the chain begun above; an early return added between the two would leave it open.
  if (data != nullptr) EndFilledTextureChain();
  // Leaves nothing bound to the target; a texture bound there before the call is not brought back.
  BindTextureObject(target, 0);

  record->target = target;
  record->width = width;
  record->height = height;
  record->textureId = id;
  record->byteSize = offset;
  record->format = format;
  record->maxLevel = max_level;
  return record;
}

TextureRecord* CreateSingleLevelTexture(TextureManager* manager, uint32_t key, uint32_t format, int32_t width,
                                        int32_t height, const void* data) {
  // The signs are tested before the casts, so a zero or negative side gives 922. A 384 x 4 texture
  // gets 922 as well, since 384 is no power of two.
  const bool power_of_two = width > 0 && height > 0 && IsPowerOfTwoSide(static_cast<uint32_t>(width)) &&
                            IsPowerOfTwoSide(static_cast<uint32_t>(height));
  return CreateTextureWithLevels(manager, key, power_of_two ? 286 : 922, format, width, height, 0, data);
}

TextureRecord* CreateTexture(uint32_t key, uint32_t format, int32_t width, int32_t height, const void* data,
                             uint32_t /*data_size: the byte count follows from the format*/) {
  return CreateSingleLevelTexture(g_manager, key, format, width, height, data);
}

TextureRecord* CreateMipmappedTexture(uint32_t key, uint32_t format, int32_t width, int32_t height, int32_t max_level,
                                      const void* data) {
  // The target is 286 whatever the sides are, so 300 x 200 stays on it too.
  return CreateTextureWithLevels(g_manager, key, 286, format, width, height, max_level, data);
}

int32_t UploadTextureData(TextureRecord* record, const void* data) {
  if (record == nullptr) return -1;
  if (!IsLiveRecord(g_manager, record, "texture upload")) return -1;
  BindTextureObject(record->target, record->textureId);
  int32_t result = -1;
  uint32_t offset = 0;
  const int32_t max_level = BoundedMaxLevel(record->maxLevel, "texture upload");
  for (int32_t level = 0; level <= max_level; ++level) {
    const int32_t w = LevelSide(record->width, level), h = LevelSide(record->height, level);
    const void* source = data ? static_cast<const uint8_t*>(data) + offset : nullptr;
    DefineManagedLevel(record->target, level, record->format, w, h, source);
    // Says only that a level was passed on, as DefineManagedLevel reports nothing back. With a
    // negative maxLevel the loop does not run and the answer stays -1.
    result = 0;
    if (data) offset += TextureLevelByteSize(record->format, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  }
  BindTextureObject(record->target, 0);
  return result;
}

void ReleaseTextureRecord(TextureManager* manager, TextureRecord* record) {
  if (record == nullptr) return;
  if (!IsLiveRecord(manager, record, "texture release")) return;
  // Keeps a surplus release from taking the count below 0 and from freeing the slot again.
  if (record->refCount == 0) return;
  if (--record->refCount > 0) return;
  // The id is still 0 for a record that was acquired but never given a texture.
  if (record->textureId != 0) {
    uint32_t id = record->textureId;
    DeleteTextureObjects(1, &id);
    record->textureId = 0;
  }
  RemoveTextureRecord(manager, record);
}

void ReleaseTexture(TextureRecord* record) { ReleaseTextureRecord(g_manager, record); }

uint32_t TextureRecordHandle(const TextureRecord* record) {
  if (!InPool(g_manager, record)) return 0;
  // Handles are the slot index plus 1, so 0 is left to mean no record.
  return static_cast<uint32_t>(record - g_manager->records) + 1;
}

TextureRecord* FindTextureRecordByHandle(uint32_t handle) {
  // Handles run from 1 to 4000 inclusive. The slot bits are not consulted, so the handle of a free
  // slot also yields a pointer.
  if (g_manager == nullptr || handle == 0 || handle > kTextureRecordCount) return nullptr;
  return &g_manager->records[handle - 1];
}

}  // namespace title::render
