// The sign-in check's update step: the active user confirmed (with the sign-in dialog when
// needed), five profile settings read into the online state, a running save or load waited out;
// and the award marks of signed-in users for the award task.
#include "platform/xam/xam.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_log.h"

namespace title::live {
namespace {

namespace xam = platform::xam;

constexpr int32_t kStateCheck = 0;
constexpr int32_t kStateRequestSignIn = 5;
constexpr int32_t kStateWaitSignIn = 6;
constexpr int32_t kStateStartRead = 7;
constexpr int32_t kStateWaitRead = 8;
constexpr int32_t kStateAfterRead = 9;
constexpr int32_t kStateWaitSave = 10;
constexpr int32_t kLastRunningState = 10;
constexpr uint32_t kSettingsHeaderSize = 8;  // count, then the settings' address
constexpr uint32_t kSettingSize = 40;        // id at 16, data type at 24, value at 32
constexpr uint8_t kSettingTypeInt32 = 1;

uint8_t GoTo(SignInCheckTask& task, int32_t state) {
  task.check_state = state;
  return 0;
}

void FreeSettingsBuffer(SignInCheckTask& task) {
  if (task.settings_buffer == 0) return;
  memory::HeapFree(7, task.settings_buffer);
  task.settings_buffer = 0;
  task.settings_size = 0;
}

// The user takes part but counts as a lost user whose sign-out was already told.
void GiveUp(int32_t user) {
  SetUserParticipating(user, 1);
  SigninState& s = GetSigninState();
  if (static_cast<uint32_t>(user) >= kLiveUsers) return;
  const uint32_t bit = uint32_t{1} << static_cast<uint32_t>(user);
  if ((s.participating_mask & bit) == 0) return;
  s.lost_mask |= bit;
  s.told_mask |= bit;
}

uint32_t Choice012(int32_t value) { return value == 1 ? 1u : value == 2 ? 2u : 0u; }

void ApplySetting(uint32_t id, int32_t value) {
  OnlineState& o = GetOnlineState();
  switch (id) {
    case 0x10040015: o.option_words[0] = Choice012(value); break;
    case 0x10040027: o.option_words[1] = Choice012(value); break;
    case 0x10040026: o.option_words[2] = value == 1 ? 1u : 0u; break;
    case 0x10040003: o.option_byte = value == 3 ? 1 : 0; break;
    default: break;  // 0x10040005 is read and not used; other ids are not ours
  }
}

// The settings of a completed read. The block is the platform's answer: the settings' address
// must lie in the block, and no more settings are read than the block holds behind it.
void ApplySettings(const SignInCheckTask& task) {
  const rex::ByteView block(memory::HostPointer(task.settings_buffer), task.settings_size);
  if (!block.Has(0, kSettingsHeaderSize)) return;
  const uint32_t count = block.Be32(0);
  const uint32_t array = block.Be32(4);
  const uint64_t start = uint64_t{array} - task.settings_buffer;
  if (array < task.settings_buffer || start < kSettingsHeaderSize || start > task.settings_size) {
    rex::log::Warning(kLive, "the profile settings read put its settings at {:#x}, outside its block", array);
    return;
  }
  const uint32_t fits = static_cast<uint32_t>((task.settings_size - start) / kSettingSize);
  if (count > fits) {
    rex::log::Warning(kLive, "the profile settings read reported {} settings; its block holds {}", count, fits);
  }
  const uint32_t n = count < fits ? count : fits;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(start) + size_t{i} * kSettingSize;
    if (block.U8(at + 24) != kSettingTypeInt32) continue;
    ApplySetting(block.Be32(at + 16), static_cast<int32_t>(block.Be32(at + 32)));
  }
}

uint8_t StartRead(SignInCheckTask& task) {
  uint32_t size = 0;
  const uint32_t user = static_cast<uint32_t>(task.user);
  const uint32_t count = static_cast<uint32_t>(std::size(task.setting_ids));
  if (xam::ReadProfileSettingsRequest(0, user, count, task.setting_ids, &size, nullptr, nullptr) !=
      xam::kErrorInsufficientBuffer) {
    return GoTo(task, kSignInCheckDone);
  }
  FreeSettingsBuffer(task);
  task.settings_buffer = size != 0 ? memory::HeapAllocate(7, size, memory::DefaultHeapTag(), 0) : 0;
  if (task.settings_buffer == 0) {
    rex::log::Warning(kLive, "no buffer of {} bytes for the profile settings", size);
    return GoTo(task, kSignInCheckDone);
  }
  task.settings_size = size;
  task.settings_async = xam::XOverlapped{};
  const uint32_t r = xam::ReadProfileSettingsRequest(0, user, count, task.setting_ids, &size,
                                                     memory::HostPointer(task.settings_buffer), &task.settings_async);
  return GoTo(task, r == xam::kErrorIoPending || r == xam::kErrorSuccess ? kStateWaitRead : kSignInCheckDone);
}

}  // namespace

uint8_t ReadProfileSettings(SignInCheckTask& task) {
  switch (task.check_state) {
    case kStateCheck:
      if (!IsActiveUserSignedIn()) return GoTo(task, kStateRequestSignIn);
      SetUserParticipating(task.user, 1);
      return GoTo(task, kStateStartRead);
    case kStateRequestSignIn:
      GetSigninState().sign_in_requested = 1;
      task.check_state = kStateWaitSignIn;
      [[fallthrough]];
    case kStateWaitSignIn:
      if (GetSigninState().system_ui_busy != 0 || GetSigninState().sign_in_requested != 0) return 0;
      AutoSelectActiveUser();
      if (IsActiveUserSignedIn()) {
        SetUserParticipating(task.user, 1);
        return GoTo(task, kStateStartRead);
      }
      GiveUp(task.user);
      return GoTo(task, kSignInCheckDone);
    case kStateStartRead:
      return StartRead(task);
    case kStateWaitRead:
      if (task.settings_async.status == xam::kErrorIoPending) return 0;
      if (xam::GetAsyncExtendedError(&task.settings_async) >= 0) ApplySettings(task);
      return GoTo(task, kStateAfterRead);
    case kStateAfterRead:
      return GoTo(task, kStateWaitSave);
    case kStateWaitSave:
      if (IsSaveDataTaskIdle() == 0) return 0;
      return GoTo(task, kSignInCheckDone);
    default:
      break;
  }
  // Above 10 the task ends; the state numbers in between are never entered and wait.
  return static_cast<uint32_t>(task.check_state) > kLastRunningState ? 1 : 0;
}

void MarkUserAward(int32_t user, uint32_t id) {
  if (!IsUserSignedIn(user)) return;
  if (id >= kAwardIdsPerUser) {
    rex::log::Debug(kLive, "award {} of user {} is beyond the user's award words; not marked", id, user);
    return;
  }
  ProfileSyncRequest& r = GetProfileSyncRequest();
  r.award_words[kAwardWordsPerUser * static_cast<uint32_t>(user) + id / 32] |= uint32_t{1} << (id % 32);
  r.pending = 1;
}

}  // namespace title::live
