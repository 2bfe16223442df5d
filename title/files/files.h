// The title's file layer: file requests and the file system with its per-frame pump, read
// slots, device paths, archives and the inflate stream, and the services the areas above it
// install at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "title/files/archive.h"
#include "title/files/device_path.h"
#include "title/files/file_heap.h"
#include "title/files/file_system.h"
#include "title/files/files_constants.h"
#include "title/files/inflate_stream.h"
#include "title/files/read_slots.h"

namespace title::files {

// What the file layer asks of the areas above it. Each installs its table at start; until one
// is installed, or after a null, its services answer "nothing": no embedded file, no disc
// error report, no texture made for a resource group's images.

// The Live area's storage layer: the embedded archive's files, served before the title folder,
// and the disc error report raised on the file layer's first failure. Installed when the
// storage layer constructs its objects.
struct LiveFileServices {
  bool (*hasEmbeddedFile)(const char* path) = nullptr;
  uint32_t (*embeddedFileSize)(const char* path) = nullptr;
  bool (*readEmbeddedFile)(const char* path, uint8_t* destination, uint32_t capacity) = nullptr;
  void (*startDiscErrorThread)() = nullptr;
};
// The caller keeps the table alive.
void SetLiveFileServices(const LiveFileServices* services);

// The render area's textures of the resource groups' image archives: one texture per member
// made from its DDS image, and their release. Installed when the render area makes its texture
// manager.
struct ResourceTextureServices {
  void (*loadArchiveTextures)(const std::vector<uint32_t>& keys, const ArchiveDirectory& archive,
                              std::vector<uint32_t>& textures) = nullptr;
  void (*releaseTextures)(const std::vector<uint32_t>& textures) = nullptr;
};
// The caller keeps the table alive.
void SetResourceTextureServices(const ResourceTextureServices* services);

// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);

}  // namespace title::files
