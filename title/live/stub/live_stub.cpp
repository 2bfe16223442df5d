// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.
#include <atomic>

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

}  // namespace title::live
