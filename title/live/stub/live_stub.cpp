// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.
#include <string>

#include <fmt/format.h>

#include "title/live/live.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::live {
// Records the call, then starts what of the Live layer is built as the start-up will start it:
// the online state's initial values and the sign-in listener (auto-select bounds 1 and 1, not
// online-only, one sign-in pane).
void InitLiveServices() {
  stubs::RecordCall("InitLiveServices");
  InitOnlineState(GetOnlineState());
  InitSigninNotifications(1, 1, 0, 1);
}
// Records the call, then runs the sign-in listener as the notification pump will, so that the
// system UI's notifications reach the sign-in state.
void ProcessSystemNotifications() {
  stubs::RecordCall("ProcessSystemNotifications");
  LastSigninNotificationResult() = HandleSigninNotifications();
  if (LastSigninNotificationResult() == kSigninResultSigninChanged) UpdatePresenceContexts(-1);
}

// What the game flow calls. The polls and queries (asked every frame) are not recorded.
bool HasPendingInviteFor(int32_t) { return stubs::ResultOf("HasPendingInviteFor", 0) != 0; }
int32_t PeekPendingInviteUser() { return static_cast<int32_t>(stubs::ResultOf("PeekPendingInviteUser", 0xFFFFFFFF)); }

// What the session core of matchmaking asks every frame: not recorded.
uint32_t GetSignedInUserMask() { return stubs::ResultOf("GetSignedInUserMask", 0); }
uint8_t TakePendingInvite(uint8_t* destination) {
  stubs::RecordCall("TakePendingInvite");
  return destination != nullptr ? static_cast<uint8_t>(stubs::ResultOf("TakePendingInvite", 0)) : 0;
}
// The late-bound system module is not there: 120, and nothing is shown.
uint32_t CallBoundSystemExportB(uint32_t user, platform::xam::XOverlapped*) {
  stubs::RecordCall(fmt::format("CallBoundSystemExportB {}", user));
  return stubs::ResultOf("CallBoundSystemExportB", 120);
}

}  // namespace title::live
