// Public header of the Live services and the save-data layer: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/live/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>

#include "title/files/archive.h"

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

// The active user's controller 0-3, or -1 when nobody is signed in.
int32_t GetActiveUserIndex();
// The confirm/cancel swap: 0 = A confirms and B cancels, non-zero = B confirms and A cancels.
uint32_t IsButtonSwapEnabled();
// Sets (value non-zero) or clears the user's bit in the set of additional users.
void SetActiveUserOnline(int32_t user, uint8_t value);

// --- What the file layer calls in the storage and Live layers ---
// The overlay archive the storage layer keeps mounted, its list of file roots, and the
// unreadable-disc thread. Tests install an overlay archive and set the root flag; the stand-in
// disc-error thread only logs and counts.

// The mounted overlay archive (null: none mounted).
void SetOverlayArchive(const files::ArchiveDirectory* directory);
const files::ArchiveDirectory* GetOverlayArchive();
// The storage layer's root flag: the first root is listed while it is set.
void SetStorageRootFlag(bool set);

bool ReadBackupFile(const char* name);
uint32_t ReadBackupFileSlot(const char* name, uint8_t* destination, uint32_t capacity);
uint32_t WriteBackupFileSlot(const char* name);
const char* InstallFileErrorHandler(int32_t index);

// Starts the thread that shows the unreadable-disc message; returns its handle (here: the
// number of starts so far).
uintptr_t StartDirtyDiscErrorThread();
int DiscErrorThreadStarts();
void ResetDiscErrorThreadStarts();

}  // namespace title::live
