// The four local users as the title knows them, the active user and the sign-in check task's
// start and end steps.
#include <bit>
#include <new>

#include "platform/xam/xam.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"

namespace title::live {
namespace {

constinit SigninGlobals g_signin{};

alignas(SignInCheckTask) unsigned char g_check_storage[sizeof(SignInCheckTask)];
// Null means the task is not built. Construction and destruction both test it, so repeating either
// does nothing.
constinit SignInCheckTask* g_check_task = nullptr;

constexpr bool IsUserIndex(int32_t user) { return user >= 0 && user < static_cast<int32_t>(kLiveUsers); }

// The settings buffer back to its heap; a read still pending on it is cancelled first, so that
// its completion cannot write into the freed block.
void ReleaseSettingsRead(SignInCheckTask& task) {
  if (task.settings_async.status == platform::xam::kErrorIoPending) {
    platform::xam::CancelSystemRequest(&task.settings_async);
  }
  if (task.settings_buffer != 0) memory::HeapFree(7, task.settings_buffer);
  // Clearing the handle makes a second release harmless, which matters because the start, end and
  // destruction of the task all come through here.
  task.settings_buffer = 0;
  task.settings_size = 0;
}

}  // namespace

SigninGlobals& GetSigninGlobals() { return g_signin; }
SigninState& GetSigninState() { return g_signin.state; }

int32_t GetActiveUserIndex() {
  const int32_t stored = g_signin.active_user;
  // The unsigned comparison rejects both ends at once: a stored -1 becomes 4294967295, which is
  // not below kLiveUsers.
  return static_cast<uint32_t>(stored) < kLiveUsers ? stored : kNoUser;
}

void ClaimActiveUser(int32_t user) {
  // A bad index clears the active user, while a valid one only fills a vacancy. To replace an
  // active user, clear it first and then claim the new one.
  if (!IsUserIndex(user)) {
    g_signin.active_user = kNoUser;
    return;
  }
  if (GetActiveUserIndex() == kNoUser) g_signin.active_user = user;
}

void SetUserParticipating(int32_t user, uint32_t on) {
  if (!IsUserIndex(user)) return;
  SigninState& s = g_signin.state;
  const uint32_t b = UserBit(static_cast<uint32_t>(user));
  if (on != 0) {
    s.participating_mask |= b;
  } else {
    s.participating_mask &= ~b;
  }
  // The count is taken from the mask instead of being adjusted, so setting the same user twice
  // cannot make it drift.
  s.participating_count = static_cast<uint32_t>(std::popcount(s.participating_mask));
  // Joining and leaving both forget that the user was lost and told about it, so a caller that
  // wants those bits set must set them after this call.
  s.lost_mask &= ~b;
  s.told_mask &= ~b;
}

void SetOtherUserParticipating(int32_t user, uint8_t on) {
  if (!IsUserIndex(user) || user == GetActiveUserIndex()) return;
  SetUserParticipating(user, on != 0 ? 1 : 0);
}

bool IsUserSignedIn(int32_t user) {
  if (!IsUserIndex(user)) return false;
  const SigninState& s = g_signin.state;
  const uint32_t b = UserBit(static_cast<uint32_t>(user));
  if ((s.signed_in_mask & b) == 0) return false;
  // A lost mark counts only for a participating user; anyone else needs just the signed-in bit.
  if ((s.participating_mask & b) == 0) return true;
  return (s.lost_mask & b) == 0;
}

bool IsUserLiveEnabled(int32_t user) {
  platform::xam::XUserSigninInfo info;
  // The flags must equal 1 exactly, and a failed query counts as not enabled. The index is passed
  // on without a range check, which IsUserSignedInOnline adds.
  return platform::xam::QueryUserSigninInfo(static_cast<uint32_t>(user), platform::xam::kSigninInfoOnlineIdentity,
                                            &info) == 0 &&
         info.flags == 1;
}

bool IsUserSignedInOnline(int32_t user) { return IsUserIndex(user) && IsUserLiveEnabled(user); }

uint8_t IsUserOnline() {
  const int32_t active = GetActiveUserIndex();
  if (active == kNoUser || !IsUserSignedIn(active)) return 0;
  if ((g_signin.state.live_mask & UserBit(static_cast<uint32_t>(active))) == 0) return 0;
  return GetOnlineState().live_connection;
}

bool GetUserName(int32_t user, char* buffer, int32_t size) {
  if (!IsUserIndex(user) || buffer == nullptr || size <= 0 || !IsUserSignedIn(user)) return false;
  return platform::xam::QueryUserName(static_cast<uint32_t>(user), buffer, static_cast<uint32_t>(size)) == 0;
}

void AutoSelectActiveUser() {
  if (GetActiveUserIndex() != kNoUser) return;
  const SigninState& s = g_signin.state;
  // Both bounds are inclusive. With bounds 1 and 2 and users 1 and 3 signed in, the count of 2
  // passes and the loop picks user 1, the lowest index; a third sign-in would leave nobody
  // selected.
  if (s.signed_in_count < s.auto_select_minimum || s.signed_in_count > g_signin.auto_select_maximum) return;
  for (int32_t u = 0; u < static_cast<int32_t>(kLiveUsers); ++u) {
    if ((s.signed_in_mask & UserBit(static_cast<uint32_t>(u))) != 0) {
      g_signin.active_user = u;
      return;
    }
  }
}

uint32_t IsSystemUiVisible() {
  return (g_signin.state.system_ui_busy != 0 || g_signin.state.sign_in_requested != 0) ? 1 : 0;
}

// --- the sign-in check task ---------------------------------------------------------------------

uint8_t SignInCheckTask::OnStart() { return BeginSignInCheck(*this); }
uint8_t SignInCheckTask::OnUpdate() { return ReadProfileSettings(*this); }
uint8_t SignInCheckTask::OnEnd() { return FreeSignInRequest(*this); }

void ConstructSignInCheckTask() {
  if (g_check_task != nullptr) return;
  g_check_task = ::new (static_cast<void*>(g_check_storage)) SignInCheckTask();
  for (size_t i = 0; i < std::size(kSignInSettingIds); ++i) g_check_task->setting_ids[i] = kSignInSettingIds[i];
}

void DestroySignInCheckTask() {
  if (g_check_task == nullptr) return;
  // The pending read uses the task's own request block, so it has to be cancelled before the task
  // is destroyed.
  ReleaseSettingsRead(*g_check_task);
  g_check_task->~SignInCheckTask();
  g_check_task = nullptr;
}

SignInCheckTask* SignInCheckTaskObject() { return g_check_task; }

void StartSignInCheckTask() {
  // Selection comes before the start because BeginSignInCheck reads the active user to choose its
  // path. It also happens when the task was never built.
  AutoSelectActiveUser();
  if (g_check_task == nullptr) {
    rex::log::Warning(kLive, "the sign-in check was asked for before its task was built");
    return;
  }
  base::StartTask(*g_check_task, kSignInCheckTaskName);
}

bool IsSignInCheckRunning() { return g_check_task != nullptr && base::IsTaskListed(*g_check_task) != 0; }

uint8_t BeginSignInCheck(SignInCheckTask& task) {
  task.check_state = 0;
  task.user = GetActiveUserIndex();
  const int32_t active = task.user;
  if (active != kNoUser) {
    OnlineState& o = GetOnlineState();
    o.option_words[0] = 0;
    o.option_words[1] = 0;
    o.option_words[2] = 0;
    o.option_byte = 1;
    // Forgetting the device means the save task finds none remembered: a save then ends with
    // kSaveErrorNoRememberedDevice until a load or a device choice stores one again. The index is
    // in range because GetActiveUserIndex checked it.
    o.storage_devices[active] = 0;
    o.device_used[active] = 0;
    ReleaseSettingsRead(task);
    return 1;
  }
  // Nobody to confirm: user 0 takes part, as a lost user whose message counts as shown.
  g_signin.active_user = 0;
  SetUserParticipating(0, 1);
  // These bits must follow SetUserParticipating, which clears them. User 0 now participates and is
  // lost, so IsUserSignedIn(0) answers false even if the signed-in bit is set.
  g_signin.state.lost_mask |= 1;
  g_signin.state.told_mask |= 1;
  task.check_state = kSignInCheckDone;
  return 1;
}

uint8_t FreeSignInRequest(SignInCheckTask& task) {
  // Ending early is covered as well, since a settings read still pending is cancelled before its
  // buffer goes.
  ReleaseSettingsRead(task);
  return 1;
}

}  // namespace title::live
