// The storage state: the two slots with their users, the per-frame pump, the backup page, the
// slot-0 accessors, the two storage events, and the options, volumes and side buttons applied.
#include <cstring>

#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/storage/storage_constants.h"
#include "title/live/storage/storage_log.h"
#include "title/live/live_values.h"
#include "title/live/upper_calls.h"

namespace title::live {

namespace {

// Receives the board's live settings of a side that has no stored copy.
constinit SideButtonSettings g_scratch_buttons;

constexpr uint32_t kEventChannelA = 0;
constexpr uint32_t kEventChannelB = 1;
// Option word 0 clamped to 0-2 chooses these scaling modes; mode 2 is never chosen.
constexpr uint32_t kScreenModes[3] = {0, 1, 3};
constexpr uint32_t kSoundCategoryCount = 5;
constexpr int32_t kMusicCategory = 4;
// All eight codes at this value take the preset's codes.
constexpr uint16_t kPresetCode = 110;

StorageState& State() { return GetStorageState(); }
StorageSlot& Slot0() { return GetStorageState().slots[0]; }

// The stored copy of a side's settings: side 0 in slot 0, side 1 in slot 1 while it has a user.
StorageSlot* StoredButtonsSlot(int32_t side) {
  if (side == 0) return &State().slots[0];
  if (side == 1 && State().slot_user[1] >= 0) return &State().slots[1];
  return nullptr;
}

}  // namespace

// --- the slot's typed fields ----------------------------------------------------------------------

SideButtonSettings LoadSideButtonSettings(rex::ByteView b) {
  SideButtonSettings s;
  s.preset = static_cast<int32_t>(b.Be32(0));
  s.side_flag = b.U8(4);
  s.reserved = b.U8(5);
  for (uint32_t i = 0; i < 8; ++i) s.codes[i] = b.Be16(6 + 2 * i);
  s.reserved_tail[0] = b.U8(22);
  s.reserved_tail[1] = b.U8(23);
  return s;
}

void StoreSideButtonSettings(rex::MutableByteView b, const SideButtonSettings& s) {
  b.SetBe32(0, static_cast<uint32_t>(s.preset));
  b.SetU8(4, s.side_flag);
  b.SetU8(5, s.reserved);
  for (uint32_t i = 0; i < 8; ++i) b.SetBe16(6 + 2 * i, s.codes[i]);
  b.SetU8(22, s.reserved_tail[0]);
  b.SetU8(23, s.reserved_tail[1]);
}

StoredOptions StorageSlot::Options() const {
  StoredOptions o{};
  for (uint32_t i = 0; i < kStoredOptionWords; ++i) o[i] = Option(i);
  return o;
}

void StorageSlot::SetOptions(const StoredOptions& options) {
  for (uint32_t i = 0; i < kStoredOptionWords; ++i) SetOption(i, options[i]);
}

VolumeSettings StorageSlot::Volumes() const {
  return {static_cast<int32_t>(view().Be32(kSlotEffectsVolumeOffset)),
          static_cast<int32_t>(view().Be32(kSlotMusicVolumeOffset))};
}

void StorageSlot::SetVolumes(const VolumeSettings& volumes) {
  mutable_view().SetBe32(kSlotEffectsVolumeOffset, static_cast<uint32_t>(volumes.effects));
  mutable_view().SetBe32(kSlotMusicVolumeOffset, static_cast<uint32_t>(volumes.music));
}

// --- the state ------------------------------------------------------------------------------------

SideButtonSettings DefaultSideButtonSettings() {
  SideButtonSettings s;
  s.preset = 0;
  // The reserved bytes of a record built here are 0.
  upper::SetFlagByte(&s.side_flag);
  upper::ApplyButtonPreset(s.codes, 0);
  return s;
}

void InitStorageSlot(StorageSlot& slot) {
  for (uint32_t w = 0; w < kAwardIndexCount / 32; ++w) slot.SetAwardWord(w, 0);
  slot.SetOptions(kDefaultStoredOptions);
  slot.SetVolumes({5, 5});
  slot.SetAutoSave(1);
  // Only the fields of the settings: the slot's reserved bytes stay.
  SideButtonSettings buttons = slot.Buttons();
  const SideButtonSettings defaults = DefaultSideButtonSettings();
  buttons.preset = defaults.preset;
  buttons.side_flag = defaults.side_flag;
  std::memcpy(buttons.codes, defaults.codes, sizeof(buttons.codes));
  slot.SetButtons(buttons);
}

void InitStorageState() {
  for (StorageSlot& slot : State().slots) {
    InitStorageSlot(slot);
    slot.SetBackupValid(0);
    slot.MutableBackupPage().Fill(0, 0, kBackupPageSize);
  }
  State().slot_user[0] = kNoUser;
  State().slot_user[1] = kNoUser;
  State().award_recording[0] = 1;
  State().award_recording[1] = 0;
  State().soundtrack_active = 0;
  ApplyVolumeSettings();
  State().events_enabled = 1;
  State().event_a = 0;
  State().event_b = 0;
  memory::SubscribeEvent(kEventChannelA, RaiseStorageEventA, 0, 0);
  memory::SubscribeEvent(kEventChannelB, RaiseStorageEventB, 0, 0);
  LoadEmbeddedArchive();
}

void ShutdownStorageState() {
  // A save whose request task is still listed is finished while the file layer and the
  // console's services are still there. The title's own stop comes here only after it has
  // ended every task and cleared the task list, so there the save task's end has already
  // finished its save (or dropped it, or given up after its bound) and this finds nothing.
  FinishSaveInProgress();
  memory::UnsubscribeEvent(kEventChannelA, RaiseStorageEventA, 0);
  memory::UnsubscribeEvent(kEventChannelB, RaiseStorageEventB, 0);
}

StoredOptionsView GetStoredOptions() { return StoredOptionsView(Slot0()); }
VolumeSettingsView GetVolumeSettings() { return VolumeSettingsView(Slot0()); }
AutoSaveView GetAutoSaveSetting() { return AutoSaveView(Slot0()); }

void SetAutoSaveSetting(const int32_t* value) {
  if (value != nullptr) Slot0().SetAutoSave(*value);
}

void CaptureBackupRam(rex::ByteView page) {
  if (page.size() != kBackupPageSize) {
    rex::log::Warning(kStorage, "a backup page of {} bytes was not taken (pages are {} bytes)", page.size(),
                      kBackupPageSize);
    return;
  }
  Slot0().MutableBackupPage().Write(0, page.data(), kBackupPageSize);
  Slot0().SetBackupValid(1);
}

void RestoreBackupRam(rex::MutableByteView page) {
  if (Slot0().BackupValid() == 0 || page.size() < kBackupPageSize) return;
  page.Write(0, Slot0().BackupPage().data(), kBackupPageSize);
}

void PumpUserAndSoundtrack() {
  State().slot_user[0] = GetActiveUserIndex();
  StartProfileSync();
  const uint8_t active = IsCustomSoundtrackActive();
  if (active != State().soundtrack_active) {
    State().soundtrack_active = active;
    ApplyVolumeSettings();
  }
}

void SetStorageEventsEnabled(uint8_t value) { State().events_enabled = value; }

bool TakeStorageEventA() {
  if (State().events_enabled == 0 || State().event_a == 0) return false;
  State().event_a = 0;
  return true;
}

bool TakeStorageEventB() {
  if (State().events_enabled == 0 || State().event_b == 0) return false;
  State().event_b = 0;
  return true;
}

void RaiseStorageEventA(uint32_t, uint32_t parameter) {
  if (parameter == 0 || IsUserSignedIn(GetActiveUserIndex())) State().event_a = 1;
}

void RaiseStorageEventB(uint32_t, uint32_t) { State().event_b = 1; }

// --- options and volumes --------------------------------------------------------------------------

void SetStoredOptions(const StoredOptions& options) {
  Slot0().SetOptions(options);
  ApplyScreenModeOption(options[0]);
  ApplyDisplayFactorOption(options[1]);
}

void ApplyScreenModeOption(int32_t value) {
  int32_t index = value > 0 ? value : 0;
  if (index > 2) index = 2;
  upper::SetDisplayScalingMode(kScreenModes[index]);
}

void ApplyDisplayFactorOption(int32_t value) {
  // The option plus 5 as a 32-bit addition (it wraps; no signed overflow).
  const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(value) + 5u);
  const float factor = static_cast<float>(static_cast<double>(sum) * static_cast<double>(CurrentLiveTitleValues().displayFactorStep));
  upper::SetDisplayPictureLevel(factor);
}

void ApplyVolumeSettings() {
  const VolumeSettings levels = Slot0().Volumes();
  float music = static_cast<float>(levels.music) * CurrentLiveTitleValues().volumeStep;
  if (State().soundtrack_active != 0) music = kSoundtrackMusicGain;
  const float effects = static_cast<float>(levels.effects) * CurrentLiveTitleValues().volumeStep;
  for (uint32_t category = 0; category < kSoundCategoryCount; ++category) {
    const int32_t c = static_cast<int32_t>(category);
    upper::ApplySoundGain(c, c == kMusicCategory ? music : effects);
  }
}

void SetVolumeSettings(const VolumeSettings& volumes) {
  Slot0().SetVolumes(volumes);
  ApplyVolumeSettings();
}

// --- side buttons ---------------------------------------------------------------------------------

SideButtonSettings GetSideButtonSettings(int32_t side) {
  if (const StorageSlot* slot = StoredButtonsSlot(side)) return slot->Buttons();
  upper::GetSideButtons(static_cast<uint32_t>(side), &g_scratch_buttons.preset, g_scratch_buttons.codes,
                             &g_scratch_buttons.side_flag);
  return g_scratch_buttons;
}

bool UpdateSideButtonSettings(int32_t side, const SideButtonSettings* settings) {
  SideButtonSettings current = GetSideButtonSettings(side);
  bool changed = false;
  if (side >= 0 && side < 2 && settings != nullptr) {
    if (settings->preset != current.preset) {
      current.preset = settings->preset;
      changed = true;
      upper::ApplyButtonPreset(current.codes, settings->preset);
    }
    int count = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      if (settings->codes[i] != current.codes[i]) {
        changed = true;
        current.codes[i] = settings->codes[i];
      }
      if (current.codes[i] == kPresetCode) ++count;
    }
    if (count == 8) upper::ApplyButtonPreset(current.codes, settings->preset);
    if (upper::IsFlagByteDifferent(&current.side_flag, settings->side_flag) != 0) {
      current.side_flag = settings->side_flag;
      changed = true;
    }
  }
  upper::SetSideButtons(static_cast<uint32_t>(side), current.preset, current.codes, &current.side_flag);
  if (StorageSlot* slot = StoredButtonsSlot(side)) slot->SetButtons(current);
  return changed;
}

void ApplyStoredButtonsToSide(int32_t side) {
  const SideButtonSettings defaults = DefaultSideButtonSettings();
  const SideButtonSettings stored = Slot0().Buttons();
  for (int32_t s = 0; s < 2; ++s) {
    const SideButtonSettings& use = s == side ? stored : defaults;
    upper::SetSideButtons(static_cast<uint32_t>(s), use.preset, use.codes, &use.side_flag);
  }
}

void ApplyLocalButtonConfig(int32_t side) {
  ApplyStoredButtonsToSide(side);
  State().award_recording[1] = 0;
}

}  // namespace title::live
