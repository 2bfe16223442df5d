// The game program's audio kit: a software mixer behind the kit interface.
//
// - Any number of players, one playback each (a new start replaces the previous one). A
//   playback's gain is its volume times the sum of send levels 0 to 2: the three sends are
//   buses mixed equally into the output; sends 3 to 7 and the kit's effects are not
//   reproduced. Volumes and levels are clamped to 0..1.
// - Sounds: the named clips of our cue-sheet container (cue_sheet.h; any other cue-sheet data
//   is a sheet without names), and RIFF WAVE files by path (SetPlayerSourceName), read
//   through rex::files and decoded on the mixer's worker thread. A file that cannot be read
//   or decoded ends its playback (status 3) with one log line naming the path.
// - Parameter changes reach a sounding playback at UpdatePlayerPlaybacks; pause keeps the
//   position; StopPlayerWithRelease fades out over kReleaseFrames.
// - Threads: the calls run on the title's main thread and queue commands, which
//   ExecuteKitServer hands to the device thread through a single-producer single-consumer
//   ring. The device thread (the output's callback, Render) never allocates, locks or logs;
//   its reports (clip ended, release ended) come back through a second ring and are applied
//   at ExecuteKitServer. Memory the device thread reads (voices, decoded samples) is the
//   mixer's own and is freed only once the device has taken the command that let it go. The
//   players and cue-sheet tables are bookkeeping in the kit's memory (kit_memory.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/audio/audio_kit.h"
#include "platform/audio/clip.h"
#include "platform/audio/kit_memory.h"
#include "platform/audio/spsc_ring.h"
#include "rex/audio/audio_output.h"
#include "rex/base/expected.h"

namespace platform::audio {

// Gives the output the engine renders to (the audio service's device; a pulled output in
// tests). Called by CreateAudioEngine.
using OutputOpener = std::function<rex::Result<rex::audio::AudioOutput*>()>;

// Reads and decodes a RIFF WAVE file through rex::files (any thread).
rex::Result<ClipRef> ReadWaveFile(std::string_view path);

class SoftwareMixer final : public AudioKitBackend, public rex::audio::AudioRenderer {
 public:
  explicit SoftwareMixer(OutputOpener open_output);
  ~SoftwareMixer() override;

  // The device side: mixes `frames` frames of every sounding playback.
  void Render(float* out, uint32_t frames) noexcept override;

  // Tests: waits at most `timeout` until the worker has read every file asked for.
  bool WaitForFileReads(std::chrono::milliseconds timeout);
  // Commands waiting for room in the ring to the device.
  size_t backlog() const { return backlog_.size(); }
  // Whether an engine holds the output.
  bool has_output() const { return output_ != nullptr; }

  int32_t CreateAudioEngine(AudioEngine** engine, uint32_t flags, uint32_t processor_mask) override;
  void SetKitAudioEngine(AudioEngine* engine) override;
  void InitializeAudioKit(const KitConfigRecord* record, uint32_t work, uint32_t work_size) override;
  void FinalizeAudioKit() override;
  void RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work, uint32_t work_size) override;
  void UnregisterKitGlobalSettings() override;
  void AttachMixerSetting(std::string_view name, uint32_t work, uint32_t work_size) override;
  void DetachMixerSetting() override;
  uint32_t CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) override;
  int32_t CreateKitStreamPool(const StreamPoolRecord* record, uint32_t work, uint32_t work_size) override;
  void DestroyKitStreamPool(int32_t pool) override;
  KitHandle CreateVoicePool(VoicePoolKind kind, const VoicePoolRecord* record, uint32_t work,
                            uint32_t work_size) override;
  void DestroyVoicePool(KitHandle pool) override;
  KitHandle CreatePlayer(const PlayerRecord* record, uint32_t work, uint32_t work_size) override;
  void DestroyPlayer(KitHandle player) override;
  KitHandle LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work,
                                   std::optional<std::string_view> stream_path, uint32_t reserved1,
                                   uint32_t reserved2) override;
  void ReleaseCueSheet(KitHandle cue_sheet) override;
  bool SetPlayerCueByName(KitHandle player, KitHandle cue_sheet, std::string_view name) override;
  void SetPlayerSourceName(KitHandle player, uint32_t reserved, std::string_view path) override;
  void SetPlayerVolume(KitHandle player, float volume) override;
  void SetPlayerSendLevel(KitHandle player, uint32_t index, float level) override;
  void StartPlayback(KitHandle player, uint32_t playback) override;
  void PausePlayer(KitHandle player, uint32_t flag) override;
  void UpdatePlayerPlaybacks(KitHandle player) override;
  void StopPlayer(KitHandle player) override;
  void StopPlayerWithRelease(KitHandle player) override;
  void ResetPlayerParameters(KitHandle player) override;
  void ExecuteKitServer(std::vector<KitEvent>& events) override;

 private:
  struct Player;
  struct CueEntry;
  struct CueSheet;
  class Engine;
  class FileWorker;

  // A player's playback on the device side. Its fields belong to the device thread once the
  // voice has been made; the main thread reaches it only through commands.
  struct Voice {
    KitHandle player = 0;
    const Clip* clip = nullptr;
    uint32_t position = 0;  // next frame of the clip
    uint32_t playback = 0;
    float gain = 0.0f;
    float release_level = 1.0f;
    bool paused = false;
    bool releasing = false;
    bool linked = false;
    bool report_pending = false;  // the end could not be reported yet (the ring was full)
    KitEventKind report = KitEventKind::kEnded;
    Voice* prev = nullptr;
    Voice* next = nullptr;
  };

  struct Command {
    enum class Kind : uint8_t { kStart, kGain, kPause, kStop, kRelease, kRetire };
    Kind kind = Kind::kStop;
    bool flag = false;  // kStart: start paused; kPause: pause
    uint32_t playback = 0;
    float gain = 0.0f;
    Voice* voice = nullptr;
    const Clip* clip = nullptr;
    uint64_t seq = 0;
  };

  // What the device may still use until it has taken command `seq`.
  struct Retired {
    uint64_t seq = 0;
    std::unique_ptr<Voice> voice;
    ClipRef clip;
  };

  // --- main thread ---
  Player* Find(KitHandle player);
  KitHandle NextHandle(KitHandle& counter);
  ClipRef FindClip(KitHandle cue_sheet, std::string_view name) const;
  void Send(Command command);
  // The device may use `clip` until it has taken the command with number `seq`.
  void Retire(uint64_t seq, std::unique_ptr<Voice> voice, ClipRef clip);
  void SendPlay(Player& p, ClipRef clip);
  void SendStop(Player& p);
  void TakeFileReads();
  void FreeRetired();
  void ReleaseEngine(Engine* engine);
  void FreeBookkeeping();

  // --- device thread (or the main thread while no output is attached) ---
  void RunCommands() noexcept;
  void Apply(const Command& command) noexcept;
  void MixVoice(Voice& voice, float* out, uint32_t frames) noexcept;
  void Finish(Voice& voice, KitEventKind kind) noexcept;
  void Link(Voice& voice) noexcept;
  void Unlink(Voice& voice) noexcept;

  OutputOpener open_output_;
  rex::audio::AudioOutput* output_ = nullptr;
  std::vector<std::unique_ptr<Engine>> engines_;
  uint32_t live_engines_ = 0;

  using PlayerMap = std::map<KitHandle, Player*, std::less<KitHandle>,
                             KitAllocator<std::pair<const KitHandle, Player*>>>;
  PlayerMap players_;
  std::vector<CueSheet*, KitAllocator<CueSheet*>> sheets_;
  KitHandle next_player_ = 1;
  KitHandle next_sheet_ = 1;
  KitHandle next_voice_pool_ = 1;
  int32_t next_stream_pool_ = 1;

  uint64_t next_seq_ = 0;
  std::deque<Command> backlog_;
  bool backlog_warned_ = false;
  std::deque<Retired> retired_;
  std::vector<KitEvent> main_events_;
  std::unique_ptr<FileWorker> worker_;

  SpscRing<Command> commands_;
  SpscRing<KitEvent> events_;
  std::atomic<uint64_t> processed_{0};
  Voice* active_ = nullptr;  // device side: the linked voices
};

}  // namespace platform::audio
