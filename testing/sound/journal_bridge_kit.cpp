/*
 * Forwards the audio kit interface call by call to the inner test kit, first writing a line to the
 * shared call journal for the names a test has picked. Each method hands Bridge its own name as
 * text, passes its arguments on unchanged and returns the kit's result as it came. Because the
 * line is written before the kit runs, anything journalled during the kit's call comes after it.
 * Behaviour lives in the inner kit; this layer adds no state beyond the set of names.
 */
#include "testing/sound/journal_bridge_kit.h"

#include <fmt/format.h>

#include "testing/journal/call_journal.h"

namespace test::sound {

namespace audio = platform::audio;

// The name is matched exactly, including case, so the text each method passes must stay equal to
// the name that tests list. With StartPlayback in the set the journal gets "kit:StartPlayback"; a
// name outside it leaves no line, and a misspelt one in the set simply never matches. Arguments
// and results are not part of the line.
void JournalBridgeKit::Bridge(std::string_view name) {
  if (bridged_.contains(name)) test::journal::RecordCall(fmt::format("kit:{}", name));
}

// The callback goes to the kit unwrapped, with its word, so when the kit calls it the call does
// not pass through this class and leaves no line here.
void JournalBridgeKit::SetKitErrorCallback(audio::KitErrorCallback function, uint32_t word) {
  Bridge("SetKitErrorCallback");
  kit_.SetKitErrorCallback(function, word);
}

void JournalBridgeKit::SetKitAllocFunction(audio::KitAllocFunction function, uint32_t word) {
  Bridge("SetKitAllocFunction");
  kit_.SetKitAllocFunction(function, word);
}

void JournalBridgeKit::SetKitFreeFunction(audio::KitFreeFunction function, uint32_t word) {
  Bridge("SetKitFreeFunction");
  kit_.SetKitFreeFunction(function, word);
}

// The line is written even if the kit then reports failure, so it shows an attempt and not an
// engine made; the result code is the kit's.
int32_t JournalBridgeKit::CreateAudioEngine(audio::AudioEngine** engine, uint32_t flags, uint32_t processor_mask) {
  Bridge("CreateAudioEngine");
  return kit_.CreateAudioEngine(engine, flags, processor_mask);
}

void JournalBridgeKit::SetKitAudioEngine(audio::AudioEngine* engine) {
  Bridge("SetKitAudioEngine");
  kit_.SetKitAudioEngine(engine);
}

void JournalBridgeKit::InitializeAudioKit(const audio::KitConfigRecord* record, uint32_t work, uint32_t work_size) {
  Bridge("InitializeAudioKit");
  kit_.InitializeAudioKit(record, work, work_size);
}

void JournalBridgeKit::FinalizeAudioKit() {
  Bridge("FinalizeAudioKit");
  kit_.FinalizeAudioKit();
}

void JournalBridgeKit::RegisterKitGlobalSettings(const void* data, uint32_t size, uint32_t work, uint32_t work_size) {
  Bridge("RegisterKitGlobalSettings");
  kit_.RegisterKitGlobalSettings(data, size, work, work_size);
}

void JournalBridgeKit::UnregisterKitGlobalSettings() {
  Bridge("UnregisterKitGlobalSettings");
  kit_.UnregisterKitGlobalSettings();
}

void JournalBridgeKit::AttachMixerSetting(std::string_view name, uint32_t work, uint32_t work_size) {
  Bridge("AttachMixerSetting");
  kit_.AttachMixerSetting(name, work, work_size);
}

void JournalBridgeKit::DetachMixerSetting() {
  Bridge("DetachMixerSetting");
  kit_.DetachMixerSetting();
}

uint32_t JournalBridgeKit::CalculateKitWorkSize(uint32_t channels, uint32_t sample_rate) {
  Bridge("CalculateKitWorkSize");
  return kit_.CalculateKitWorkSize(channels, sample_rate);
}

int32_t JournalBridgeKit::CreateKitStreamPool(const audio::StreamPoolRecord* record, uint32_t work, uint32_t work_size) {
  Bridge("CreateKitStreamPool");
  return kit_.CreateKitStreamPool(record, work, work_size);
}

void JournalBridgeKit::DestroyKitStreamPool(int32_t pool) {
  Bridge("DestroyKitStreamPool");
  kit_.DestroyKitStreamPool(pool);
}

audio::KitHandle JournalBridgeKit::CreateVoicePool(audio::VoicePoolKind kind, const audio::VoicePoolRecord* record, uint32_t work, uint32_t work_size) {
  Bridge("CreateVoicePool");
  return kit_.CreateVoicePool(kind, record, work, work_size);
}

void JournalBridgeKit::DestroyVoicePool(audio::KitHandle pool) {
  Bridge("DestroyVoicePool");
  kit_.DestroyVoicePool(pool);
}

audio::KitHandle JournalBridgeKit::CreatePlayer(const audio::PlayerRecord* record, uint32_t work, uint32_t work_size) {
  Bridge("CreatePlayer");
  return kit_.CreatePlayer(record, work, work_size);
}

void JournalBridgeKit::DestroyPlayer(audio::KitHandle player) {
  Bridge("DestroyPlayer");
  kit_.DestroyPlayer(player);
}

// The data pointer and the optional stream path are passed on as given, so an absent path reaches
// the kit as absent and not as an empty string.
audio::KitHandle JournalBridgeKit::LoadCueSheetFromMemory(const void* data, uint32_t size, uint32_t work, std::optional<std::string_view> stream_path, uint32_t reserved1, uint32_t reserved2) {
  Bridge("LoadCueSheetFromMemory");
  return kit_.LoadCueSheetFromMemory(data, size, work, stream_path, reserved1, reserved2);
}

void JournalBridgeKit::ReleaseCueSheet(audio::KitHandle cue_sheet) {
  Bridge("ReleaseCueSheet");
  kit_.ReleaseCueSheet(cue_sheet);
}

bool JournalBridgeKit::SetPlayerCueByName(audio::KitHandle player, audio::KitHandle cue_sheet, std::string_view name) {
  Bridge("SetPlayerCueByName");
  return kit_.SetPlayerCueByName(player, cue_sheet, name);
}

void JournalBridgeKit::SetPlayerSourceName(audio::KitHandle player, uint32_t reserved, std::string_view path) {
  Bridge("SetPlayerSourceName");
  kit_.SetPlayerSourceName(player, reserved, path);
}

void JournalBridgeKit::SetPlayerVolume(audio::KitHandle player, float volume) {
  Bridge("SetPlayerVolume");
  kit_.SetPlayerVolume(player, volume);
}

void JournalBridgeKit::SetPlayerSendLevel(audio::KitHandle player, uint32_t index, float level) {
  Bridge("SetPlayerSendLevel");
  kit_.SetPlayerSendLevel(player, index, level);
}

void JournalBridgeKit::StartPlayback(audio::KitHandle player, uint32_t playback) {
  Bridge("StartPlayback");
  kit_.StartPlayback(player, playback);
}

void JournalBridgeKit::NotePlayerStatusRead(audio::KitHandle player, int32_t status) {
  Bridge("NotePlayerStatusRead");
  kit_.NotePlayerStatusRead(player, status);
}

void JournalBridgeKit::PausePlayer(audio::KitHandle player, uint32_t flag) {
  Bridge("PausePlayer");
  kit_.PausePlayer(player, flag);
}

void JournalBridgeKit::UpdatePlayerPlaybacks(audio::KitHandle player) {
  Bridge("UpdatePlayerPlaybacks");
  kit_.UpdatePlayerPlaybacks(player);
}

void JournalBridgeKit::StopPlayer(audio::KitHandle player) {
  Bridge("StopPlayer");
  kit_.StopPlayer(player);
}

// Journalled under its own name, apart from StopPlayer: a test that lists one of the two gets no
// line for the other.
void JournalBridgeKit::StopPlayerWithRelease(audio::KitHandle player) {
  Bridge("StopPlayerWithRelease");
  kit_.StopPlayerWithRelease(player);
}

void JournalBridgeKit::ResetPlayerParameters(audio::KitHandle player) {
  Bridge("ResetPlayerParameters");
  kit_.ResetPlayerParameters(player);
}

// The kit gets the caller's own vector, so events it adds there are seen by the caller directly,
// with no copy between.
void JournalBridgeKit::ExecuteKitServer(std::vector<audio::KitEvent>& events) {
  Bridge("ExecuteKitServer");
  kit_.ExecuteKitServer(events);
}

void JournalBridgeKit::ServerStepDone() {
  Bridge("ServerStepDone");
  kit_.ServerStepDone();
}

}  // namespace test::sound
