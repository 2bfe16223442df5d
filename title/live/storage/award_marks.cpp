// Award marks: awards recorded in the user's storage slot and marked for the award task, and the
// sign-in checks the storage code asks.
#include "title/live/live.h"

namespace title::live {

bool IsActiveUserSignedIn() { return IsUserSignedIn(GetActiveUserIndex()); }

// Any negative user stands for the active one here, while RecordAward below accepts only kNoUser
// that way and refuses -2.
bool IsStorageAvailable(int32_t user) {
  if (user < 0) user = GetActiveUserIndex();
  return IsUserSignedIn(user);
}

// Slot 0 wins if both slots name the same user.
StorageSlot* FindSlotForUser(int32_t user) {
  StorageState& s = GetStorageState();
  if (s.slot_user[0] == user) return &s.slots[0];
  if (s.slot_user[1] == user) return &s.slots[1];
  return nullptr;
}

// True means the award was newly marked for the award task; a refusal changes nothing.
bool RecordAward(int32_t index, int32_t user) {
  if (user == kNoUser) user = GetActiveUserIndex();
  if (user < 0 || user >= static_cast<int32_t>(kLiveUsers)) return false;
  StorageSlot* slot = FindSlotForUser(user);
  if (slot == nullptr) return false;
  const StorageState& s = GetStorageState();
  const bool recording = (user == s.slot_user[0] && s.award_recording[0] != 0) ||
                         (user == s.slot_user[1] && s.award_recording[1] != 0);
  if (!recording) return false;
  if (index < 0 || index >= static_cast<int32_t>(kAwardIndexCount)) return false;
  // The range check above keeps the word inside the slot; index 37 gives word 1, bit 5.
  const uint32_t word = static_cast<uint32_t>(index) / 32;
  const uint32_t mask = uint32_t{1} << (static_cast<uint32_t>(index) % 32);
  if ((slot->AwardWord(word) & mask) != 0) return false;
  // Only indexes below kStoredAwardCount leave a bit behind, so only they are refused the second
  // time; index 20 passes and is marked on every call.
  if (static_cast<uint32_t>(index) < kStoredAwardCount) slot->SetAwardWord(word, slot->AwardWord(word) | mask);
  MarkUserAward(user, static_cast<uint32_t>(index));
  return true;
}

}  // namespace title::live
