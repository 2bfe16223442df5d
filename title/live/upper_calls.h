// The calls of this layer into the areas above it, through LiveUpperServices (live.h): each
// answers "nothing" while its slot is empty.
#pragma once

#include <cstdint>

#include "title/live/live.h"

namespace title::live::upper {

// The table is looked up on every call, so a slot filled later takes effect at once and nothing
// here has to be refreshed.
inline const LiveUpperServices& U() { return CurrentLiveUpperServices(); }

// The text of a message id, or null.
inline const char* MessageText(int32_t id) { return U().messageText ? U().messageText(id) : nullptr; }
inline uint8_t OnlineMenuAlive() { return U().onlineMenuAlive ? U().onlineMenuAlive() : 0; }
// An empty slot answers 0, which reads as not idle, whereas IsSystemUiTaskIdle answers 1 when its
// request does not exist.
inline uint32_t HubDialogIdle() { return U().hubDialogIdle ? U().hubDialogIdle() : 0; }

// A call made while the slot is empty is dropped and not repeated once the slot is filled. The
// same holds for the other calls here that return nothing.
inline void InitSaveProgress() {
  if (U().initSaveProgress) U().initSaveProgress();
}
inline void OpenSaveProgress(int32_t priority) {
  if (U().openSaveProgress) U().openSaveProgress(priority);
}
inline void CloseSaveProgress() {
  if (U().closeSaveProgress) U().closeSaveProgress();
}
inline void ResetSaveProgress() {
  if (U().resetSaveProgress) U().resetSaveProgress();
}
inline void ReleaseSaveProgress() {
  if (U().releaseSaveProgress) U().releaseSaveProgress();
}
inline void UpdateSaveProgress() {
  if (U().updateSaveProgress) U().updateSaveProgress();
}
inline bool IsSaveProgressOpen() { return U().isSaveProgressOpen ? U().isSaveProgressOpen() : false; }
// The one query whose empty answer is true: it has to agree with IsSaveProgressOpen answering
// false, so that a missing display counts as closed and hidden.
inline bool IsSaveProgressHidden() { return U().isSaveProgressHidden ? U().isSaveProgressHidden() : true; }
inline void DrawSaveProgressText(const char* text) {
  if (U().drawSaveProgressText) U().drawSaveProgressText(text);
}
// With an empty slot the icon is left exactly as the caller passed it.
inline void CreateStatusIcon(HeldIcon& icon, uint32_t kind) {
  if (U().createStatusIcon) U().createStatusIcon(icon, kind);
}
inline void ReleaseStatusIcon(HeldIcon& icon) {
  if (U().releaseStatusIcon) U().releaseStatusIcon(icon);
}

// Nothing installed: no game (the board's play mode 3).
inline int32_t PlayMode() { return U().playMode ? U().playMode() : 3; }
// The empty answer is -1 because 0 would read as a real index.
inline int32_t SidePadIndex(uint32_t side) { return U().sidePadIndex ? U().sidePadIndex(side) : -1; }
inline void SetActiveSides(uint32_t mode) {
  if (U().setActiveSides) U().setActiveSides(mode);
}
// With an empty slot none of the three outputs is written, so the caller has to give them values
// beforehand if it reads them afterwards.
inline void GetSideButtons(uint32_t side, int32_t* preset, uint16_t* codes, uint8_t* flag) {
  if (U().getSideButtons) U().getSideButtons(side, preset, codes, flag);
}
inline void SetSideButtons(uint32_t side, int32_t preset, const uint16_t* codes, const uint8_t* flag) {
  if (U().setSideButtons) U().setSideButtons(side, preset, codes, flag);
}
// Works on the caller's codes in place; they keep their values when the slot is empty.
inline void ApplyButtonPreset(uint16_t* codes, int32_t preset) {
  if (U().applyButtonPreset) U().applyButtonPreset(codes, preset);
}
inline void SetFlagByte(uint8_t* flag) {
  if (U().setFlagByte) U().setFlagByte(flag);
}
// An empty slot answers 0, meaning no difference, whatever the flag and the value hold.
inline uint32_t IsFlagByteDifferent(const uint8_t* flag, uint32_t value) {
  return U().isFlagByteDifferent ? U().isFlagByteDifferent(flag, value) : 0;
}

inline void SetDisplayScalingMode(uint32_t mode) {
  if (U().setDisplayScalingMode) U().setDisplayScalingMode(mode);
}
inline void SetDisplayPictureLevel(float level) {
  if (U().setDisplayPictureLevel) U().setDisplayPictureLevel(level);
}
inline void ApplySoundGain(int32_t category, float gain) {
  if (U().applySoundGain) U().applySoundGain(category, gain);
}
inline void EndRunOnNetworkFailure() {
  if (U().endRunOnNetworkFailure) U().endRunOnNetworkFailure();
}
// The answer 0 can come from an empty slot as well as from an installed call that returns 0.
inline int32_t GameFlowMode() { return U().gameFlowMode ? U().gameFlowMode() : 0; }

}  // namespace title::live::upper
