// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.
#include <atomic>
#include <string>

#include <fmt/format.h>

#include "title/live/live.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::live {
ZQR_STUB(InitLiveServices)
ZQR_STUB(SetOnlineInitialised)
ZQR_STUB(ExitToDashboard)
uint32_t GetOnlineStatusWord() { return stubs::ResultOf("GetOnlineStatusWord", 13); }
uint32_t GetOnlineModeWord() { return stubs::ResultOf("GetOnlineModeWord", 0); }
ZQR_STUB(ProcessSystemNotifications)
ZQR_STUB(PumpUserAndSoundtrack)
ZQR_STUB(InitStorageState)
ZQR_STUB(ShutdownStorageState)
ZQR_STUB(ApplyMusicVolume)
// Not recorded: the render layer's frame callbacks ask at every present.
int64_t ReadMicrosecondClock() { return static_cast<int64_t>(stubs::ResultOf("ReadMicrosecondClock", 0)); }

namespace {
std::atomic<uint32_t> g_system_ui{0};
std::atomic<uint32_t> g_sign_in_request{0};
}  // namespace

// Not recorded: the pad reader asks every frame.
uint32_t IsSystemUiVisible() { return (g_system_ui.load() != 0 || g_sign_in_request.load() != 0) ? 1 : 0; }

void SetSystemUiWords(uint32_t system_ui, uint32_t sign_in_request) {
  g_system_ui.store(system_ui);
  g_sign_in_request.store(sign_in_request);
}

// Queries are not recorded (the menus ask every frame); they answer from the scripted results.
int32_t GetActiveUserIndex() { return static_cast<int32_t>(stubs::ResultOf("GetActiveUserIndex", 0xFFFFFFFF)); }
uint32_t IsButtonSwapEnabled() { return stubs::ResultOf("IsButtonSwapEnabled", 0); }
void SetActiveUserOnline(int32_t user, uint8_t value) {
  stubs::RecordCall(fmt::format("SetActiveUserOnline {} {}", user, value));
}

// What the game flow calls. The polls and queries (asked every frame) are not recorded.
void ClaimActiveUser(int32_t user) { stubs::RecordCall(fmt::format("ClaimActiveUser {}", user)); }
ZQR_STUB(StartSignInCheckTask)
bool IsSignInCheckRunning() { return stubs::ResultOf("IsSignInCheckRunning", 0) != 0; }
bool IsUserSignedIn(int32_t) { return stubs::ResultOf("IsUserSignedIn", 0) != 0; }
void UpdatePresenceContexts(int32_t user) { stubs::RecordCall(fmt::format("UpdatePresenceContexts {}", user)); }
ZQR_STUB(ResetStorageSlots)
bool HasPendingInviteFor(int32_t) { return stubs::ResultOf("HasPendingInviteFor", 0) != 0; }
int32_t PeekPendingInviteUser() { return static_cast<int32_t>(stubs::ResultOf("PeekPendingInviteUser", 0xFFFFFFFF)); }
bool TakeStorageEventA() { return stubs::ResultOf("TakeStorageEventA", 0) != 0; }
bool TakeStorageEventB() { return stubs::ResultOf("TakeStorageEventB", 0) != 0; }
uint8_t IsSaveDataTaskIdle() { return static_cast<uint8_t>(stubs::ResultOf("IsSaveDataTaskIdle", 1)); }
bool IsStorageAvailable(int32_t) { return stubs::ResultOf("IsStorageAvailable", 0) != 0; }
void RequestSlotLoad(uint8_t offer_new, uint8_t auto_mode, int32_t user) {
  stubs::RecordCall(fmt::format("RequestSlotLoad {} {} {}", offer_new, auto_mode, user));
}
// Records the block's bytes in hex, as they would be uploaded.
bool StartProfileBlockWrite(const uint8_t* source, uint32_t length, uint32_t tag) {
  std::string bytes;
  for (uint32_t i = 0; source && i < length; ++i) bytes += fmt::format("{:02x}", source[i]);
  stubs::RecordCall(fmt::format("StartProfileBlockWrite {} {} {:#x}", bytes, length, tag));
  return stubs::ResultOf("StartProfileBlockWrite", 1) != 0;
}

// What the session core of matchmaking asks every frame: not recorded.
uint8_t IsUserOnline() { return static_cast<uint8_t>(stubs::ResultOf("IsUserOnline", 0)); }
uint8_t IsSystemLinkMode() { return static_cast<uint8_t>(stubs::ResultOf("IsSystemLinkMode", 0)); }
uint32_t TestProfileUserOnlineBit() { return stubs::ResultOf("TestProfileUserOnlineBit", 0); }
uint32_t GetSessionFlags() { return stubs::ResultOf("GetSessionFlags", 0); }
uint32_t GetSignedInUserMask() { return stubs::ResultOf("GetSignedInUserMask", 0); }
uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) {
  return stubs::ResultOf(fmt::format("UserHasPrivilege {} {}", user, privilege), 1);
}

}  // namespace title::live
