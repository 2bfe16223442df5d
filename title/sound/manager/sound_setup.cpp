// The sound manager's state, its set-up over the audio kit and its shutdown.
#include <bit>
#include <new>
#include <set>

#include "title/render/render.h"
#include "title/sound/manager/sound_manager.h"

namespace title::sound {

namespace audio = platform::audio;

namespace {

// Raw zeroed bytes rather than a SoundState object, so no constructor runs at program start and no
// heap is used. The record lives only between ConstructSoundState and DestroySoundState, and a
// null g_state is the sole mark that it is not built.
alignas(SoundState) constinit unsigned char g_storage[sizeof(SoundState)] = {};
constinit SoundState* g_state = nullptr;
constinit const SoundTitleValues* g_values = nullptr;

// Distinct kit error texts logged so far (a bound keeps a chatty kit from growing it).
constexpr size_t kLoggedKitErrorLimit = 256;
// The transparent std::less<> lets LogKitError look up a string_view without first building a
// std::string.
std::set<std::string, std::less<>>& LoggedKitErrors() {
  static std::set<std::string, std::less<>> texts;
  return texts;
}

uint32_t FloatWord(float value) { return std::bit_cast<uint32_t>(value); }

// Ends a set-up step that failed: the manager stays silent until shutdown releases what exists.
void SetupFailed(std::string_view step) {
  // This only logs. The caller must return by itself, leaving ready at 0 and the handles made so
  // far in the state, where ShutdownSound finds them.
  rex::log::Error(kSoundLog, "sound set-up stopped: {}; the game runs without sound", step);
}

}  // namespace

SoundState* GetSoundState() { return g_state; }

const SoundTitleValues& CurrentSoundValues() { return g_values ? *g_values : kNeutralSoundValues; }

const char* SoundDataName() { return CurrentSoundValues().sound_data; }

// Only the pointer is kept, so the values must outlive their use here. Null selects
// kNeutralSoundValues, and the returned pointer lets a caller put the earlier values back.
const SoundTitleValues* SetSoundValues(const SoundTitleValues* values) {
  const SoundTitleValues* previous = g_values;
  g_values = values;
  return previous;
}

void LogKitError(uint32_t /*word*/, std::string_view message) {
  auto& texts = LoggedKitErrors();
  if (texts.contains(message)) return;
  // Once 256 texts are stored, a new text goes to the debug level and is not remembered, so it is
  // logged again at each repeat. The stored ones stay suppressed.
  if (texts.size() >= kLoggedKitErrorLimit) {
    rex::log::Debug(kSoundLog, "audio kit: {}", message);
    return;
  }
  texts.emplace(message);
  rex::log::Warning(kSoundLog, "audio kit: {}", message);
}

// The record holds integers, so floats go in as bit patterns: 1.0f becomes 0x3F800000, not 1. The
// same kit_float_a fills three fields, kit_float_b one.
audio::KitConfigRecord BuildKitConfigRecord(const SoundTitleValues& v) {
  const uint32_t a = FloatWord(v.kit_float_a);
  const uint32_t b = FloatWord(v.kit_float_b);
  return {0, a, 1, 32, 16, 16, 16, 32, 32, 8, b, 0, 0, 0, 0, a, 6, 48000, 1, a, 1, 16, 2, 48000, 6, 48000, 0};
}

audio::VoicePoolRecord BuildVoicePoolRecord(uint32_t voices, uint32_t flag) {
  return {0, voices, 2, 48000, flag, 0, 0};
}

void ConstructSoundState() {
  if (g_state) return;
  g_state = ::new (static_cast<void*>(g_storage)) SoundState();
  files::InitFileRequest(&g_state->configFile);
  files::InitFileRequest(&g_state->soundData.file);
}

// This makes no kit calls. ShutdownSound must run first, because afterwards it finds no state and
// returns without releasing players, pools or engine.
void DestroySoundState() {
  SoundState* s = g_state;
  if (!s) return;
  for (size_t i = kPendingCueCount; i-- > 0;) std::string().swap(s->pendingCues[i].cueName);
  for (size_t i = kChannelCount; i-- > 0;) std::string().swap(s->channels[i].cue.cueName);
  files::DestroyFileRequest(&s->soundData.file);
  std::string().swap(s->soundData.name);
  files::DestroyFileRequest(&s->configFile);
  // Cleared before the destructor runs, so GetSoundState no longer hands out the record while it
  // is being taken apart; s still holds the address.
  g_state = nullptr;
  s->~SoundState();
}

audio::AudioEngine* GetAudioEngine() { return g_state ? g_state->engine : nullptr; }

void InitSound() {
  SoundState* s = g_state;
  if (!s) {
    rex::log::Error(kSoundLog, "sound set-up before the sound manager's state was built");
    return;
  }
  const SoundTitleValues& v = CurrentSoundValues();
  // Stays 0 until the last step, so each early return below leaves the manager refusing work.
  s->ready = 0;
  LoggedKitErrors().clear();
  audio::SetKitErrorCallback(LogKitError, 0);
  audio::SetKitAllocFunction(render::AudioKitAlloc, 0);
  audio::SetKitFreeFunction(render::AudioKitFree, 0);

  // A negative status is a failure, and it is printed as its 32-bit pattern: -1 reads 0xffffffff.
  const int32_t status = audio::CreateAudioEngine(&s->engine, 0, 0x30);
  if (status < 0) {
    SetupFailed(fmt::format("the audio engine could not be made (status {:#010x})", static_cast<uint32_t>(status)));
    return;
  }
  audio::SetKitAudioEngine(s->engine);
  const audio::KitConfigRecord config = BuildKitConfigRecord(v);
  audio::InitializeAudioKit(&config, 0, 0);

  // The configuration file is read now and kept for the whole run.
  files::OpenFileByName(&s->configFile, v.config_file, kSoundFileFlags);
  files::LoadFileNow(&s->configFile);
  const uint32_t size = files::GetFileSize(&s->configFile);
  const uint8_t* data = files::GetFileData(&s->configFile);
  // An empty file counts as unreadable even when it has a buffer. Clearing data makes the
  // registration below pass null with size 0, and set-up goes on.
  if (!data || size == 0) {
    rex::log::Warning(kSoundLog, "the sound configuration \"{}\" could not be read; the kit starts without it",
                      v.config_file ? v.config_file : "");
    data = nullptr;
  }
  audio::RegisterKitGlobalSettings(data, data ? size : 0, 0, 0);
  audio::AttachMixerSetting(v.mixer_setting, 0, 0);

  const uint32_t work = audio::CalculateKitWorkSize(2, 48000);
  const audio::StreamPoolRecord stream_pool = {0, 1, work * 8u};
  s->streamPool = audio::CreateKitStreamPool(&stream_pool, 0, 0);
  // The stream pool signals failure with kNoStreamPool, whereas the voice pools use 0; the two
  // tests are not interchangeable.
  if (s->streamPool == audio::kNoStreamPool) {
    SetupFailed("the stream pool could not be made");
    return;
  }
  const audio::VoicePoolRecord pool1 = BuildVoicePoolRecord(32, 0);
  s->voicePool1 = audio::CreateVoicePoolA(&pool1, 0, 0);
  if (s->voicePool1 == 0) {
    SetupFailed("the first voice pool could not be made");
    return;
  }
  const audio::VoicePoolRecord pool2 = BuildVoicePoolRecord(1, 1);
  s->voicePool2 = audio::CreateVoicePoolA(&pool2, 0, 0);
  if (s->voicePool2 == 0) {
    SetupFailed("the second voice pool could not be made");
    return;
  }
  // Reuses the second pool's record, {0, 1, 2, 48000, 1, 0, 0}, through the other create function.
  s->voicePool3 = audio::CreateVoicePoolB(&pool2, 0, 0);
  if (s->voicePool3 == 0) {
    SetupFailed("the third voice pool could not be made");
    return;
  }
  for (SoundChannel& c : s->channels) c.player = audio::CreatePlayer(&kPlayerRecord, 0, 0);
  for (CueRequest& r : s->pendingCues) ResetCueEntry(&r);
  // Numbering starts at 1 because 0 belongs to a free request.
  s->nextRequestNumber = 1;
  s->categoryVolumes.fill(1.0f);
  s->categoryEnabled.fill(1);
  s->ready = 1;
  rex::log::Info(kSoundLog, "sound manager ready: {} channels", kChannelCount);
}

// Works after a complete or a broken-off set-up: players, cue sheet, pools and engine are released
// only if their handle is set, and each handle is then cleared. The mixer, settings, file and
// finalize calls run regardless.
void ShutdownSound() {
  SoundState* s = g_state;
  if (!s) return;
  // Nothing queues, stops or updates from here on.
  s->ready = 0;
  for (SoundChannel& c : s->channels) {
    if (c.player == 0) continue;
    if (!c.cue.cueName.empty()) audio::StopPlayer(c.player);
    // Must precede DestroyPlayer, since the reset still makes calls on this player.
    ResetChannel(&c);
    audio::DestroyPlayer(c.player);
    c.player = 0;
  }
  SoundDataSlot& slot = s->soundData;
  // The cue sheet uses the bytes held by slot.file, so it is released before that file is closed.
  if (slot.cueSheet != 0) audio::ReleaseCueSheet(slot.cueSheet);
  slot.cueSheet = 0;
  slot.name.clear();
  slot.loaded = 0;
  files::CloseFile(&slot.file, 1);
  for (audio::KitHandle* pool : {&s->voicePool1, &s->voicePool2, &s->voicePool3}) {
    if (*pool == 0) continue;
    audio::DestroyVoicePool(*pool);
    *pool = 0;
  }
  if (s->streamPool != audio::kNoStreamPool) {
    audio::DestroyKitStreamPool(s->streamPool);
    s->streamPool = audio::kNoStreamPool;
  }
  audio::DetachMixerSetting();
  audio::UnregisterKitGlobalSettings();
  // Closed only after the settings are unregistered, because the kit was given a pointer into this
  // file's buffer.
  files::CloseFile(&s->configFile, 1);
  audio::FinalizeAudioKit();
  if (s->engine) {
    audio::ReleaseAudioEngine(s->engine);
    s->engine = nullptr;
  }
}

}  // namespace title::sound
