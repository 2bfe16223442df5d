// DDS images of the resource archives as managed textures.
#include <cstring>

#include "title/memory/memory.h"
#include "title/render/render_log.h"
#include "title/render/resources/dds_image.h"
#include "title/render/resources/texture_manager.h"

namespace title::render {
namespace {

// Is the key registered (without taking a use)?
bool IsKeyRegistered(TextureManager* manager, uint32_t key) {
  TextureRegistry& registry = manager->registry;
  const uint32_t at = LowerBoundTextureKey(&registry, key);
  return at != registry.count && registry.entries[at].key == key;
}

// The chain of levels 0..max_level of a 32-bit image without alpha, copied into a block of
// the title's heap with every alpha byte 0xFF. 0 when the block cannot be had (logged).
uint32_t MakeOpaqueCopy(const uint8_t* texels, const DdsImageInfo& info, const char* name) {
  uint64_t bytes = 0;
  for (int32_t level = 0; level <= info.maxLevel; ++level) {
    // Level sizes halve and stop at 1: 256 x 16 has 8 x 1 at level 5, where the plain shift would
    // give height 0. A 32 x 32 image with six levels needs 4 x 1365 = 5460 bytes.
    bytes += DdsLevelBytes(info.fileFormat, std::max(1u, info.width >> level), std::max(1u, info.height >> level));
  }
  const uint32_t block = bytes <= UINT32_MAX ? memory::OperatorNewNothrow(static_cast<uint32_t>(bytes)) : 0;
  if (block == 0) {
    rex::log::Error(kRenderLog, "DDS image {}: no memory for the {} bytes of its opaque copy", name, bytes);
    return 0;
  }
  uint8_t* out = memory::HostPointer(block);
  // ReadDdsImage has checked that the file's whole chain lies inside the image, and maxLevel does
  // not pass its last level, so the read stays inside the image.
  std::memcpy(out, texels, static_cast<size_t>(bytes));
  for (uint64_t i = 3; i < bytes; i += 4) out[i] = 0xFF;
  return block;
}

// Both creation paths end here; `name` serves the log lines only. The image is checked before the
// manager, so a bad image is reported as such even when there is no manager.
TextureRecord* CreateTextureFromDdsNamed(TextureManager* manager, uint32_t key, const uint8_t* image,
                                         uint32_t image_size, const char* name) {
  auto info = ReadDdsImage(rex::ByteView(image, image_size));
  if (!info) {
    rex::log::Error(kRenderLog, "DDS image {} refused: {}", name, info.error().message);
    return nullptr;
  }
  if (manager == nullptr) {
    rex::log::Error(kRenderLog, "DDS image {}: there is no texture manager", name);
    return nullptr;
  }
  const uint8_t* texels = image + info->dataOffset;
  if (!info->opaqueFill || IsKeyRegistered(manager, key)) {
    // A known key only gains a holder; nothing of this image is used then.
    return CreateTextureWithLevels(manager, key, info->target, info->format, static_cast<int32_t>(info->width),
                                   static_cast<int32_t>(info->height), info->maxLevel, texels);
  }
  const uint32_t copy = MakeOpaqueCopy(texels, *info, name);
  if (copy == 0) return nullptr;
  TextureRecord* record =
      CreateTextureWithLevels(manager, key, info->target, info->format, static_cast<int32_t>(info->width),
                              static_cast<int32_t>(info->height), info->maxLevel, memory::HostPointer(copy));
  // The block goes back to the heap as soon as the call returns, with or without a record, so the
  // texture layer must not keep a pointer to it.
  memory::OperatorDelete(copy);
  return record;
}

}  // namespace

TextureRecord* CreateTextureFromDds(TextureManager* manager, uint32_t key, const uint8_t* image, uint32_t image_size) {
  const std::string name = fmt::format("of key {:#010x}", key);
  return CreateTextureFromDdsNamed(manager, key, image, image_size, name.c_str());
}

void LoadArchiveTextures(const std::vector<uint32_t>& keys, const files::ArchiveDirectory& archive,
                         std::vector<uint32_t>& textures) {
  if (!textures.empty()) return;
  const int32_t n = files::GetArchiveEntryCount(&archive);
  // keys[i] belongs to entry i, so a list of another length is left unloaded and `textures` stays
  // empty. The negative count is ruled out before the cast to size_t would turn it into a huge
  // number.
  if (n < 0 || keys.size() != static_cast<size_t>(n)) return;
  textures.assign(keys.size(), 0);
  for (int32_t i = 0; i < n; ++i) {
    // A nonzero unpacked size marks a compressed entry; it is passed over and its place keeps the
    // 0 from assign, so the indexes still match the keys.
    if (files::GetArchiveEntryUnpackedSize(&archive, i) != 0) continue;
    const files::ArchiveEntry& entry = archive.entries[static_cast<size_t>(i)];
    const uint8_t* data = files::GetArchiveEntryData(&archive, i);
    if (data == nullptr) {
      rex::log::Error(kRenderLog, "DDS image {}: its bytes lie outside the archive", entry.name);
      continue;
    }
    TextureRecord* record = CreateTextureFromDdsNamed(TextureManagerInstance(), keys[static_cast<size_t>(i)], data,
                                                      files::GetArchiveEntrySize(&archive, i), entry.name);
    textures[static_cast<size_t>(i)] = TextureRecordHandle(record);
  }
}

// The list is const and keeps its handles, so it is to be passed once for each load; a second pass
// would give up uses it no longer holds.
void ReleaseResourceTexture(const std::vector<uint32_t>& textures) {
  for (size_t i = 0; i < textures.size(); ++i) {
    if (textures[i] == 0) continue;
    TextureManager* manager = TextureManagerInstance();
    if (manager == nullptr) {
      rex::log::Warning(kRenderLog, "resource texture {} released after the texture manager was destroyed; ignored",
                        textures[i]);
      continue;
    }
    ReleaseTextureRecord(manager, FindTextureRecordByHandle(textures[i]));
  }
}

}  // namespace title::render
