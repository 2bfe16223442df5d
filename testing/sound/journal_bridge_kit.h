// A kit backend for tests of the sound manager's callers: every call goes on to a recording
// test kit, and the calls named at construction are also written into the call journal
// (testing/journal) as "kit:Name", so a test sees them in order with the other fakes' calls.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/audio/audio_kit.h"
#include "testing/audio/test_audio_kit.h"

namespace test::sound {

// Being a backend itself, it can be installed wherever the code under test expects one, while
// tests go on checking the inner kit through kit(). A method added to the interface needs an
// override here that calls Bridge and then forwards, or it will not reach the inner kit.
class JournalBridgeKit final : public platform::audio::AudioKitBackend {
 public:
  // Names are the plain method names without the "kit:" prefix, for example {"StartPlayback",
  // "StopPlayer"}. The set is taken by value and moved in, and nothing changes it afterwards; with
  // an empty set nothing is journalled here while forwarding goes on.
  explicit JournalBridgeKit(std::set<std::string, std::less<>> bridged) : bridged_(std::move(bridged)) {}

  // The reference points into this object and ends with it. Calls made directly on it go past
  // Bridge and so leave no journal line from this class.
  test::audio::TestAudioKit& kit() { return kit_; }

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
  // The status is an argument, not a result: the caller reports a value it already has, and
  // nothing comes back.
  void NotePlayerStatusRead(platform::audio::KitHandle player, int32_t status) override;
  void PausePlayer(platform::audio::KitHandle player, uint32_t flag) override;
  void UpdatePlayerPlaybacks(platform::audio::KitHandle player) override;
  void StopPlayer(platform::audio::KitHandle player) override;
  void StopPlayerWithRelease(platform::audio::KitHandle player) override;
  void ResetPlayerParameters(platform::audio::KitHandle player) override;
  void ExecuteKitServer(std::vector<platform::audio::KitEvent>& events) override;
  void ServerStepDone() override;

 private:
  // Has to be called before the forward in each override, so that the journal's lines stand in the
  // order the calls were entered.
  void Bridge(std::string_view name);

  // The transparent std::less<> lets contains take a string_view directly; with the default
  // comparator a std::string would have to be built for each lookup.
  std::set<std::string, std::less<>> bridged_;
  // Held by value, so the kit's own records start with this object and are gone when it is
  // destroyed.
  test::audio::TestAudioKit kit_;
};

}  // namespace test::sound
