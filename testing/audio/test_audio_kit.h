// A recording audio kit for tests: an ordered journal of every kit call with its arguments,
// a model of each player, a timeline of the players after each server step, switches that
// make set-up steps fail, and the set-up data the kit was handed.
//
// Journal lines read "Name(arg, ...)" with " -> result" for calls that answer one: words in
// decimal, floats in their shortest exact form, names in double quotes, records as
// "[w0, w1, ...]", null pointers as "null", data pointers as "data", engines as "engine#N"
// (N counts the engines made, from 1). Each ExecuteKitServer call is a journal line too and
// marks the end of a frame.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_kit.h"

namespace test::audio {

struct KitCall {
  std::string name;  // "SetPlayerVolume"
  std::string args;  // "3, 0.5"
  std::string result;  // "" when the call answers nothing
  uint32_t frame = 0;  // server steps completed before the call
  std::string Text() const;  // "SetPlayerVolume(3, 0.5)", "CreatePlayer([0, 1, 128, 1], 0, 0) -> 1"
};

// The kit's model of one player.
struct TestPlayer {
  platform::audio::KitHandle handle = 0;
  std::optional<platform::audio::PlayerRecord> record;
  std::string source;  // "cue:NAME", "file:PATH", or empty before any selection
  float volume = platform::audio::kDefaultPlayerVolume;  // the parameter as last set
  std::array<float, platform::audio::kSendCount> sends = platform::audio::kDefaultSendLevels;
  // The volume the sounding playback has: taken at StartPlayback and UpdatePlayerPlaybacks.
  float playing_volume = platform::audio::kDefaultPlayerVolume;
  bool paused = false;
  uint32_t start_count = 0;
  uint32_t playback = 0;  // number of the latest playback
  bool destroyed = false;
  uint32_t release_steps_left = 0;  // server steps until a running release ends (0: none)
  bool releasing = false;
};

// One row of the timeline: a live player after a server step.
struct TimelineRow {
  uint32_t frame = 0;  // the server step (1 for the first)
  platform::audio::KitHandle player = 0;
  std::string source;
  float volume = 0.0f;  // the playing volume
  bool paused = false;
  int32_t status = 0;
  bool operator==(const TimelineRow&) const = default;
};

struct TestCueSheet {
  platform::audio::KitHandle handle = 0;
  const void* data = nullptr;
  uint32_t size = 0;
  std::optional<std::string> stream_path;
  // The cues this sheet holds, when a cue list was set before it was loaded.
  std::optional<std::vector<std::string>> cues;
  bool released = false;
};

struct TestVoicePool {
  platform::audio::KitHandle handle = 0;
  platform::audio::VoicePoolKind kind = platform::audio::VoicePoolKind::kA;
  std::optional<platform::audio::VoicePoolRecord> record;
  bool destroyed = false;
};

// What set-up handed the kit.
struct KitSetup {
  platform::audio::KitErrorCallback error_callback = nullptr;
  uint32_t error_word = 0;
  platform::audio::KitAllocFunction alloc = nullptr;
  uint32_t alloc_word = 0;
  platform::audio::KitFreeFunction free = nullptr;
  uint32_t free_word = 0;
  platform::audio::AudioEngine* kit_engine = nullptr;  // from SetKitAudioEngine
  std::optional<platform::audio::KitConfigRecord> config;
  bool initialized = false;
  const void* settings_data = nullptr;
  uint32_t settings_size = 0;
  bool settings_registered = false;
  std::string mixer_setting;
  bool mixer_attached = false;
  std::vector<std::optional<platform::audio::StreamPoolRecord>> stream_pools;
  std::vector<TestVoicePool> voice_pools;
  uint32_t engines_made = 0;
  uint32_t engines_released = 0;
};

class TestAudioKit final : public platform::audio::AudioKitBackend {
 public:
  TestAudioKit();
  ~TestAudioKit() override;

  // --- journal ----------------------------------------------------------------------------
  const std::vector<KitCall>& journal() const { return journal_; }
  std::vector<std::string> Lines() const;
  // The lines of one call name, or of one frame (calls made after `frame` server steps,
  // without the ExecuteKitServer that ends it).
  std::vector<std::string> Lines(std::string_view name) const;
  std::vector<std::string> LinesOfFrame(uint32_t frame) const;
  size_t Count(std::string_view name) const;
  void ClearJournal() { journal_.clear(); }
  uint32_t frame() const { return frame_; }

  // --- players ------------------------------------------------------------------------------
  const TestPlayer* Player(platform::audio::KitHandle player) const;
  // Live players in the order they were made.
  std::vector<platform::audio::KitHandle> LivePlayers() const;
  // The device side ends the player's current sound: status 3 at the next server step.
  void EndCue(platform::audio::KitHandle player);
  // The device side ends the player's release now: status 0 at the next server step.
  void EndRelease(platform::audio::KitHandle player);
  // A release ends at the n-th server step after StopPlayerWithRelease; 0: only EndRelease
  // ends it. 1 until set.
  void SetReleaseSteps(uint32_t steps) { release_steps_ = steps; }
  const std::vector<TimelineRow>& timeline() const { return timeline_; }
  std::vector<TimelineRow> Timeline(platform::audio::KitHandle player) const;

  // --- failure switches ------------------------------------------------------------------------
  // CreateAudioEngine answers this status; below 0 it makes no engine. 0 until set.
  void SetEngineStatus(int32_t status) { engine_status_ = status; }
  void FailStreamPool(bool fail = true) { fail_stream_pool_ = fail; }
  // The n-th voice pool made (1 for the first; A and B counted together) is null; 0: none.
  void FailVoicePool(uint32_t n) { fail_voice_pool_ = n; }
  // The n-th CreatePlayer answers a null player; 0: none.
  void FailPlayer(uint32_t n) { fail_player_ = n; }
  // Cue sheets loaded from now on hold exactly these cues; a name that no loaded sheet holds
  // (and no sheet loaded without a list) is unknown. Without a list every name is known.
  void SetCueList(std::vector<std::string> names) { cue_list_ = std::move(names); }
  void ClearCueList() { cue_list_.reset(); }
  void SetWorkSize(uint32_t bytes) { work_size_ = bytes; }

  // --- recorded set-up ---------------------------------------------------------------------------
  const KitSetup& setup() const { return setup_; }
  const std::vector<TestCueSheet>& cue_sheets() const { return cue_sheets_; }
  // Records given to CreatePlayer, in call order (null records included).
  const std::vector<std::optional<platform::audio::PlayerRecord>>& player_records() const {
    return player_records_;
  }

  // --- the backend ---------------------------------------------------------------------------
  void SetKitErrorCallback(platform::audio::KitErrorCallback function, uint32_t word) override;
  void SetKitAllocFunction(platform::audio::KitAllocFunction function, uint32_t word) override;
  void SetKitFreeFunction(platform::audio::KitFreeFunction function, uint32_t word) override;
  int32_t CreateAudioEngine(platform::audio::AudioEngine** engine, uint32_t flags,
                            uint32_t processor_mask) override;
  void SetKitAudioEngine(platform::audio::AudioEngine* engine) override;
  void InitializeAudioKit(const platform::audio::KitConfigRecord* record, uint32_t work,
                          uint32_t work_size) override;
  void FinalizeAudioKit() override;
  void RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work, uint32_t work_size) override;
  void UnregisterKitGlobalSettings() override;
  void AttachMixerSetting(std::string_view name, uint32_t work, uint32_t work_size) override;
  void DetachMixerSetting() override;
  uint32_t CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) override;
  int32_t CreateKitStreamPool(const platform::audio::StreamPoolRecord* record, uint32_t work,
                              uint32_t work_size) override;
  void DestroyKitStreamPool(int32_t pool) override;
  platform::audio::KitHandle CreateVoicePool(platform::audio::VoicePoolKind kind,
                                             const platform::audio::VoicePoolRecord* record,
                                             uint32_t work, uint32_t work_size) override;
  void DestroyVoicePool(platform::audio::KitHandle pool) override;
  platform::audio::KitHandle CreatePlayer(const platform::audio::PlayerRecord* record, uint32_t work,
                                          uint32_t work_size) override;
  void DestroyPlayer(platform::audio::KitHandle player) override;
  platform::audio::KitHandle LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work,
                                                    std::optional<std::string_view> stream_path,
                                                    uint32_t reserved1, uint32_t reserved2) override;
  void ReleaseCueSheet(platform::audio::KitHandle cue_sheet) override;
  bool SetPlayerCueByName(platform::audio::KitHandle player, platform::audio::KitHandle cue_sheet,
                          std::string_view name) override;
  void SetPlayerSourceName(platform::audio::KitHandle player, uint32_t reserved, std::string_view path) override;
  void SetPlayerVolume(platform::audio::KitHandle player, float volume) override;
  void SetPlayerSendLevel(platform::audio::KitHandle player, uint32_t index, float level) override;
  void StartPlayback(platform::audio::KitHandle player, uint32_t playback) override;
  void NotePlayerStatusRead(platform::audio::KitHandle player, int32_t status) override;
  void PausePlayer(platform::audio::KitHandle player, uint32_t flag) override;
  void UpdatePlayerPlaybacks(platform::audio::KitHandle player) override;
  void StopPlayer(platform::audio::KitHandle player) override;
  void StopPlayerWithRelease(platform::audio::KitHandle player) override;
  void ResetPlayerParameters(platform::audio::KitHandle player) override;
  void ExecuteKitServer(std::vector<platform::audio::KitEvent>& events) override;
  void ServerStepDone() override;

 private:
  class Engine;
  void Record(std::string name, std::string args, std::string result = {});
  std::string EngineName(const platform::audio::AudioEngine* engine) const;
  TestPlayer* LivePlayer(platform::audio::KitHandle player);
  bool Knows(platform::audio::KitHandle cue_sheet, std::string_view name) const;

  std::vector<KitCall> journal_;
  uint32_t frame_ = 0;
  std::map<platform::audio::KitHandle, TestPlayer> players_;
  std::vector<platform::audio::KitHandle> player_order_;
  std::vector<TimelineRow> timeline_;
  std::vector<platform::audio::KitEvent> device_events_;
  std::vector<std::unique_ptr<Engine>> engines_;
  KitSetup setup_;
  std::vector<TestCueSheet> cue_sheets_;
  std::vector<std::optional<platform::audio::PlayerRecord>> player_records_;

  uint32_t release_steps_ = 1;
  int32_t engine_status_ = 0;
  bool fail_stream_pool_ = false;
  uint32_t fail_voice_pool_ = 0;
  uint32_t fail_player_ = 0;
  std::optional<std::vector<std::string>> cue_list_;
  std::optional<uint32_t> work_size_;

  uint32_t voice_pools_made_ = 0;
  uint32_t players_asked_ = 0;
  platform::audio::KitHandle next_player_ = 1;
  platform::audio::KitHandle next_voice_pool_ = 1;
  int32_t next_stream_pool_ = 1;
  platform::audio::KitHandle next_cue_sheet_ = 1;
};

}  // namespace test::audio
