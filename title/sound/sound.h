// Public header of the sound manager: what the rest of the title calls. The manager plays the
// cues of one sound-data file on 32 channels through the audio kit; cue requests are queued by
// category (0..4, 4 = music) and started by the next UpdateSound.
//
// Results: operations that answer a word give 1 when done and 0 when refused (set-up not
// complete, name missing, nothing found), unless said otherwise. Everything runs on the
// title's main thread.
#pragma once

#include "title/base/tasks.h"
#include <cstdint>
#include <string>
#include <vector>

namespace platform::audio {
class AudioEngine;
}

namespace title::core {
}

namespace title::sound {

// --- the sound manager's state, set-up and shutdown ---

// The initialiser row of the manager's state and its exit function.
void ConstructSoundState();
void DestroySoundState();
// Starts the engine and the kit with its configuration, pools and 32 players. Success shows
// only in the ready flag: until it is set the whole manager is silent.
void InitSound();
// Stops and releases everything InitSound made (also after a failed set-up).
void ShutdownSound();
// The engine the kit renders through; null until set-up has made it.
platform::audio::AudioEngine* GetAudioEngine();

// --- sound data ---

// The name of the title's sound data (its values file; empty until they are set), which the
// boot requests and the game stop releases.
const char* SoundDataName();
// 1 when the named load was started.
uint32_t RequestSoundData(const char* name);
// Non-zero while the named load is in progress; 0 when done, and when nothing applies.
uint32_t PollSoundDataLoad(const char* name);
uint32_t ReleaseSoundData(const char* name);

// --- cues and channels ---

// Queues a cue on a category with one of the player's sends 0..2 at full level; the request's
// number, or 0 when refused.
uint32_t PlayCueOnCategory(int32_t category, const char* cue, uint32_t send_route);
uint32_t PlayCueCategoryOne(const char* cue);
uint32_t PlayCueNoFlags(int32_t category, const char* cue);
// Queues the music cue unless it already plays audibly; a faded one starts again. Always 1.
uint32_t PlayMusicCue(const char* name);
// Stops the cue (the lowest channel of the category holding it) with release and discards
// its pending requests; 0 only when the manager is not ready.
uint32_t StopCueByName(int32_t category, const char* cue);
// Stops and frees every channel of the category and discards its pending requests.
void StopCategory(int32_t category);
uint32_t StopMusic();
// Categories 1, 2 and 3.
void StopEffectCategories();
void StopAllExceptCategoryZero();
// The machine restart: everything but category 0 stops, the music too.
void StopSoundChannels();
// Pause non-zero pauses the sounding channels of the category, 0 resumes them.
void PauseCategoryChannels(int32_t category, uint8_t pause);
void PauseMusicChannels(uint8_t pause);

// --- the frame, fades and volumes ---

// The last stage of every frame (also while paused).
void UpdateSound();
// Fades every sounding music channel to the target over the frames (at least one). Always 1.
uint32_t StartMusicFade(float target, int32_t frames);
// The category's volume (clamped to 0..1), applied to its sounding channels at once.
void ApplyChannelParameters(int32_t category, float volume);

// --- sound commands and menu music ---

// Translates one sound command word of the arcade program (or of a menu track).
void PlayMenuMusic(uint32_t code);
void PlayMusicCueA();
void PlayMusicCueB();
// Plays the current menu track slot again.
void ResumeMenuMusic();
// Steps the menu track slot by the pads' buttons 0x10 (back) and 0x20 (forward).
void UpdateMenuMusic();
void StopMenuMusic();
// Stops the music and returns the menu track slot to 0.
void StopMenuMusicAndReset();
// The menu track slot the pads step through (0 at start). A slot outside 0..18 is brought back
// into range when it is next played or stepped.
int32_t& MenuTrackSlot();
// Starts the music screen's task with the main menu's word; the task, or null.
base::Task* StartMusicTask(uint32_t word);

// --- what the sound manager asks of the areas above it ---

// The menu music's settings flag and pads, and the music screen's task. The front end installs
// the table when it builds the music screen (its row of the initialiser table). Until one is
// installed, or after a null, the services answer "nothing": no settings screen holds the music,
// no side presses a button, no music screen task.
struct SoundUpperServices {
  // The music flag byte of a settings screen (which: 0 the main menu's, else the stand-alone).
  uint8_t (*isSettingsMusicFlagSet)(int32_t which) = nullptr;
  // The first active side newly pressing a button of the mask, or -1.
  int32_t (*findSidePressingButtons)(uint32_t mask, uint8_t use_repeat) = nullptr;
  base::Task* (*musicScreenTask)() = nullptr;
  void (*setMusicScreenWord)(uint32_t word) = nullptr;
};
// The caller keeps the table alive.
void SetSoundUpperServices(const SoundUpperServices* services);
// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);
// Fills the sound area's slots of the tables below it (the Live layer's); the title's start calls
// it once, before the global objects are built.
void InstallSoundUpperCalls();

}  // namespace title::sound
