// Public header of the sound manager: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/sound/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>

namespace title::sound {

void InitSound();
void ShutdownSound();
void UpdateSound();
void RequestSoundData(const char* name);
// Non-zero while loading, 0 when done.
uint32_t PollSoundDataLoad(const char* name);
uint32_t ReleaseSoundData(const char* name);
uint32_t PlayMusicCue(const char* name);
// Starts the named cue on a free channel of the category, with no flags.
void PlayCueNoFlags(int32_t category, const char* cue);
// PlayCueNoFlags on category 1.
void PlayCueCategoryOne(const char* cue);

// The menu music: the start cue, a stop of the music category, and a stop that also clears the
// menu-music state.
void PlayMusicCueA();
void StopMenuMusic();
void StopMenuMusicAndReset();

}  // namespace title::sound
