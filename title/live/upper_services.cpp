// The table of calls into the areas above this layer (LiveUpperServices, live.h).
#include "title/base/upper_table.h"
#include "title/live/live.h"

namespace title::live {

namespace {
// Constant-initialized with every slot null, so the table is usable before any dynamic initializer
// runs, and an installer called that early is not overwritten later.
constinit LiveUpperServices g_upper{};

// A null value means that the caller does not supply this slot, so what is there stays. It follows
// that installing null cannot empty a slot. Both arguments must have the same function type, but
// two slots of equal type could be swapped without a compile error.
template <typename T>
void Take(T& slot, T value) {
  if (value != nullptr) slot = value;
}

// Pairs each slot with its name for the report on unfilled slots. A new slot needs an entry here
// and also a Take line in InstallLiveUpperServices.
constexpr base::UpperSlot<LiveUpperServices> kUpperSlots[] = {
    ZQR_UPPER_SLOT(LiveUpperServices, messageText),
    ZQR_UPPER_SLOT(LiveUpperServices, onlineMenuAlive),
    ZQR_UPPER_SLOT(LiveUpperServices, hubDialogIdle),
    ZQR_UPPER_SLOT(LiveUpperServices, initSaveProgress),
    ZQR_UPPER_SLOT(LiveUpperServices, openSaveProgress),
    ZQR_UPPER_SLOT(LiveUpperServices, closeSaveProgress),
    ZQR_UPPER_SLOT(LiveUpperServices, resetSaveProgress),
    ZQR_UPPER_SLOT(LiveUpperServices, releaseSaveProgress),
    ZQR_UPPER_SLOT(LiveUpperServices, updateSaveProgress),
    ZQR_UPPER_SLOT(LiveUpperServices, isSaveProgressOpen),
    ZQR_UPPER_SLOT(LiveUpperServices, isSaveProgressHidden),
    ZQR_UPPER_SLOT(LiveUpperServices, drawSaveProgressText),
    ZQR_UPPER_SLOT(LiveUpperServices, createStatusIcon),
    ZQR_UPPER_SLOT(LiveUpperServices, releaseStatusIcon),
    ZQR_UPPER_SLOT(LiveUpperServices, playMode),
    ZQR_UPPER_SLOT(LiveUpperServices, sidePadIndex),
    ZQR_UPPER_SLOT(LiveUpperServices, setActiveSides),
    ZQR_UPPER_SLOT(LiveUpperServices, getSideButtons),
    ZQR_UPPER_SLOT(LiveUpperServices, setSideButtons),
    ZQR_UPPER_SLOT(LiveUpperServices, applyButtonPreset),
    ZQR_UPPER_SLOT(LiveUpperServices, setFlagByte),
    ZQR_UPPER_SLOT(LiveUpperServices, isFlagByteDifferent),
    ZQR_UPPER_SLOT(LiveUpperServices, setDisplayScalingMode),
    ZQR_UPPER_SLOT(LiveUpperServices, setDisplayPictureLevel),
    ZQR_UPPER_SLOT(LiveUpperServices, applySoundGain),
    ZQR_UPPER_SLOT(LiveUpperServices, endRunOnNetworkFailure),
    ZQR_UPPER_SLOT(LiveUpperServices, gameFlowMode)};
// Stops the build when a slot is missing from the list above. It does not look at the Take lines,
// which have to be kept complete by hand.
static_assert(base::NamesEverySlot<LiveUpperServices>(kUpperSlots));
}  // namespace

// Merges a partial table into the shared one, so several areas can each install their own part in
// any order. For example, a table with only messageText set changes that slot and leaves the other
// 26 alone. If two parts fill the same slot, the later one wins.
void InstallLiveUpperServices(const LiveUpperServices& p) {
  LiveUpperServices& u = g_upper;
  Take(u.messageText, p.messageText);
  Take(u.onlineMenuAlive, p.onlineMenuAlive);
  Take(u.hubDialogIdle, p.hubDialogIdle);
  Take(u.initSaveProgress, p.initSaveProgress);
  Take(u.openSaveProgress, p.openSaveProgress);
  Take(u.closeSaveProgress, p.closeSaveProgress);
  Take(u.resetSaveProgress, p.resetSaveProgress);
  Take(u.releaseSaveProgress, p.releaseSaveProgress);
  Take(u.updateSaveProgress, p.updateSaveProgress);
  Take(u.isSaveProgressOpen, p.isSaveProgressOpen);
  Take(u.isSaveProgressHidden, p.isSaveProgressHidden);
  Take(u.drawSaveProgressText, p.drawSaveProgressText);
  Take(u.createStatusIcon, p.createStatusIcon);
  Take(u.releaseStatusIcon, p.releaseStatusIcon);
  Take(u.playMode, p.playMode);
  Take(u.sidePadIndex, p.sidePadIndex);
  Take(u.setActiveSides, p.setActiveSides);
  Take(u.getSideButtons, p.getSideButtons);
  Take(u.setSideButtons, p.setSideButtons);
  Take(u.applyButtonPreset, p.applyButtonPreset);
  Take(u.setFlagByte, p.setFlagByte);
  Take(u.isFlagByteDifferent, p.isFlagByteDifferent);
  Take(u.setDisplayScalingMode, p.setDisplayScalingMode);
  Take(u.setDisplayPictureLevel, p.setDisplayPictureLevel);
  Take(u.applySoundGain, p.applySoundGain);
  Take(u.endRunOnNetworkFailure, p.endRunOnNetworkFailure);
  Take(u.gameFlowMode, p.gameFlowMode);
}

// Hands out the shared table itself and not a snapshot: later installs show through the reference,
// so a caller that wants to restore the old state must copy it first.
const LiveUpperServices& CurrentLiveUpperServices() { return g_upper; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("LiveUpperServices", &g_upper, kUpperSlots, unfilled);
}

}  // namespace title::live
