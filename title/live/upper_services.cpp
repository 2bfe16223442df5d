// The table of calls into the areas above this layer (LiveUpperServices, live.h).
#include "title/live/live.h"

namespace title::live {

namespace {
constinit LiveUpperServices g_upper{};

template <typename T>
void Take(T& slot, T value) {
  if (value != nullptr) slot = value;
}
}  // namespace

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

const LiveUpperServices& CurrentLiveUpperServices() { return g_upper; }

}  // namespace title::live
