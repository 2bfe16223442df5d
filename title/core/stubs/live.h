// Stand-in for the Live services and save-data layers (subsystems 17 and 18): the services
// the core calls. Recording stub; title/live's public header replaces it.
#pragma once

#include <cstdint>

namespace title::live {

void InitLiveServices();
void SetOnlineInitialised();
void ExitToDashboard();
// 13 in this system: the default video-mode index.
uint32_t GetOnlineStatusWord();
uint32_t GetOnlineModeWord();
void ProcessSystemNotifications();
void PumpUserAndSoundtrack();
void InitStorageState();
void ShutdownStorageState();
void ApplyMusicVolume();

}  // namespace title::live
