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

// 1 when either of the two system-UI visibility words (the system UI itself, or a sign-in
// request) is non-zero, else 0. The pad reader asks it every frame.
uint32_t IsSystemUiVisible();
// The two words, as the platform's notifications set them.
void SetSystemUiWords(uint32_t system_ui, uint32_t sign_in_request);

}  // namespace title::live
