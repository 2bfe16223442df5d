#include "title/live/live.h"

#include <cstring>

#include "rex/base/log.h"
#include "title/files/files_constants.h"

namespace title::live {
using namespace title::files;

namespace {

const ArchiveDirectory* g_overlay = nullptr;
bool g_root_flag = false;
int g_disc_error_starts = 0;

const char* LastComponent(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; ++p) {
    if (std::strchr(kOverlayNameSeparators, *p)) last = p + 1;
  }
  return last;
}

int32_t FindOverlayEntry(const char* name) {
  if (!name || !g_overlay || !IsArchiveLoaded(g_overlay)) return -1;
  return FindArchiveEntry(g_overlay, LastComponent(name));
}

}  // namespace

void SetOverlayArchive(const ArchiveDirectory* directory) { g_overlay = directory; }
const ArchiveDirectory* GetOverlayArchive() { return g_overlay; }
void SetStorageRootFlag(bool set) { g_root_flag = set; }

bool ReadBackupFile(const char* name) { return FindOverlayEntry(name) >= 0; }

uint32_t ReadBackupFileSlot(const char* name, uint8_t* destination, uint32_t capacity) {
  int32_t index = FindOverlayEntry(name);
  if (index < 0 || GetArchiveEntryDeliveredSize(g_overlay, index) > capacity) return 0;
  return ExtractArchiveEntry(g_overlay, destination, index);
}

uint32_t WriteBackupFileSlot(const char* name) {
  int32_t index = FindOverlayEntry(name);
  return index < 0 ? 0 : GetArchiveEntryDeliveredSize(g_overlay, index);
}

const char* InstallFileErrorHandler(int32_t index) {
  if (g_root_flag) {
    if (index == 0) return kFirstFileRoot;
    if (index == 1) return kMainFileRoot;
    return nullptr;
  }
  return index == 0 ? kMainFileRoot : nullptr;
}

uintptr_t StartDirtyDiscErrorThread() {
  ++g_disc_error_starts;
  rex::log::Error(rex::log::kFs, "the disc is unreadable; the title cannot go on reading files");
  return static_cast<uintptr_t>(g_disc_error_starts);
}

int DiscErrorThreadStarts() { return g_disc_error_starts; }
void ResetDiscErrorThreadStarts() { g_disc_error_starts = 0; }

}  // namespace title::live
