/*
 * Passes the file layer's calls on to tables of function pointers that other areas install, so
 * this layer needs no direct dependency on them. Each setter stores only a pointer: the table
 * stays the caller's, must outlive its use here, and is taken out by setting null. Each forwarding
 * call checks first the table and then the entry it needs, so a partly filled table works for the
 * entries it has. The pointers have no lock, so install the tables before other threads make these
 * calls.
 */
#include "title/files/upper_services.h"

#include "title/base/upper_table.h"
#include "title/files/files.h"

namespace title::files {

namespace {
// Stands in while no names are installed, so CurrentDataFileNames can return a reference in every
// case.
constinit const DataFileNames kNoDataFileNames{};
constinit const DataFileNames* g_data_file_names = nullptr;
constinit const LiveFileServices* g_live = nullptr;
constinit const ResourceTextureServices* g_textures = nullptr;

// The asserts tie these lists to their structs at compile time: a new service entry needs its slot
// here as well.
constexpr base::UpperSlot<LiveFileServices> kLiveFileSlots[] = {
    ZQR_UPPER_SLOT(LiveFileServices, hasEmbeddedFile), ZQR_UPPER_SLOT(LiveFileServices, embeddedFileSize),
    ZQR_UPPER_SLOT(LiveFileServices, readEmbeddedFile), ZQR_UPPER_SLOT(LiveFileServices, startDiscErrorThread)};
static_assert(base::NamesEverySlot<LiveFileServices>(kLiveFileSlots));
constexpr base::UpperSlot<ResourceTextureServices> kResourceTextureSlots[] = {
    ZQR_UPPER_SLOT(ResourceTextureServices, loadArchiveTextures),
    ZQR_UPPER_SLOT(ResourceTextureServices, releaseTextures)};
static_assert(base::NamesEverySlot<ResourceTextureServices>(kResourceTextureSlots));
}  // namespace

void SetDataFileNames(const DataFileNames* names) { g_data_file_names = names; }
const DataFileNames& CurrentDataFileNames() { return g_data_file_names ? *g_data_file_names : kNoDataFileNames; }

void SetLiveFileServices(const LiveFileServices* services) { g_live = services; }
void SetResourceTextureServices(const ResourceTextureServices* services) { g_textures = services; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("LiveFileServices", g_live, kLiveFileSlots, unfilled);
  base::AddUnfilledSlots("ResourceTextureServices", g_textures, kResourceTextureSlots, unfilled);
}

bool HasEmbeddedFile(const char* path) {
  return g_live != nullptr && g_live->hasEmbeddedFile != nullptr && g_live->hasEmbeddedFile(path);
}

uint32_t GetEmbeddedFileSize(const char* path) {
  // 0 is also the answer without a table or entry, so a size of 0 alone does not tell an empty
  // file from an absent service.
  return g_live != nullptr && g_live->embeddedFileSize != nullptr ? g_live->embeddedFileSize(path) : 0;
}

bool ReadEmbeddedFile(const char* path, uint8_t* destination, uint32_t capacity) {
  return g_live != nullptr && g_live->readEmbeddedFile != nullptr &&
         g_live->readEmbeddedFile(path, destination, capacity);
}

void StartDiscErrorThread() {
  if (g_live != nullptr && g_live->startDiscErrorThread != nullptr) g_live->startDiscErrorThread();
}

void LoadResourceTextures(const std::vector<uint32_t>& keys, const ArchiveDirectory& archive,
                          std::vector<uint32_t>& textures) {
  // Without the service, textures keeps whatever the caller passed in; it is not cleared.
  if (g_textures != nullptr && g_textures->loadArchiveTextures != nullptr) {
    g_textures->loadArchiveTextures(keys, archive, textures);
  }
}

void ReleaseResourceTextures(const std::vector<uint32_t>& textures) {
  // Does nothing once the table is gone, so the table has to stay installed until the last
  // textures are released.
  if (g_textures != nullptr && g_textures->releaseTextures != nullptr) g_textures->releaseTextures(textures);
}

}  // namespace title::files
