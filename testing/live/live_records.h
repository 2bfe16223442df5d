// The Live layer's records back to their load values, for fixtures that run one title after
// another in a process. Each reaches the records through the accessors the layer itself uses.
#pragma once

#include "title/live/live.h"
#include "title/live/storage/storage.h"

namespace test::live {

// The sign-in block, the online state, the profile sync request, the last notification result
// and the message box's fields back to their load values (the task objects stay).
inline void ResetLiveState() {
  title::live::GetSigninGlobals() = title::live::SigninGlobals{};
  title::live::GetOnlineState() = title::live::OnlineState{};
  title::live::GetProfileSyncRequest() = title::live::ProfileSyncRequest{};
  title::live::LastSigninNotificationResult() = 0;
  title::live::ReleaseSocketStartupRecord();
  if (title::live::MessageBoxTask* box = title::live::MessageBoxTaskObject()) {
    title::live::FreeMessageBoxRequest(*box);
    box->result = platform::xam::XMessageBoxResult{};
    box->overlapped = platform::xam::XOverlapped{};
  }
}

// Slot 0 holds no backup page.
inline void ForgetBackupPage() { title::live::GetStorageState().slots[0].SetBackupValid(0); }

}  // namespace test::live
