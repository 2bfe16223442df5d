// The storage state record and the services this layer installs in the file layer (the embedded
// archive's files, the disc error report): kept apart from the slot operations, so that the file
// layer's programs link only the file-layer part of the storage code.
#include "title/files/files.h"
#include "title/live/live.h"
#include "title/live/storage/storage.h"

namespace title::live {

namespace {

constinit StorageState g_storage;

// What the file layer asks of this layer: the embedded archive's files and the disc error report.
constinit const files::LiveFileServices kFileServices{.hasEmbeddedFile = HasEmbeddedFile,
                                                      .embeddedFileSize = GetEmbeddedFileSize,
                                                      .readEmbeddedFile = ReadEmbeddedFile,
                                                      .startDiscErrorThread = StartDirtyDiscErrorThread};

}  // namespace

StorageState& GetStorageState() { return g_storage; }

void InstallLiveUpperCalls() { files::SetLiveFileServices(&kFileServices); }

void ConstructStorageObjects() {
  files::InitFileRequest(&g_storage.file_request);
  files::InitFileList(&g_storage.embedded_archive);
}

void DestroyStorageObjects() {
  DestroyEmbeddedArchive(&g_storage.embedded_archive);
  files::DestroyFileRequest(&g_storage.file_request);
}

const char* GetDataRootPrefix(int32_t index) { return files::GetFileRoot(index); }

}  // namespace title::live
