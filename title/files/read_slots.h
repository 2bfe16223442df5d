// The eight read slots: each holds at most one open platform file with its own event and
// overlapped block, so each can have one read in flight. Reads ask for whole 2048-byte
// sectors at sector-aligned offsets. The rest of the file layer names a file by its slot id
// (1 to 8; 0 is no file).
#pragma once

#include <cstdint>

#include "rex/files/file_api.h"
#include "title/files/device_path.h"

namespace title::files {

inline constexpr int32_t kSlotFree = 0;
inline constexpr int32_t kSlotOpen = 1;
inline constexpr int32_t kSlotPending = 2;
inline constexpr int32_t kSlotComplete = 4;
inline constexpr int32_t kSlotFailed = -1;

struct ReadSlot {
  uint8_t inUse;
  uint32_t id;
  rex::files::Handle handle;
  uint64_t position;
  rex::files::Handle event;
  rex::files::Overlapped overlapped;
  int32_t state;
  uint32_t transferred;  // bytes of the last completed read
};

// The table (eight slots).
ReadSlot* GetReadSlots();
ReadSlot* FindReadSlot(uint32_t id);

uint32_t OpenSlotFile(const char* path);
void CloseSlotFile(uint32_t id);
uint32_t SeekSlotFile(uint32_t id, int64_t distance, uint32_t origin);
uint32_t GetSlotFileInfo(uint32_t id, FileInfo* out);
uint32_t GetSlotFileSize(uint32_t id, uint32_t* out);
uint32_t IssueOverlappedRead(uint32_t id, uint64_t offset, uint32_t length, void* buffer);
int32_t CollectOverlappedRead(uint32_t id);
uint32_t ReadSlotFileBlocking(uint32_t id, uint32_t length, void* buffer);

}  // namespace title::files
