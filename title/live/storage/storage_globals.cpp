// The storage state record and what the file layer asks of the storage layer besides the
// embedded archive: kept apart from the slot operations, so that the file layer's programs link
// only the file-layer part of the storage code.
#include "title/files/files_constants.h"
#include "title/live/storage/storage.h"

namespace title::live {

namespace {

constinit StorageState g_storage;

}  // namespace

StorageState& GetStorageState() { return g_storage; }

void ConstructStorageObjects() {
  files::InitFileRequest(&g_storage.file_request);
  files::InitFileList(&g_storage.embedded_archive);
}

void DestroyStorageObjects() {
  DestroyEmbeddedArchive(&g_storage.embedded_archive);
  files::DestroyFileRequest(&g_storage.file_request);
}

const char* GetDataRootPrefix(int32_t index) { return index == 0 ? files::kMainFileRoot : nullptr; }

}  // namespace title::live
