/*
 * Runs overlapped, unbuffered file reads through a fixed table of slots, each with its own handle,
 * event and overlapped block. OpenSlotFile claims a slot and returns its id, which the other calls
 * turn back into the slot through FindReadSlot. A read then goes one of two ways:
 * IssueOverlappedRead starts it and CollectOverlappedRead is polled until the state leaves
 * kSlotPending, or ReadSlotFileBlocking starts it and waits. Both ways record the outcome in the
 * slot's state, position and transferred count.
 */
#include "title/files/read_slots.h"

#include <cstring>

#include "rex/base/log.h"
#include "title/files/files_constants.h"

namespace title::files {
namespace {

using rex::files::FileApi;

ReadSlot g_slots[kReadSlotCount];

// Polls of one blocking header read before it counts as failed (each after a 1 ms sleep).
constexpr int kBlockingReadPolls = 10000;

// Each read starts from a fresh block, free of the last read's results. The event must be put
// back, since the slot keeps one for all its reads.
void PrepareOverlapped(ReadSlot* slot, uint64_t offset) {
  slot->overlapped = rex::files::Overlapped{};
  slot->overlapped.offset = static_cast<uint32_t>(offset);
  slot->overlapped.offset_high = 0;  // offsets of 4 GiB and above cannot be read
  slot->overlapped.event = slot->event;
}

}  // namespace

ReadSlot* GetReadSlots() { return g_slots; }

ReadSlot* FindReadSlot(uint32_t id) {
  for (ReadSlot& slot : g_slots) {
    // A slot not yet given an id holds 0 in this zero-initialised table, so without the second
    // test "no file" would match it.
    if (slot.id == id && id != 0) return &slot;
  }
  return nullptr;
}

uint32_t OpenSlotFile(const char* path) {
  std::string platform_path = ToPlatformPath(path);
  ReadSlot* slot = nullptr;
  for (ReadSlot& s : g_slots) {
    // The first free slot in table order wins: with 3 and 5 closed, the next open gets 3. A slot
    // whose id is 0 is passed over, because returning that id would mean failure.
    if (!s.inUse && s.id != 0) {
      slot = &s;
      break;
    }
  }
  if (!slot) return 0;
  rex::files::Handle h = rex::files::CurrentFileApi().OpenFileHandle(
      platform_path, rex::files::kGenericRead, rex::files::kFileShareRead,
      rex::files::kOpenExisting,
      rex::files::kFileFlagOverlapped | rex::files::kFileFlagNoBuffering |
          rex::files::kFileAttributeNormal);
  // The slot is written only after the open succeeds, so a missing file leaves it free.
  if (h == rex::files::kInvalidHandle) return 0;
  slot->handle = h;
  slot->position = 0;
  slot->inUse = 1;
  slot->state = kSlotOpen;
  slot->transferred = 0;
  return slot->id;
}

void CloseSlotFile(uint32_t id) {
  ReadSlot* slot = FindReadSlot(id);
  if (!slot) return;
  rex::files::CurrentFileApi().CloseObjectHandle(slot->handle);
  slot->handle = 0;
  slot->inUse = 0;
  slot->state = kSlotFree;
}

uint32_t SeekSlotFile(uint32_t id, int64_t distance, uint32_t origin) {
  if (origin >= 3) return 0;
  ReadSlot* slot = FindReadSlot(id);
  if (!slot) return 0;
  // The new position lands in the slot, where ReadSlotFileBlocking takes its offset from;
  // IssueOverlappedRead brings its own offset instead.
  return rex::files::CurrentFileApi().SetFilePosition(slot->handle, distance, &slot->position,
                                                      origin)
             ? 1
             : 0;
}

uint32_t GetSlotFileInfo(uint32_t id, FileInfo* out) {
  ReadSlot* slot = FindReadSlot(id);
  if (!slot) return 0;
  rex::files::FileInformation info;
  if (!rex::files::CurrentFileApi().QueryFileInformation(slot->handle, &info)) return 0;
  if (out) {
    out->attributes = info.attributes;
    out->size = (uint64_t{info.size_high} << 32) | info.size_low;
    out->creationTime = info.creation_time;
    out->lastAccessTime = info.last_access_time;
    out->lastWriteTime = info.last_write_time;
  }
  return 1;
}

uint32_t GetSlotFileSize(uint32_t id, uint32_t* out) {
  FileInfo info;
  if (GetSlotFileInfo(id, &info) == 1) {
    *out = static_cast<uint32_t>(info.size);
    return 1;
  }
  *out = 0;
  return 0;
}

uint32_t IssueOverlappedRead(uint32_t id, uint64_t offset, uint32_t length, void* buffer) {
  ReadSlot* slot = FindReadSlot(id);
  if (!slot) return 0;
  PrepareOverlapped(slot, offset);
  slot->position = offset;
  slot->transferred = 0;
  uint32_t bytes = 0;
  FileApi& api = rex::files::CurrentFileApi();
  if (api.ReadFileData(slot->handle, buffer, length, &bytes, &slot->overlapped)) {
    slot->position += bytes;
    slot->transferred = bytes;
    slot->state = kSlotComplete;
    return 1;
  }
  slot->state = kSlotPending;
  uint32_t error = FileApi::GetLastErrorCode();
  // A read that starts past the end counts as finished with 0 bytes: offset 4096 in a 3000-byte
  // file returns 1.
  if (error == rex::files::kErrorHandleEof) {
    slot->transferred = 0;
    slot->state = kSlotComplete;
    return 1;
  }
  return error == rex::files::kErrorIoPending ? 1 : 0;
}

int32_t CollectOverlappedRead(uint32_t id) {
  ReadSlot* slot = FindReadSlot(id);
  if (!slot) return kSlotComplete;
  // A finished read is not asked about again, so its bytes are added to the position only once.
  if (slot->state != kSlotPending && slot->state != kSlotFailed) return slot->state;
  uint32_t bytes = 0;
  FileApi& api = rex::files::CurrentFileApi();
  bool done = api.GetAsyncFileResult(slot->handle, &slot->overlapped, &bytes, false);
  if (!done) {
    uint32_t error = FileApi::GetLastErrorCode();
    if (error == rex::files::kErrorIoIncomplete) return slot->state;
    if (error != rex::files::kErrorHandleEof) {
      slot->state = kSlotFailed;
      return kSlotFailed;
    }
  }
  slot->state = kSlotComplete;
  slot->position += bytes;
  slot->transferred = bytes;
  return kSlotComplete;
}

uint32_t ReadSlotFileBlocking(uint32_t id, uint32_t length, void* buffer) {
  ReadSlot* slot = FindReadSlot(id);
  if (!slot) return 0;
  PrepareOverlapped(slot, slot->position);
  FileApi& api = rex::files::CurrentFileApi();
  uint32_t bytes = 0;
  bool at_once = api.ReadFileData(slot->handle, buffer, length, &bytes, &slot->overlapped);
  // Pending here lets the last block of the function count a read that finished at once. A read
  // that was waited for gets there already complete, counted by CollectOverlappedRead.
  slot->state = kSlotPending;
  if (!at_once) {
    int polls = 0;
    for (;;) {
      // Codes other than pending fail the read, end of file included, unlike in
      // IssueOverlappedRead.
      if (FileApi::GetLastErrorCode() != rex::files::kErrorIoPending) return 0;
      if (!api.GetAsyncFileResult(slot->handle, &slot->overlapped, &bytes, true) &&
          FileApi::GetLastErrorCode() != rex::files::kErrorIoPending) {
        return 0;
      }
      api.SleepMs(1);
      if (CollectOverlappedRead(id) != kSlotPending) break;
      if (++polls >= kBlockingReadPolls) {
        rex::log::Error(rex::log::kFs, "a blocking read of slot {} did not end after {} polls",
                        id, polls);
        return 0;
      }
      // The poll left the "incomplete" code as the last error; the test at the top of the loop
      // would take that for a failure.
      FileApi::SetLastErrorCode(rex::files::kErrorIoPending);
    }
  }
  if (slot->state == kSlotFailed) return 0;  // a read that failed while waited for
  if (slot->state == kSlotPending) {
    slot->position += bytes;
    slot->transferred = bytes;
    slot->state = kSlotComplete;
  }
  return 1;
}

}  // namespace title::files
