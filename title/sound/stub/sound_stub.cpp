// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/sound/sound.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::sound {
ZQR_STUB(InitSound)
ZQR_STUB(ShutdownSound)
ZQR_STUB(UpdateSound)
void RequestSoundData(const char* name) { stubs::RecordCall(fmt::format("RequestSoundData {}", name ? name : "")); }
uint32_t PollSoundDataLoad(const char* name) {
  stubs::RecordCall(fmt::format("PollSoundDataLoad {}", name ? name : ""));
  return stubs::ResultOf("PollSoundDataLoad", 0);
}
uint32_t ReleaseSoundData(const char* name) {
  stubs::RecordCall(fmt::format("ReleaseSoundData {}", name ? name : ""));
  return 1;
}
uint32_t PlayMusicCue(const char* name) {
  stubs::RecordCall(fmt::format("PlayMusicCue {}", name ? name : ""));
  return 1;
}
void PlayCueNoFlags(int32_t category, const char* cue) {
  stubs::RecordCall(fmt::format("PlayCueNoFlags {} {}", category, cue ? cue : ""));
}
void PlayCueCategoryOne(const char* cue) { stubs::RecordCall(fmt::format("PlayCueCategoryOne {}", cue ? cue : "")); }
ZQR_STUB(PlayMusicCueA)
ZQR_STUB(StopMenuMusic)
ZQR_STUB(StopMenuMusicAndReset)
}  // namespace title::sound
