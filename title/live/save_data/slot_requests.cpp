// The slot requests: the user's slot saved or loaded as the 4,204-byte payload of the save
// file, the device choice, and what a finished load applies to the board, the sound and the
// display.
#include "title/live/save_data/save_data.h"
#include "title/live/upper_calls.h"

namespace title::live {

namespace {

// A negative user stands for the active one; with no active user the result is still not a usable
// index, so both slot requests go on to check availability.
int32_t Resolve(int32_t user) { return user < 0 ? GetActiveUserIndex() : user; }

// Slot 0 or 1 of the user, or -1.
int32_t SlotOf(int32_t user) {
  // Slot 0 is compared first, so it wins when both slots name the same user.
  const StorageState& s = GetStorageState();
  if (user == s.slot_user[0]) return 0;
  if (user == s.slot_user[1]) return 1;
  return -1;
}

void ResetSlot(StorageSlot& slot) {
  InitStorageSlot(slot);
  slot.SetBackupValid(0);
  rex::MutableByteView page = slot.MutableBackupPage();
  for (size_t i = 0; i < page.size(); ++i) page.data()[i] = 0;
}

void ApplyButtons(uint32_t side, const StorageSlot& slot) {
  const SideButtonSettings b = slot.Buttons();
  upper::SetSideButtons(side, b.preset, b.codes, &b.side_flag);
}

// Marks again the kept awards (0-11) that are set in the slot, in increasing order.
void MarkSlotAwards(int32_t user, const StorageSlot& slot) {
  for (uint32_t n = 0; n < kStoredAwardCount; ++n) {
    // The kept awards are bits in 32-bit words: award 11 is bit 11 of word 0.
    if ((slot.AwardWord(n / 32) >> (n % 32)) & 1u) MarkUserAward(user, n);
  }
}

}  // namespace

void RequestSlotSave(uint8_t only_if_auto_save, int32_t user) {
  user = Resolve(user);
  if (!IsStorageAvailable(user)) return;
  const int32_t slot = SlotOf(user);
  if (slot < 0) return;
  StorageSlot& s = GetStorageState().slots[slot];
  // An explicit save ignores the slot's auto-save setting. The same argument then becomes the
  // request's auto mode, so an automatic save also takes the automatic starter.
  if (only_if_auto_save != 0 && s.AutoSave() == 0) return;
  // The request keeps this pointer, not a copy, so the slot's bytes must stay in place until the
  // task ends.
  PrepareBackupSave(user, s.bytes, kStorageSlotSize, only_if_auto_save, nullptr);
}

void RequestSlotLoad(uint8_t offer_new, uint8_t auto_mode, int32_t user) {
  user = Resolve(user);
  if (!IsStorageAvailable(user)) return;
  StorageState& s = GetStorageState();
  const int32_t slot = SlotOf(user);
  if (slot < 0) return;
  SaveCompleteFunction after = ApplyLoadedFirstSlot;
  if (slot == 1) {
    // The second slot is cleared before its load, so a failed load cannot leave the previous
    // user's data there. The first slot keeps its contents.
    ResetSlot(s.slots[1]);
    after = ApplyLoadedSecondSlot;
    offer_new = 0;
  }
  PrepareBackupLoad(user, s.slots[slot].bytes, kStorageSlotSize, offer_new, auto_mode, after);
}

void StartBackupCheck(int32_t user) { RequestSaveDataCheck(Resolve(user), kStorageSlotSize); }

bool IsSaveDataIdle() { return IsSaveDataTaskIdle() != 0; }

void ApplyLoadedFirstSlot(uint8_t loaded, uint8_t creator_matches) {
  StorageState& s = GetStorageState();
  StorageSlot& slot = s.slots[0];
  // This part runs after a failed load too, applying whatever the slot then holds.
  ApplyButtons(0, slot);
  ApplyVolumeSettings();
  ApplyScreenModeOption(slot.Option(0));
  ApplyDisplayFactorOption(slot.Option(1));
  if (loaded != 0) {
    s.award_recording[0] = creator_matches;
    if (creator_matches != 0) MarkSlotAwards(s.slot_user[0], slot);
  } else {
    // With auto-save off, a later RequestSlotSave(1, user) returns before it starts a task.
    slot.SetAutoSave(0);
  }
}

void ApplyLoadedSecondSlot(uint8_t loaded, uint8_t creator_matches) {
  StorageState& s = GetStorageState();
  StorageSlot& slot = s.slots[1];
  if (loaded != 0) {
    // Only the buttons belong to the second side; volume and display options follow the first slot
    // alone.
    ApplyButtons(1, slot);
    s.award_recording[1] = creator_matches;
    if (creator_matches != 0) MarkSlotAwards(s.slot_user[1], slot);
  } else {
    slot.SetAutoSave(0);
  }
}

void ResetSecondSlot() {
  StorageState& s = GetStorageState();
  s.slot_user[1] = -1;
  ResetSlot(s.slots[1]);
  s.award_recording[1] = 0;
}

void ResetStorageSlots() {
  if (GetActiveUserIndex() < 0) return;
  ResetSlot(GetStorageState().slots[0]);
  // Passing 1, 1 treats the reset slot as a successful load by its creator, so award recording
  // goes on and auto-save is not switched off here.
  ApplyLoadedFirstSlot(1, 1);
  ResetSecondSlot();
  ApplyStoredButtonsToSide(0);
}

}  // namespace title::live
