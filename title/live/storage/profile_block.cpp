// The profile block: a small record of the game flow kept in the active user's online title
// storage behind the save header, read and written by one task, one transfer at a time.
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/xam/online_reads.h"
#include "platform/xam/xam.h"
#include "rex/base/byte_order.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"
#include "title/live/live_values.h"
#include "title/live/upper_calls.h"

namespace title::live {
namespace {

// Blocks are allocated from and freed to this same heap, so both calls must keep using one number.
constexpr uint32_t kBlockHeap = 7;
constexpr uint32_t kPathBufferSize = 1024;

// The task lives in static storage and is built in place, so its destructor has to be called by
// hand and its memory is never freed.
alignas(ProfileBlockTask) unsigned char g_task_storage[sizeof(ProfileBlockTask)];
constinit ProfileBlockTask* g_task = nullptr;

// A payload of `length` bytes fits a block when its header and payload add up within the size
// word; the heap then decides whether a buffer of that size exists.
bool BlockFits(uint32_t length) { return length <= UINT32_MAX - kSaveHeaderSize; }

// The block buffer of a transfer, or 0 (logged) when the heap has none; the task then ends at
// its start without a header written anywhere.
uint32_t AllocateBlock(uint32_t size) {
  const uint32_t address = memory::HeapAllocate(kBlockHeap, size, memory::DefaultHeapTag(), 0);
  if (address == 0) rex::log::Warning(kLive, "no buffer of {} bytes for the profile block", size);
  return address;
}

// Clearing the address makes a second call harmless; both starts and the task's end rely on that.
void FreeBlock(ProfileBlockTask& task) {
  if (task.block_buffer == 0) return;
  memory::HeapFree(kBlockHeap, task.block_buffer);
  task.block_buffer = 0;
}

}  // namespace

uint8_t ProfileBlockTask::OnStart() { return BeginProfileBlockTransfer(*this); }
uint8_t ProfileBlockTask::OnUpdate() { return UpdateProfileBlockTask(*this); }
uint8_t ProfileBlockTask::OnEnd() { return EndProfileBlockTask(*this); }

void ConstructProfileBlockTask() {
  if (g_task == nullptr) g_task = ::new (static_cast<void*>(g_task_storage)) ProfileBlockTask();
}

// Ending the task cancels a pending request and frees the buffers while the object still exists;
// the pointer is cleared last, so a later construction starts afresh.
void DestroyProfileBlockTask() {
  if (g_task == nullptr) return;
  // Heaps torn down first took the buffers with them.
  if (memory::IsMemoryManagerReady()) EndProfileBlockTask(*g_task);
  g_task->~ProfileBlockTask();
  g_task = nullptr;
}

ProfileBlockTask* ProfileBlockTaskObject() { return g_task; }

// True means the task was started, not that data arrived; the result comes from
// PollProfileBlockTask. The destination must stay valid until the task has ended, as it is written
// in the update step.
bool StartProfileBlockRead(ProfileBlockTask& task, uint8_t* destination, uint32_t length, uint32_t tag) {
  // Checked before any field changes, since a running transfer still uses the buffer, mode and
  // destination.
  if (base::IsTaskListed(task) != 0) return false;
  // With the 16-byte header the largest accepted length is 0xFFFFFFEF; 0xFFFFFFF0 would wrap the
  // block size to 0.
  if (!BlockFits(length)) {
    rex::log::Warning(kLive, "a profile block of {} bytes is not read", length);
    return false;
  }
  task.expected_tag = tag;
  task.destination = destination;
  task.block_size = length + kSaveHeaderSize;
  task.mode = 0;
  task.destination_length = length;
  FreeBlock(task);
  task.block_buffer = AllocateBlock(task.block_size);
  // Started even when no buffer was found: the start step then ends the task and the outcome stays
  // 0.
  base::StartChildTask(task, nullptr, kProfileBlockReadName);
  return true;
}

bool StartProfileBlockReadGlobal(uint8_t* destination, uint32_t length, uint32_t tag) {
  return g_task != nullptr && StartProfileBlockRead(*g_task, destination, length, tag);
}

// The source is copied into the block before this returns, so the caller may change or release it
// at once. A null source is accepted only with a length of 0.
bool WriteTitleProfileBlock(ProfileBlockTask& task, const uint8_t* source, uint32_t length, uint32_t tag) {
  if (base::IsTaskListed(task) != 0) return false;
  if (!BlockFits(length) || (source == nullptr && length != 0)) {
    rex::log::Warning(kLive, "a profile block of {} bytes is not written", length);
    return false;
  }
  task.expected_tag = 0;
  task.block_size = length + kSaveHeaderSize;
  task.mode = 1;
  // A write has no destination, so the one of an earlier read is dropped.
  task.destination = nullptr;
  task.destination_length = 0;
  FreeBlock(task);
  task.block_buffer = AllocateBlock(task.block_size);
  if (task.block_buffer != 0) {
    const rex::MutableByteView block(memory::HostPointer(task.block_buffer), task.block_size);
    WriteSaveBlock(block, tag, rex::ByteView(source, length));
  }
  base::StartChildTask(task, nullptr, kProfileBlockWriteName);
  return true;
}

bool StartProfileBlockWrite(const uint8_t* source, uint32_t length, uint32_t tag) {
  return g_task != nullptr && WriteTitleProfileBlock(*g_task, source, length, tag);
}

// True when no transfer runs, and only then is the outcome filled in. Without a task object the
// answer is finished with outcome 0, so a waiting caller does not hang.
bool PollProfileBlockTask(uint8_t* outcome) {
  if (g_task == nullptr) {
    if (outcome != nullptr) *outcome = 0;
    return true;
  }
  if (base::IsTaskListed(*g_task) != 0) return false;
  if (outcome != nullptr) *outcome = g_task->outcome;
  return true;
}

uint8_t BeginProfileBlockTransfer(ProfileBlockTask& task) {
  // Reset ahead of the early exits, so a transfer that ends here shows neither the last one's
  // outcome nor its pending status.
  task.async = platform::xam::XOverlapped{};
  task.outcome = 0;
  task.transfer_started = 0;
  if (task.block_buffer == 0 || IsUserOnline() == 0) {
    base::EndTask(task);
    return 1;
  }
  if (task.path_buffer != 0) memory::OperatorDelete(task.path_buffer);
  task.path_buffer = memory::OperatorNew(kPathBufferSize);
  auto* path = reinterpret_cast<char*>(memory::HostPointer(task.path_buffer));
  // Goes in as the buffer's capacity, and the call may change it.
  uint32_t path_length = kPathBufferSize;
  const auto user = static_cast<uint32_t>(GetActiveUserIndex());
  if (platform::xam::BuildStorageServerPath(user, platform::xam::kStorageFacilityPerUser, nullptr, 0,
                                            CurrentLiveTitleValues().profileBlockItem.c_str(), path, &path_length) != 0) {
    base::EndTask(task);
    return 1;
  }
  uint8_t* block = memory::HostPointer(task.block_buffer);
  uint32_t r = 0;
  if (task.mode == 0) {
    r = platform::xam::StartStorageDownload(user, path, task.block_size, block,
                                            sizeof(platform::xam::XStorageDownloadResults), &task.download_results,
                                            &task.async);
  } else if (task.mode == 1) {
    r = platform::xam::StartStorageUpload(user, path, task.block_size, block, &task.async);
  } else {
    base::EndTask(task);
    return 1;
  }
  // A request that completed at once and one still pending both count as started; the update step
  // reads the result of either from the async record.
  if (r == 0 || r == platform::xam::kErrorIoPending) {
    task.transfer_started = 1;
    upper::CreateStatusIcon(task.status_icon, 0);
    return 1;
  }
  base::EndTask(task);
  return 1;
}

// Returns 0 while the request is pending and 1 once it is settled. A finished read fills the
// destination with the stored payload or with zeros; a failed transfer leaves it alone.
uint8_t UpdateProfileBlockTask(ProfileBlockTask& task) {
  // A start that ended the task may still see one update before the end: no transfer, no outcome.
  if (task.transfer_started == 0) return 1;
  if (task.async.status == platform::xam::kErrorIoPending) return 0;
  const uint32_t e = task.async.extended_error;
  if (e == 0) {
    // Success is assumed first; a read without a destination takes it back below.
    task.outcome = 1;
    if (task.mode == 0) {
      if (task.destination == nullptr) {
        task.outcome = 0;
      } else {
        // The block is checked within the bytes the buffer holds.
        const rex::ByteView block(memory::HostPointer(task.block_buffer), task.block_size);
        // The payload length stands at byte 12 of the header. Reading it before validation stays
        // in bounds because each block has room for the whole header.
        const uint32_t payload = block.Be32(12);
        // The stored length must also fit the caller's record. A shorter payload is accepted: 8
        // stored bytes read into a 24-byte record set the first 8 and leave the other 16
        // unchanged.
        if (ValidateSaveBlock(block, task.expected_tag) && task.destination_length >= payload) {
          std::memcpy(task.destination, block.data() + kSaveHeaderSize, payload);
        } else {
          rex::log::Info(kLive, "the stored profile block is not this title's: read as empty");
          // The outcome remains 1, so the caller cannot tell a rejected block from a stored record
          // of zeros.
          std::memset(task.destination, 0, task.destination_length);
        }
      }
    }
  } else if (e == platform::xam::kErrorStorageItemNotFound) {
    // An item never stored is a normal first read: zeros and outcome 1. For a write the same error
    // leaves the outcome at 0.
    if (task.mode == 0 && task.destination != nullptr) {
      std::memset(task.destination, 0, task.destination_length);
      task.outcome = 1;
    }
  } else {
    rex::log::Info(kLive, "the profile block transfer failed ({:#x})", e);
  }
  return 1;
}

// Also run when the task object is destroyed, so it must cope with a task that has no buffers or
// request. The outcome is kept for a later poll.
uint8_t EndProfileBlockTask(ProfileBlockTask& task) {
  upper::ReleaseStatusIcon(task.status_icon);
  // Cancelled before the buffers are freed, because the pending request still refers to the block.
  if (task.async.status == platform::xam::kErrorIoPending) platform::xam::CancelSystemRequest(&task.async);
  if (task.path_buffer != 0) {
    memory::OperatorDelete(task.path_buffer);
    task.path_buffer = 0;
  }
  FreeBlock(task);
  task.destination = nullptr;
  task.destination_length = 0;
  return 1;
}

}  // namespace title::live
