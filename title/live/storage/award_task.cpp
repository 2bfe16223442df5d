// The award task: the award bits of the signed-in users become award records {user, id 1-12},
// written to their profiles with one platform request that the task polls.
#include <new>

#include "platform/xam/xam.h"
#include "title/memory/memory.h"
#include "title/live/live.h"

namespace title::live {
namespace {

namespace xam = platform::xam;

constexpr int32_t kStateSend = 0;
constexpr int32_t kStateWaitSend = 1;
constexpr int32_t kStateAfterSend = 2;
constexpr int32_t kStateLastTick = 4;
constexpr uint32_t kRecordedAwards = 12;  // bits 0-11 become award ids 1-12

// The one task object is built in place here, so it must end through DestroyProfileSyncTask and
// never be handed to the heap.
alignas(ProfileSyncTask) unsigned char g_task_storage[sizeof(ProfileSyncTask)];
constinit ProfileSyncTask* g_task = nullptr;

// The 0 tells the caller that the update is not finished, so every state change takes one tick.
uint8_t GoTo(ProfileSyncTask& task, int32_t state) {
  task.sync_state = state;
  return 0;
}

}  // namespace

uint8_t ProfileSyncTask::OnStart() { return BeginProfileSyncTask(*this); }
uint8_t ProfileSyncTask::OnUpdate() { return UpdateProfileSyncTask(*this); }
uint8_t ProfileSyncTask::OnEnd() { return EndProfileSyncTask(*this); }

ProfileSyncTask* ConstructProfileSyncTask(void* memory) {
  // The task base, an empty award list, award words and request block zero, finished.
  return ::new (memory) ProfileSyncTask();
}

void DestroyProfileSyncTask(ProfileSyncTask* task) {
  if (task == nullptr) return;
  // Swapping with an empty vector gives up the capacity too, which clear() would keep.
  std::vector<AwardRecord>().swap(task->awards);
  task->~ProfileSyncTask();
}

// Bit 0 of flags also frees the memory; the returned pointer is then only an address.
ProfileSyncTask* DeleteProfileSyncTask(ProfileSyncTask* task, uint32_t flags) {
  if (task == nullptr) return nullptr;
  DestroyProfileSyncTask(task);
  if ((flags & 1u) != 0) memory::OperatorDelete(memory::GuestAddressOf(task));
  return task;
}

void ConstructProfileSyncTaskObject() {
  if (g_task == nullptr) g_task = ConstructProfileSyncTask(g_task_storage);
}

void DestroyProfileSyncTaskObject() {
  if (g_task == nullptr) return;
  DestroyProfileSyncTask(g_task);
  g_task = nullptr;
}

ProfileSyncTask* ProfileSyncTaskObject() { return g_task; }

uint8_t BeginProfileSyncTask(ProfileSyncTask& task) {
  task.awards.clear();
  for (uint32_t u = 0; u < kLiveUsers; ++u) {
    uint32_t* words = task.award_words + kAwardWordsPerUser * u;
    if (IsUserSignedIn(static_cast<int32_t>(u))) {
      for (uint32_t bit = 0; bit < kRecordedAwards; ++bit) {
        // Ids count from 1, so bit 5 becomes id 6.
        if ((words[0] >> bit) & 1u) task.awards.push_back(AwardRecord::Of(u, bit + 1));
      }
    }
    // Also cleared for users who are not signed in: their marks are dropped, not kept for a later
    // start.
    for (uint32_t w = 0; w < kAwardWordsPerUser; ++w) words[w] = 0;
  }
  task.sync_state = kStateSend;
  return 1;
}

uint8_t UpdateProfileSyncTask(ProfileSyncTask& task) {
  switch (task.sync_state) {
    case kStateSend: {
      if (task.awards.empty()) return GoTo(task, kStateAfterSend);
      task.request = xam::XOverlapped{};
      // While the request is pending the platform works with this list and block, so neither may
      // change or move until it completes or is cancelled.
      const uint32_t r = xam::SendUserServiceRequestA(static_cast<uint32_t>(task.awards.size()),
                                                      task.awards.front().bytes, &task.request);
      // Any answer but pending ends the task without a wait; the award words are already cleared,
      // so the batch is not sent again.
      return GoTo(task, r == xam::kErrorIoPending ? kStateWaitSend : kProfileSyncDone);
    }
    case kStateWaitSend:
      if (task.request.status == xam::kErrorIoPending) return 0;
      return GoTo(task, kStateAfterSend);
    case kStateAfterSend:
      return GoTo(task, kStateLastTick);
    case kStateLastTick:
      return GoTo(task, kProfileSyncDone);
    default:
      break;
  }
  // The finish is reported one tick after the done state is set: with no awards the states run 2,
  // 4, 6 and the fourth update returns 1. The unsigned compare makes a negative state count as
  // finished.
  return static_cast<uint32_t>(task.sync_state) > 5 ? 1 : 0;
}

uint8_t EndProfileSyncTask(ProfileSyncTask& task) {
  // Cancelling comes before the list is emptied, since a pending request still refers to its
  // records.
  if (task.request.status == xam::kErrorIoPending) xam::CancelSystemRequest(&task.request);
  task.awards.clear();
  return 1;
}

}  // namespace title::live
