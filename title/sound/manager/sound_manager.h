// The sound manager's records and the operations only the manager (and its tests) use. The
// public operations are in title/sound/sound.h.
//
// All state is one record, SoundState, built in static storage by ConstructSoundState (a row
// of the title's initialiser table) and torn down by DestroySoundState at exit. Before it is
// built, and after it is torn down, every operation does nothing and answers as refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/audio/audio_kit.h"
#include "rex/base/log.h"
#include "title/files/files.h"
#include "title/sound/sound.h"
#include "title/sound/sound_constants.h"

namespace title::sound {

inline constexpr rex::log::LogCategory kSoundLog{"sound", "The sound manager: set-up, sound data, cues, fades"};

inline constexpr size_t kChannelCount = 32;
inline constexpr size_t kPendingCueCount = 32;
// The category of a free request or channel.
inline constexpr int32_t kFreeCategory = 5;
// The file layer's open flags for the sound files.
inline constexpr int32_t kSoundFileFlags = 7;

// One request to play one cue: a pending entry, or the request a channel was started from.
struct CueRequest {
  uint32_t requestNumber = 0;  // order of queuing; 0 in a free request
  int32_t category = kFreeCategory;
  std::string cueName;  // empty: the request is free
  float gain = 0.0f;    // 1.0 when queued, then changed only by music fades
  float categoryVolume = 0.0f;
  float fadeTarget = 0.0f;
  int32_t fadeFramesLeft = 0;  // 0: no fade running
  float fadeValue = 0.0f;
  float fadeStep = 0.0f;
  uint32_t sendRoute = 0;  // the send 0..2 at full level; others give all three silent
};

// A channel owns one kit player from set-up to shutdown. Free while its cue name is empty;
// sounding while its last read status is neither 0 nor 3.
struct SoundChannel {
  platform::audio::KitHandle player = 0;
  int32_t status = 0;
  CueRequest cue;
};

// The one sound-data file: in use while its name is not empty. The file request keeps the
// file's bytes, which the cue sheet uses, until release.
struct SoundDataSlot {
  std::string name;
  platform::audio::KitHandle cueSheet = 0;
  uint8_t loaded = 0;  // the load finished, with or without a cue sheet
  files::FileRequest file;
};

struct SoundState {
  uint8_t ready = 0;
  platform::audio::AudioEngine* engine = nullptr;
  files::FileRequest configFile;
  int32_t streamPool = platform::audio::kNoStreamPool;
  platform::audio::KitHandle voicePool1 = 0;
  platform::audio::KitHandle voicePool2 = 0;
  platform::audio::KitHandle voicePool3 = 0;
  SoundDataSlot soundData;
  std::array<SoundChannel, kChannelCount> channels;
  std::array<CueRequest, kPendingCueCount> pendingCues;
  uint32_t nextRequestNumber = 0;
  std::array<uint8_t, kCategoryCount> categoryEnabled{};
  std::array<float, kCategoryCount> categoryVolumes{};
};

// The state, or null while it is not built.
SoundState* GetSoundState();

// --- set-up ---

// The kit's error function: each distinct text is logged once, as a warning.
void LogKitError(uint32_t word, std::string_view message);
// The records set-up hands the kit (floats as their bits).
platform::audio::KitConfigRecord BuildKitConfigRecord(const SoundTitleValues& values);
platform::audio::VoicePoolRecord BuildVoicePoolRecord(uint32_t voices, uint32_t flag);
inline constexpr platform::audio::PlayerRecord kPlayerRecord = {0, 1, 128, 1};

// --- sound data and starting a request ---

SoundDataSlot* FindSoundDataSlot(const char* name);
SoundDataSlot* FindFreeSoundDataSlot();
uint32_t OpenSoundData(SoundDataSlot* slot, const char* name);
// 1 while the slot's file is still being read, else 0 (the load is then finished).
uint32_t FinishSoundDataLoad(SoundDataSlot* slot);
// The data root the stream path and file cues start with: the last root the storage layer
// lists ("" when it lists none).
std::string DataRootPath();
// The stream-data path of a sound-data name: root, separator, the name up to the last
// occurrence of the extension's first three characters, the suffix. Empty when the name
// holds no such occurrence.
std::string StreamDataPath(const std::string& name);
uint32_t StartRequestOnChannel(SoundChannel* channel, const CueRequest* request);
bool IsSoundEntryEmpty(const CueRequest* request);

// --- channels ---

SoundChannel* FindPlayingChannel(int32_t category, const char* cue);
uint32_t StopChannelPlayer(SoundChannel* channel, uint8_t immediate);
void ResetChannel(SoundChannel* channel);
void ResetCueEntry(CueRequest* request);
bool IsChannelPlaying(const SoundChannel* channel);
SoundChannel* ChooseChannelForCue(const CueRequest* request);

// --- the frame ---

uint32_t ReleaseEndedChannel(SoundChannel* channel);
uint32_t UpdateChannelPlayers(SoundChannel* channel);

// --- sound commands ---

// The first entry whose code is not below *code (unsigned); `end` when none.
const SoundCommandEntry* LookupMusicTrack(const SoundCommandEntry* first, const SoundCommandEntry* end,
                                          const uint32_t* code);

}  // namespace title::sound
