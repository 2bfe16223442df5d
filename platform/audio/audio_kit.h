// The audio middleware kit as the sound manager calls it: set-up and shutdown, pools and
// players, cue sheets, the player parameters and the once-per-frame server step. Every call
// goes to one installed backend (`AudioKitBackend`: the software mixer in the game program,
// the test kit in tests); with none installed each call answers its "missing" value.
//
// Handles are 32-bit words. A missing stream pool is -1; every other missing handle is 0.
//
// Player status, the same for every backend because this layer keeps it:
//   0 stopped, 1 sounding, 3 ended, 4 no such player.
//   - StartPlayback makes it 1 at once; StopPlayer makes it 0 at once.
//   - StopPlayerWithRelease keeps 1 until the backend reports the release over, then 0
//     (0 at once when nothing sounds).
//   - A sound that ends (a clip that played out, a cue or file that names nothing playable)
//     gives 3.
//   - What the backend reports from its device thread (an ended clip, an ended release) is
//     applied only inside ExecuteKitServer, so everything between two server steps sees one
//     state. A report about an earlier playback of the player is dropped.
//
// Cue names, mixer-setting names and paths are outside texts: at most kKitNameLength (paths
// kKitPathLength) bytes are read, up to the first zero byte, and they are never a format.
//
// Everything here runs on the title's main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/audio/audio_constants.h"

namespace platform::audio {

using KitHandle = uint32_t;
inline constexpr int32_t kNoStreamPool = -1;
inline constexpr KitHandle kNoHandle = 0;
// The playback number StartPlayback answers for a missing player.
inline constexpr uint32_t kNoPlayback = 0xFFFFFFFFu;

inline constexpr int32_t kPlayerStopped = 0;
inline constexpr int32_t kPlayerSounding = 1;
inline constexpr int32_t kPlayerEnded = 3;
inline constexpr int32_t kNoPlayer = 4;

inline constexpr uint32_t kSendCount = 8;

// The records the sound manager fills, word by word (a float word holds the float's bits).
using KitConfigRecord = std::array<uint32_t, 27>;
using StreamPoolRecord = std::array<uint32_t, 3>;
using VoicePoolRecord = std::array<uint32_t, 7>;
using PlayerRecord = std::array<uint32_t, 4>;

// Receives each error text of the kit with the word given at registration.
using KitErrorCallback = void (*)(uint32_t word, std::string_view message);
// The kit's allocation functions: a title address of `size` bytes (0 on failure), and its
// release (address 0 is ignored).
using KitAllocFunction = uint32_t (*)(uint32_t word, uint32_t size);
using KitFreeFunction = void (*)(uint32_t word, uint32_t address);

// The engine the kit renders through (the console's XAudio2 engine). The backend makes it;
// its release is ReleaseAudioEngine.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  virtual void Release() = 0;
};

enum class VoicePoolKind { kA, kB };

// A report of the backend's device side about one playback.
enum class KitEventKind {
  kEnded,         // the sound played out, or there was nothing to play
  kReleaseEnded,  // the release of StopPlayerWithRelease is over
};
struct KitEvent {
  KitHandle player = 0;
  uint32_t playback = 0;  // the number StartPlayback gave the backend
  KitEventKind kind = KitEventKind::kEnded;
};

namespace detail {
struct KitState;
}

// A kit implementation. The free functions below forward each call (texts already bounded,
// records as given, possibly null) and keep the player statuses themselves.
class AudioKitBackend {
 public:
  AudioKitBackend();
  virtual ~AudioKitBackend();
  AudioKitBackend(const AudioKitBackend&) = delete;
  AudioKitBackend& operator=(const AudioKitBackend&) = delete;

  // The callbacks are kept by the kit layer (CurrentKitAllocFunction() and so on); these
  // only let a backend see the calls.
  virtual void SetKitErrorCallback(KitErrorCallback function, uint32_t word) { (void)function; (void)word; }
  virtual void SetKitAllocFunction(KitAllocFunction function, uint32_t word) { (void)function; (void)word; }
  virtual void SetKitFreeFunction(KitFreeFunction function, uint32_t word) { (void)function; (void)word; }

  // A status below 0 is failure (*engine stays null).
  virtual int32_t CreateAudioEngine(AudioEngine** engine, uint32_t flags, uint32_t processor_mask) = 0;
  virtual void SetKitAudioEngine(AudioEngine* engine) = 0;
  virtual void InitializeAudioKit(const KitConfigRecord* record, uint32_t work, uint32_t work_size) = 0;
  virtual void FinalizeAudioKit() = 0;
  virtual void RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work,
                                         uint32_t work_size) = 0;
  virtual void UnregisterKitGlobalSettings() = 0;
  virtual void AttachMixerSetting(std::string_view name, uint32_t work, uint32_t work_size) = 0;
  virtual void DetachMixerSetting() = 0;
  virtual uint32_t CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) = 0;
  // kNoStreamPool on failure.
  virtual int32_t CreateKitStreamPool(const StreamPoolRecord* record, uint32_t work, uint32_t work_size) = 0;
  virtual void DestroyKitStreamPool(int32_t pool) = 0;
  // 0 on failure.
  virtual KitHandle CreateVoicePool(VoicePoolKind kind, const VoicePoolRecord* record, uint32_t work,
                                    uint32_t work_size) = 0;
  virtual void DestroyVoicePool(KitHandle pool) = 0;
  virtual KitHandle CreatePlayer(const PlayerRecord* record, uint32_t work, uint32_t work_size) = 0;
  virtual void DestroyPlayer(KitHandle player) = 0;
  // The path is absent when the caller passed null. 0 on failure.
  virtual KitHandle LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work,
                                           std::optional<std::string_view> stream_path,
                                           uint32_t reserved1, uint32_t reserved2) = 0;
  virtual void ReleaseCueSheet(KitHandle cue_sheet) = 0;

  // Selects the player's next sound. True when the backend can play the cue (cue sheet 0:
  // any loaded sheet); a false answer makes the next start end at once.
  virtual bool SetPlayerCueByName(KitHandle player, KitHandle cue_sheet, std::string_view name) = 0;
  virtual void SetPlayerSourceName(KitHandle player, uint32_t reserved, std::string_view path) = 0;
  virtual void SetPlayerVolume(KitHandle player, float volume) = 0;
  // Index 0..7; the kit layer passes larger indices on as well.
  virtual void SetPlayerSendLevel(KitHandle player, uint32_t index, float level) = 0;
  // Starts the selected sound as playback number `playback` (reports name it).
  virtual void StartPlayback(KitHandle player, uint32_t playback) = 0;
  // A status read (the answer comes from the kit layer).
  virtual void NotePlayerStatusRead(KitHandle player, int32_t status) { (void)player; (void)status; }
  virtual void PausePlayer(KitHandle player, uint32_t flag) = 0;
  virtual void UpdatePlayerPlaybacks(KitHandle player) = 0;
  virtual void StopPlayer(KitHandle player) = 0;
  virtual void StopPlayerWithRelease(KitHandle player) = 0;
  virtual void ResetPlayerParameters(KitHandle player) = 0;
  // One server step: the backend appends what its device side reported since the last one.
  virtual void ExecuteKitServer(std::vector<KitEvent>& events) = 0;
  // Called at the end of ExecuteKitServer, after the reports were applied.
  virtual void ServerStepDone() {}

 private:
  friend struct detail::KitState;
  std::unique_ptr<detail::KitState> kit_state_;
};

// Installs a backend (null: none). Returns the previous one. Player statuses belong to the
// backend they were made on.
AudioKitBackend* InstallAudioKitBackend(AudioKitBackend* backend);
AudioKitBackend* InstalledAudioKitBackend();

// Installs `backend` for the lifetime of the object (tests).
class ScopedAudioKitBackend {
 public:
  explicit ScopedAudioKitBackend(AudioKitBackend* backend) : previous_(InstallAudioKitBackend(backend)) {}
  ~ScopedAudioKitBackend() { InstallAudioKitBackend(previous_); }
  ScopedAudioKitBackend(const ScopedAudioKitBackend&) = delete;
  ScopedAudioKitBackend& operator=(const ScopedAudioKitBackend&) = delete;

 private:
  AudioKitBackend* previous_;
};

// --- the kit's operations -----------------------------------------------------------------------

void SetKitErrorCallback(KitErrorCallback function, uint32_t word);
void SetKitAllocFunction(KitAllocFunction function, uint32_t word);
void SetKitFreeFunction(KitFreeFunction function, uint32_t word);
// A status below 0 is failure; *engine is the engine or null.
int32_t CreateAudioEngine(AudioEngine** engine, uint32_t flags, uint32_t processor_mask);
// The engine's release (null is ignored).
void ReleaseAudioEngine(AudioEngine* engine);
void SetKitAudioEngine(AudioEngine* engine);
void InitializeAudioKit(const KitConfigRecord* record, uint32_t work, uint32_t work_size);
void FinalizeAudioKit();
void RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work, uint32_t work_size);
void UnregisterKitGlobalSettings();
void AttachMixerSetting(const char* name, uint32_t work, uint32_t work_size);
void DetachMixerSetting();
uint32_t CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate);
int32_t CreateKitStreamPool(const StreamPoolRecord* record, uint32_t work, uint32_t work_size);
void DestroyKitStreamPool(int32_t pool);
KitHandle CreateVoicePoolA(const VoicePoolRecord* record, uint32_t work, uint32_t work_size);
KitHandle CreateVoicePoolB(const VoicePoolRecord* record, uint32_t work, uint32_t work_size);
void DestroyVoicePool(KitHandle pool);
KitHandle CreatePlayer(const PlayerRecord* record, uint32_t work, uint32_t work_size);
// Stops and frees the player.
void DestroyPlayer(KitHandle player);
// The caller keeps the data until ReleaseCueSheet. 0 on failure.
KitHandle LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work,
                                 const char* stream_path, uint32_t reserved1, uint32_t reserved2);
void ReleaseCueSheet(KitHandle cue_sheet);
// The player's next sound is the named cue of the sheet (0: of any loaded sheet). A name the
// backend cannot play goes to the error callback once per name.
void SetPlayerCueByName(KitHandle player, KitHandle cue_sheet, const char* name);
// The player's next sound is the file at the path.
void SetPlayerSourceName(KitHandle player, uint32_t reserved, const char* path);
void SetPlayerVolume(KitHandle player, float volume);
void SetPlayerSendLevel(KitHandle player, uint32_t index, float level);
// Starts the selected sound; answers the playback's number, kNoPlayback for a missing player.
uint32_t StartPlayback(KitHandle player);
int32_t GetPlayerStatus(KitHandle player);
// 1 pauses, 0 resumes every playback of the player.
void PausePlayer(KitHandle player, uint32_t flag);
// Applies changed parameters to the sounds already playing.
void UpdatePlayerPlaybacks(KitHandle player);
void StopPlayer(KitHandle player);
void StopPlayerWithRelease(KitHandle player);
// Parameters back to the defaults (kDefaultPlayerVolume, kDefaultSendLevels).
void ResetPlayerParameters(KitHandle player);
// One step of the kit's processing, once per frame.
void ExecuteKitServer();

// --- for backends and tests -----------------------------------------------------------------------

KitErrorCallback CurrentKitErrorCallback();
KitAllocFunction CurrentKitAllocFunction();
uint32_t CurrentKitAllocWord();
KitFreeFunction CurrentKitFreeFunction();
uint32_t CurrentKitFreeWord();
// Passes an error text to the registered callback (and logs it at debug level).
void ReportKitError(std::string_view message);
// The status GetPlayerStatus would answer, without counting as a call.
int32_t PeekPlayerStatus(KitHandle player);
// Reads an outside text: at most `limit` bytes, up to the first zero byte; null is empty.
std::string_view BoundedKitText(const char* text, size_t limit);

}  // namespace platform::audio
