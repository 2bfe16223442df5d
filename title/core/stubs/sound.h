// Stand-in for the sound manager (subsystem 14): the services the core calls. Recording
// stub; title/sound's public header replaces it.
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

}  // namespace title::sound
