// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/frontend/frontend.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::frontend {
namespace {
constinit core::Task* g_music_screen = nullptr;
}  // namespace

bool StartSessionFlowTask() {
  stubs::RecordCall("StartSessionFlowTask");
  return stubs::ResultOf("StartSessionFlowTask", 1) != 0;
}
ZQR_STUB(StopSessionFlowTask)
ZQR_STUB(ResetHubFields)
void SetHubByte(uint8_t value) { stubs::RecordCall(fmt::format("SetHubByte {}", value)); }
uint8_t IsSettingsMusicFlagSet(int32_t which) {
  stubs::RecordCall(fmt::format("IsSettingsMusicFlagSet {}", which));
  return static_cast<uint8_t>(stubs::ResultOf("IsSettingsMusicFlagSet", 0));
}
core::Task* MusicScreenTask() { return g_music_screen; }
void SetMusicScreenWord(uint32_t word) { stubs::RecordCall(fmt::format("SetMusicScreenWord {}", word)); }
void SetMusicScreenTaskForTest(core::Task* task) { g_music_screen = task; }
// Queries: not recorded, answered from the scripted results.
uint32_t IsTopMenuItem6Decided() { return stubs::ResultOf("IsTopMenuItem6Decided", 0); }
uint32_t IsTopMenuItem7Decided() { return stubs::ResultOf("IsTopMenuItem7Decided", 0); }
}  // namespace title::frontend
