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
// The platform's performance counter in microseconds; 0 before the counter rate is known.
int64_t ReadMicrosecondClock();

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

// --- Users, sign-in, presence, storage and invites (what the game flow calls) ---
// User 0-3 becomes the active user when none is set; any other value clears the active user.
void ClaimActiveUser(int32_t user);
// Picks an active user when none is set and starts the sign-in check task.
void StartSignInCheckTask();
// True while the sign-in check task is listed.
bool IsSignInCheckRunning();
bool IsUserSignedIn(int32_t user);
// Publishes the presence contexts of one user 0-3, or of every user for a negative value.
void UpdatePresenceContexts(int32_t user);
// Drops the player context: clears storage slot 0 and its backup page for the active user.
void ResetStorageSlots();
// An announced accepted invite waits for the user (any user for -1).
bool HasPendingInviteFor(int32_t user);
// The user of the front announced invite, or -1.
int32_t PeekPendingInviteUser();
// One-shot storage notifications A (sign-in and system) and B (an accepted invite queued):
// true once per notification while the storage events are enabled.
bool TakeStorageEventA();
bool TakeStorageEventB();
// 1 while the save-data task is not alive.
uint8_t IsSaveDataTaskIdle();
// The user (-1: the active user) is signed in, so storage can be used.
bool IsStorageAvailable(int32_t user);
// Starts loading the user's save (-1: the active user) into the user's slot.
void RequestSlotLoad(uint8_t offer_new, uint8_t auto_mode, int32_t user);
// Starts writing `length` bytes from `source` (copied at once) as the title profile block of
// the tag; false while a transfer runs.
bool StartProfileBlockWrite(const uint8_t* source, uint32_t length, uint32_t tag);

// --- What the session core of matchmaking calls ---
// 1 when the active user is signed in and online (the online service's connection is up).
uint8_t IsUserOnline();
// Non-zero while system-link (LAN) play is possible.
uint8_t IsSystemLinkMode();
// 1 when the profile user is signed in and not held back by the two first user masks.
uint32_t TestProfileUserOnlineBit();
// The session-flags word kept in the Live state (published and searched as a session property).
uint32_t GetSessionFlags();
// The signed-in user mask: bit (1 << u) while local user u (0..3) is signed in.
uint32_t GetSignedInUserMask();
// Non-zero when the user 0..3 holds the platform privilege (252 communications, 251
// friends-only communications).
uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege);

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
