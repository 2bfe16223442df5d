// Stand-ins for what the file layer calls in the storage and Live layers, until those
// modules exist: the overlay archive the storage layer keeps mounted, its list of file roots,
// and the unreadable-disc thread. Tests install an overlay archive and set the root flag;
// the disc-error thread only logs and counts.
#pragma once

#include <cstdint>

#include "title/files/archive.h"

namespace zqr::files {

// The mounted overlay archive (null: none mounted).
void SetOverlayArchive(const ArchiveDirectory* directory);
const ArchiveDirectory* GetOverlayArchive();
// The storage layer's root flag: the first root is listed while it is set.
void SetStorageRootFlag(bool set);

bool ReadBackupFile(const char* name);
uint32_t ReadBackupFileSlot(const char* name, uint8_t* destination, uint32_t capacity);
uint32_t WriteBackupFileSlot(const char* name);
const char* InstallFileErrorHandler(int32_t index);

// Starts the thread that shows the unreadable-disc message; returns its handle (here: the
// number of starts so far).
uintptr_t StartDirtyDiscErrorThread();
int DiscErrorThreadStarts();
void ResetDiscErrorThreadStarts();

}  // namespace zqr::files
