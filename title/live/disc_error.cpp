// The disc-error thread: the file layer starts it once per run when the disc cannot be read; it
// shows the platform's disc error for the active user and the platform ends the run.
#include "platform/xam/threads.h"
#include "platform/xam/xam.h"
#include "title/live/live.h"
#include "title/live/live_log.h"

namespace title::live {

void StartDirtyDiscErrorThread() {
  if (platform::xam::CreateThreadHandle(nullptr, 0, ShowDirtyDiscError, 0, 0, nullptr) != 0) return;
  // No thread to show it from: the error is shown from here, so that the run still ends.
  rex::log::Error(kLive, "the disc-error thread did not start; the error is shown on the title's thread");
  ShowDirtyDiscError(0);
}

uint32_t ShowDirtyDiscError(uint32_t) {
  // The one title value this thread reads; the title's thread may write it meanwhile (the word
  // is atomic).
  const int32_t active = GetSigninGlobals().active_user.load();
  const uint32_t user = static_cast<uint32_t>(active) < kLiveUsers ? static_cast<uint32_t>(active) : 255;
  platform::xam::ShowDiscErrorAndExit(user);
  return 0;
}

}  // namespace title::live
