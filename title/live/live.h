// Public header of the Live services and the save-data layer: what the rest of the title calls.
// The save-data layer's own header is title/live/storage/storage.h, included here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xam/online_reads.h"
#include "platform/xam/xam.h"
#include "rex/base/byte_order.h"
#include "title/base/tasks.h"
#include "title/files/files.h"
#include "title/live/live_constants.h"
#include "title/live/storage/storage.h"

namespace rex {
class SettingsRegistry;
}  // namespace rex

namespace title::live {

inline constexpr int32_t kNoUser = -1;
inline constexpr uint32_t kLiveUsers = 4;
// The bit of a user (0-3) in the masks of signed-in and online users.
inline constexpr uint32_t UserBit(uint32_t user) { return uint32_t{1} << user; }
// A notification listener's handle is open unless it is 0 or -1.
inline constexpr bool IsOpenHandle(uint32_t handle) { return handle != 0 && handle != 0xFFFFFFFF; }

// --- What this layer asks of the areas above it --------------------------------------------------

// The calls this layer makes into the areas above it. Each of those areas fills its part of the
// one table when its code is loaded (InstallLiveUpperServices); a slot nobody filled answers
// "nothing": no text, no window, no icon, no change, 0.
struct LiveUpperServices {
  // The front end: message texts, the menus presence reads, the save progress window (one,
  // owned by the front end) and the status icons this layer holds.
  const char* (*messageText)(int32_t id) = nullptr;
  uint8_t (*onlineMenuAlive)() = nullptr;
  uint32_t (*hubDialogIdle)() = nullptr;
  void (*initSaveProgress)() = nullptr;   // the window's defaults, its part cache emptied
  void (*openSaveProgress)(int32_t priority) = nullptr;
  void (*closeSaveProgress)() = nullptr;
  void (*resetSaveProgress)() = nullptr;  // its nodes released, hidden
  void (*releaseSaveProgress)() = nullptr;  // its part cache emptied (the context's release)
  void (*updateSaveProgress)() = nullptr;
  bool (*isSaveProgressOpen)() = nullptr;
  bool (*isSaveProgressHidden)() = nullptr;  // nothing installed: hidden
  // The status line in the open window's text box.
  void (*drawSaveProgressText)(const char* text) = nullptr;
  // kind 0: the small status icon (shown), kind 1: the save-progress icon.
  void (*createStatusIcon)(HeldIcon& icon, uint32_t kind) = nullptr;
  void (*releaseStatusIcon)(HeldIcon& icon) = nullptr;
  // The board: its play mode, the sides' pads and buttons.
  int32_t (*playMode)() = nullptr;  // nothing installed: 3, no game
  int32_t (*sidePadIndex)(uint32_t side) = nullptr;  // nothing installed: -1
  void (*setActiveSides)(uint32_t mode) = nullptr;
  void (*getSideButtons)(uint32_t side, int32_t* preset, uint16_t* codes, uint8_t* flag) = nullptr;
  void (*setSideButtons)(uint32_t side, int32_t preset, const uint16_t* codes, const uint8_t* flag) = nullptr;
  void (*applyButtonPreset)(uint16_t* codes, int32_t preset) = nullptr;
  void (*setFlagByte)(uint8_t* flag) = nullptr;
  uint32_t (*isFlagByteDifferent)(const uint8_t* flag, uint32_t value) = nullptr;
  // The board display: its scaling mode and picture level.
  void (*setDisplayScalingMode)(uint32_t mode) = nullptr;
  void (*setDisplayPictureLevel)(float level) = nullptr;
  // The sound manager: a category's gain.
  void (*applySoundGain)(int32_t category, float gain) = nullptr;
  // The application: the run ends (or, before the title's main was entered, its phase is
  // cleared) because the network did not start.
  void (*endRunOnNetworkFailure)() = nullptr;
  // The game flow: its current mode.
  int32_t (*gameFlowMode)() = nullptr;
};
// Copies the slots that are set in `part` into the table (the others stay as they are).
void InstallLiveUpperServices(const LiveUpperServices& part);
const LiveUpperServices& CurrentLiveUpperServices();
// The slots of the table above that no area filled, as "<table>.<slot>", for the application's
// check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);
// Fills the Live layer's slots of the tables below it (the file layer's embedded files and disc
// errors); the title's start calls it once, before the global objects are built.
void InstallLiveUpperCalls();

// --- Users and sign-in state -------------------------------------------------------------------

// What the title knows of the four local users. Masks hold user n in bit n.
struct SigninState {
  uint32_t auto_select_minimum = 0;
  uint32_t online_only = 0;  // only users signed in to Live count as signed in
  uint32_t listener = 0;     // the system-area notification listener
  uint32_t signed_in_mask = 0;
  uint32_t signed_in_count = 0;
  uint32_t live_mask = 0;    // platform sign-in state 2, whether or not the user counts
  int32_t system_ui_busy = 0;
  int32_t sign_in_requested = 0;
  int32_t lost_box_open = 0;
  int32_t sign_in_dialog_opened = 0;
  uint32_t participating_mask = 0;
  uint32_t participating_count = 0;
  uint32_t lost_mask = 0;  // participants that signed out or whose slot holds another profile
  uint32_t told_mask = 0;  // lost users whose sign-out message was shown
  uint32_t saved_signed_in_mask = 0;
  uint32_t sign_out_time = 0;  // millisecond tick when nobody was signed in any more; 0: none
  uint64_t identities[kLiveUsers] = {};
};

// The active user word. The disc-error thread reads it while the title's thread writes it, so
// every read and write of it is atomic; a copy of the record copies the value.
class ActiveUserWord {
 public:
  constexpr ActiveUserWord(int32_t user = 0) : value_(user) {}
  ActiveUserWord(const ActiveUserWord& other) : value_(other.load()) {}
  ActiveUserWord& operator=(const ActiveUserWord& other) {
    store(other.load());
    return *this;
  }
  ActiveUserWord& operator=(int32_t user) {
    store(user);
    return *this;
  }
  operator int32_t() const { return load(); }
  // Relaxed: the word is the one value shared, and nothing else is published through it.
  int32_t load() const { return value_.load(std::memory_order_relaxed); }
  void store(int32_t user) { value_.store(user, std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_;
};

// The block and the three words beside it.
struct SigninGlobals {
  SigninState state;
  ActiveUserWord active_user = 0;  // 0-3; any other value counts as none
  uint32_t auto_select_maximum = 0;
  uint32_t sign_in_panes = 0;
};
SigninGlobals& GetSigninGlobals();
SigninState& GetSigninState();

// The active user index when it is below 4 (unsigned), else -1.
int32_t GetActiveUserIndex();
// User 0-3 becomes the active user when none is set; any other value clears the active user.
void ClaimActiveUser(int32_t user);
// Takes the user's profile into use (on non-zero) or out of it; either way forgets the user's
// lost and told bits. Users outside 0-3 are ignored.
void SetUserParticipating(int32_t user, uint32_t on);
// SetUserParticipating(user, on != 0) for users 0-3 other than the active user.
void SetOtherUserParticipating(int32_t user, uint8_t on);
// Counts as signed in and is not a lost participant.
bool IsUserSignedIn(int32_t user);
// The platform's Live identity of the user is Live-enabled.
bool IsUserLiveEnabled(int32_t user);
bool IsUserSignedInOnline(int32_t user);
// 1 while the active user is signed in, on Live and the Live connection is up.
uint8_t IsUserOnline();
// The signed-in user's gamertag into buffer (size bytes); false without asking the platform
// for a user outside 0-3, no buffer, a size of 0 or less, or a user not signed in.
bool GetUserName(int32_t user, char* buffer, int32_t size);
// With no active user and a signed-in count within the auto-select bounds, the first
// signed-in user becomes the active user.
void AutoSelectActiveUser();
// 1 while the system-UI busy word or the sign-in requested word is set. The pad reader asks it
// every frame.
uint32_t IsSystemUiVisible();

// The task that confirms the active user's sign-in and reads the user's profile settings.
class SignInCheckTask final : public base::Task {
 public:
  uint8_t OnStart() override;   // BeginSignInCheck
  uint8_t OnUpdate() override;  // ReadProfileSettings
  uint8_t OnEnd() override;     // FreeSignInRequest

  int32_t check_state = 0;  // the update step's state; above 10 ends the task
  int32_t user = 0;
  uint32_t setting_ids[5] = {};
  uint32_t settings_buffer = 0;  // heap kind 7; 0 when none
  uint32_t settings_size = 0;    // the bytes of settings_buffer
  platform::xam::XOverlapped settings_async;
};
inline constexpr int32_t kSignInCheckDone = 13;

// The one task object, built by its row of the initialiser table (null outside its lifetime).
void ConstructSignInCheckTask();
void DestroySignInCheckTask();
SignInCheckTask* SignInCheckTaskObject();
// Runs AutoSelectActiveUser and starts the sign-in check task.
void StartSignInCheckTask();
// True while the sign-in check task is listed.
bool IsSignInCheckRunning();
uint8_t BeginSignInCheck(SignInCheckTask& task);
uint8_t ReadProfileSettings(SignInCheckTask& task);
uint8_t FreeSignInRequest(SignInCheckTask& task);

// --- Message box ---------------------------------------------------------------------------------

// The platform's message box as a task: opened when no system UI shows, done when it closed and
// the system UI has gone; its UTF-16 texts (title addresses from the title's new) are freed at
// its end.
class MessageBoxTask final : public base::Task {
 public:
  uint8_t OnStart() override;   // OpenMessageBoxDialog
  uint8_t OnUpdate() override;  // WaitMessageBoxClosed
  uint8_t OnEnd() override;     // FreeMessageBoxRequest

  uint32_t title = 0;
  uint32_t text = 0;
  uint32_t labels[3] = {};
  uint32_t count = 0;
  uint32_t focus = 0;
  int32_t user = 0;
  uint32_t style = 0;
  platform::xam::XMessageBoxResult result;
  platform::xam::XOverlapped overlapped;
};

void ConstructMessageBoxTask();
void DestroyMessageBoxTask();
MessageBoxTask* MessageBoxTaskObject();
// False when the task is listed; otherwise fills it (texts copied, a missing title chosen by
// the user) and starts it. At most three buttons are taken.
bool StartMessageBoxTask(MessageBoxTask& task, int32_t user, const char* title, const char* text,
                         const char* const* buttons, uint32_t count, uint32_t focus, uint32_t style);
// On the one message-box task, with style 0 and 1.
bool ShowMessageBox(int32_t user, const char* title, const char* text, const char* const* buttons, uint32_t count,
                    uint32_t focus);
bool ShowMessageBoxAlt(int32_t user, const char* title, const char* text, const char* const* buttons,
                       uint32_t count, uint32_t focus);
bool IsMessageBoxIdle();
// The save-data request task: it carries one request on the task list and runs the save
// context's start, machine, end and draw; built by its row of the initialiser table (null
// outside its lifetime).
void ConstructSaveDataRequestTask();
void DestroySaveDataRequestTask();
base::Task* SaveDataRequestTaskObject();
// -1 after a cancelled or failed box, else the pressed button.
int32_t GetMessageBoxResult();
uint8_t OpenMessageBoxDialog(MessageBoxTask& task);
uint8_t WaitMessageBoxClosed(MessageBoxTask& task);
uint8_t FreeMessageBoxRequest(MessageBoxTask& task);

// --- Online state --------------------------------------------------------------------------------

// One accepted invitation: the local user who accepted it and the platform's accepted-invite
// record exactly as the query filled it (the session search reads the session id at 20..27).
struct InviteRecord {
  int32_t user = 0;
  uint8_t info[platform::xam::kInviteRecordSize] = {};
};
static_assert(sizeof(InviteRecord) == 88);

// The accepted invitations, first in, first out, at most kInviteQueueLimit of them.
class InviteQueue {
 public:
  constexpr bool empty() const { return count_ == 0; }
  constexpr uint32_t size() const { return count_; }
  constexpr bool full() const { return count_ == kInviteQueueLimit; }
  // The oldest record; only while not empty.
  constexpr const InviteRecord& front() const { return records_[head_]; }
  // Appends the record; false (nothing changed) when the queue is full.
  constexpr bool push_back(const InviteRecord& record) {
    if (full()) return false;
    records_[(head_ + count_) % kInviteQueueLimit] = record;
    ++count_;
    return true;
  }
  constexpr void pop_front() {
    if (count_ == 0) return;
    records_[head_] = InviteRecord{};
    head_ = (head_ + 1) % kInviteQueueLimit;
    --count_;
  }
  constexpr void clear() {
    while (!empty()) pop_front();
    head_ = 0;
  }

 private:
  InviteRecord records_[kInviteQueueLimit] = {};
  uint32_t head_ = 0;
  uint32_t count_ = 0;
};

// The console-wide online and profile facts.
struct OnlineState {
  int64_t ticks_per_microsecond = 0;
  uint32_t region_class = 0;
  uint32_t language_flag = 0;
  uint32_t status_word = 0;  // 13: the default video-mode index
  uint8_t button_swap = 0;   // 0: A confirms and B cancels
  uint8_t startup_flags[2] = {};
  uint8_t online_initialised = 0;
  uint32_t game_region = 0;
  uint32_t option_words[3] = {};
  uint8_t option_byte = 0;
  uint8_t live_connection = 0;
  uint8_t network_link = 0;
  uint8_t user_soundtrack = 0;
  uint32_t second_listener = 0;
  uint32_t storage_devices[kLiveUsers] = {};
  uint8_t device_used[kLiveUsers] = {};
  InviteQueue invites;
  uint8_t invite_announced = 0;  // the front invitation was announced and is still there
  platform::xam::XBoundUserList bound_users;
  uint8_t bound_list_read = 0;
};
OnlineState& GetOnlineState();
// Every field its initial value (the ticks per microsecond from the counter's rate, status 13,
// option byte 1, network link 1, second listener all ones, the invite queue empty, the rest 0).
void InitOnlineState(OnlineState& state);
// 0 for region 0x101, 2 when the region has a bit of 0xFF00, else 1.
uint32_t RegionClassOf(uint32_t game_region);

uint32_t GetRegionClass();
uint32_t GetLanguageFlag();
uint32_t GetOnlineStatusWord();
// The confirm/cancel swap: 0 = A confirms and B cancels, non-zero = B confirms and A cancels.
uint8_t IsButtonSwapEnabled();
uint32_t GetGameRegion();
uint8_t IsNetworkLinkUp();
uint8_t IsCustomSoundtrackActive();
void SetOnlineInitialised();
// The platform's performance counter in microseconds; 0 before the counter rate is known.
int64_t ReadMicrosecondClock();
bool IsOnlineLogonComplete();
// Reads the bound user list (zeros when the read fails) and sets the read flag; returns 1.
uint32_t ReadLateBoundUserBlock();
// A negative user means the active user. Signed in and named by a counted entry.
bool IsUserInBoundList(int32_t user);
// The bound list's entry count (at most 32) when the active user is in it, else 0.
uint32_t GetActiveUserBoundListCount();
// Stops the socket layer, the network stack and the online layer, then asks the loader to
// return to the system shell (here: the run ends).
void ExitToDashboard();

// --- The console services (the platform under the title) ----------------------------------------

// Installs the local stand-in of the console's services over `settings` (the running title's
// when null), unless services are installed already (tests install the fake). The platform
// start-up calls it before anything of the Live layer, and the host's network service before it
// reaches the services; each caller stops it once, and the last stop removes the stand-in.
void StartConsoleServices(const rex::SettingsRegistry* settings = nullptr);
// The platform's per-frame pump: completes the requests that are due. The application's update
// calls it before it reads the notifications.
void PumpConsoleServices();
// Closes the title's packages; the last of the callers of StartConsoleServices to stop removes
// the stand-in it installed (the platform shutdown, last).
void StopConsoleServices();

// --- Start-up and notifications ------------------------------------------------------------------
// Once, before the first frame: the online state, the region and language, the CRC table, the
// online layer, network stack and socket layer, the sign-in listener, the Live listener, the
// pop-up position, presence and the bound user list. A failed start of a network layer is
// recorded in the profile-sync request (network_start_failed); the sign-in listener is started
// all the same, the rest of the Live side is not.
void InitLiveServices();
// Once per frame: the sign-in listener, at most one notification of the Live listener, the
// accepted-invite queue, and the exit on a failed network start when the title is set to.
void ProcessSystemNotifications();
// After a failed network start: the platform's line for the player saying why (a port another
// program holds), when it gave one; null otherwise.
const char* NetworkUnavailableText();
// The socket layer's start-up record as the start-up received it (the initialiser table's row
// empties it at exit).
const platform::xam::XSocketStartupData& SocketStartupRecord();
void ReleaseSocketStartupRecord();
// Whether a failed network start-up ends the program: the title's value (LiveTitleValues).
bool ExitOnNetworkFailure();

// --- The accepted-invite queue (in the online state) ---
// Event channels raised: an invitation announced, the bound user list changed (parameter 0).
inline constexpr uint32_t kInviteAnnouncedEvent = 1;
inline constexpr uint32_t kBoundListChangedEvent = 2;
// Appends an invitation (its 84-byte record copied whole); false, with a log line, when the
// queue is full.
bool QueueAcceptedInvite(int32_t user, const uint8_t* info);
// Once per frame, after the notification: drops the front invitation when its user is not
// signed in, else announces it (event channel 1) once no system UI shows and neither the
// sign-in check, the leaderboard task nor the profile-block task is listed.
void UpdatePendingInvite();
// Removes the front invitation (if any) and clears the announced flag.
void PopPendingInvite();
// Empties the queue and clears the announced flag.
void ClearInviteQueue(OnlineState& state);
// The queue's row of the initialiser table: built empty, emptied at exit.
void ConstructInviteQueue();
void DestroyInviteQueue();
// The active user (0-3) counts as signed in (not a lost participant).
bool IsActiveUserSignedIn();

// --- Presence, award marks and the award task ----------------------------------------------------

// Award id n of user u is bit n mod 32 of award word 3u + n / 32: ids 0-95 per user.
inline constexpr uint32_t kAwardWordsPerUser = 3;
inline constexpr uint32_t kAwardWords = kAwardWordsPerUser * kLiveUsers;
inline constexpr uint32_t kAwardIdsPerUser = 32 * kAwardWordsPerUser;

// The awards marked for the users and not yet handed to the award task.
struct ProfileSyncRequest {
  uint32_t award_words[kAwardWords] = {};
  uint8_t network_start_failed = 0;  // the Live start-up could not start the network or online layer
  uint8_t pending = 0;               // the award words hold marks not handed over yet
};
ProfileSyncRequest& GetProfileSyncRequest();

// Marks award `id` of a signed-in user for the award task (an id of 96 or more is refused).
void MarkUserAward(int32_t user, uint32_t id);
// Once per frame (the storage pump): hands the marked awards to the award task when it is free,
// else keeps them for the next frame.
void StartProfileSync();

// One award as the platform's award write reads it: user index and award id, big-endian.
struct AwardRecord {
  uint8_t bytes[8] = {};
  static AwardRecord Of(uint32_t user, uint32_t award_id) {
    AwardRecord r;
    rex::StoreBe32(r.bytes, user);
    rex::StoreBe32(r.bytes + 4, award_id);
    return r;
  }
  uint32_t User() const { return rex::LoadBe32(bytes); }
  uint32_t AwardId() const { return rex::LoadBe32(bytes + 4); }
};
static_assert(sizeof(AwardRecord) == 8);

// The award task: writes the awards of the signed-in users (ids 1-12 from bits 0-11) to their
// profiles with one platform request.
class ProfileSyncTask final : public base::Task {
 public:
  uint8_t OnStart() override;   // BeginProfileSyncTask
  uint8_t OnUpdate() override;  // UpdateProfileSyncTask
  uint8_t OnEnd() override;     // EndProfileSyncTask

  int32_t sync_state = 6;  // 0, 1, 2, 4, or 6 (finished)
  uint32_t award_words[kAwardWords] = {};
  platform::xam::XOverlapped request;
  std::vector<AwardRecord> awards;
};
inline constexpr int32_t kProfileSyncDone = 6;

// Builds the task in `memory` (sizeof(ProfileSyncTask) bytes) and returns it.
ProfileSyncTask* ConstructProfileSyncTask(void* memory);
// Releases the award list's storage, then the task base.
void DestroyProfileSyncTask(ProfileSyncTask* task);
// DestroyProfileSyncTask, then, with bit 0 of flags, frees the object's block (the title's delete).
// The deleting destructor of the task's table, for an owner that frees the task through it;
// the title's one task is a static object and never freed, so nothing calls it.
ProfileSyncTask* DeleteProfileSyncTask(ProfileSyncTask* task, uint32_t flags);
// The one award task, built by its row of the initialiser table (null outside its lifetime).
void ConstructProfileSyncTaskObject();
void DestroyProfileSyncTaskObject();
ProfileSyncTask* ProfileSyncTaskObject();
uint8_t BeginProfileSyncTask(ProfileSyncTask& task);
uint8_t UpdateProfileSyncTask(ProfileSyncTask& task);
uint8_t EndProfileSyncTask(ProfileSyncTask& task);
// False while the task is listed; otherwise copies the 12 award words into it and starts it.
bool StartProfileSyncTask(ProfileSyncTask& task, const uint32_t* award_words);

// --- Presence, storage and invites (what the game flow calls) ---
// Publishes the presence contexts of one user 0-3, or of every user for a negative value.
void UpdatePresenceContexts(int32_t user);
// Drops the player context: clears storage slot 0 and its backup page for the active user.
void ResetStorageSlots();
// An announced accepted invite waits for the user: for a user outside 0-3 any announced invite;
// for 0-3 the front one when it is the user's and the user is signed in.
bool HasPendingInviteFor(int32_t user);
// The user of the front announced invite, or -1.
int32_t PeekPendingInviteUser();
// 1 while the save-data task is not alive.
uint8_t IsSaveDataTaskIdle();
// The user (a negative user: the active user) is signed in, so storage can be used.
bool IsStorageAvailable(int32_t user);
// Starts loading the user's save (-1: the active user) into the user's slot: with offer_new a
// missing save may be made anew; auto_mode goes to the remembered device without asking.
void RequestSlotLoad(uint8_t offer_new, uint8_t auto_mode, int32_t user);
// Starts saving the user's slot (-1: the active user); with only_if_auto_save only while the
// slot's auto-save word is set, and then without questions on a device used before.
void RequestSlotSave(uint8_t only_if_auto_save, int32_t user);
// Starts the choice of the storage device for the user (-1: the active user).
void StartBackupCheck(int32_t user);
// True while no save-data request runs.
bool IsSaveDataIdle();
// At the end of the run, while the save-data task is still alive: its save under way is
// finished as FinishSaveUnderWay says (save_data/save_data.h).
void FinishSaveInProgress();
// Starts writing `length` bytes from `source` (copied at once) as the title profile block of
// the tag; false while a transfer runs.
bool StartProfileBlockWrite(const uint8_t* source, uint32_t length, uint32_t tag);

// --- Leaderboards (what the rankings screen calls) ---
inline constexpr uint32_t kLeaderboardEntries = 101;

// One row of a leaderboard read.
struct LeaderboardEntry {
  uint32_t rank = 0;  // 1 the best; 0xFFFFFFFF an empty entry
  uint64_t xuid = 0;
  char gamertag[16] = {};  // NUL-terminated, at most 15 characters
  int64_t rating = 0;
  int32_t column2 = 0;
  int32_t column3 = 0;
  int32_t column4 = 0;
  uint32_t reserved[2] = {};
};

// The results of the last read.
struct LeaderboardResults {
  uint32_t total_rows = 0xFFFFFFFF;  // rows of the whole board
  uint16_t row_count = 0;            // entries the read filled
  int16_t user_row = -1;             // the entry of the user's own row; -1 none
  LeaderboardEntry entries[kLeaderboardEntries];
  LeaderboardEntry top_entry;
};

// Starts a read of kind 2 (false while a read runs or for another kind): flags bit 1 the user's
// friends; else a start rank of 1 or more `rows` rows from it, else `rows` rows around the user.
bool StartLeaderboardRead(uint32_t kind, uint32_t flags, uint32_t rows, int32_t start_rank);
// Ends the running read.
void StopLeaderboardRead();
// False while a read runs; otherwise stores its success (when the pointer is not null), true.
bool IsLeaderboardReady(uint8_t* succeeded);
// The results of the last read once it has ended with success; null while a read runs or after
// a failure.
const LeaderboardResults* GetLeaderboardResults();
// Opens the system gamer card of the player when the active user is online and the id is not 0.
void ShowGamerCardTask(const uint64_t* xuid);

// --- Privileges ---
// Platform privilege ids the title asks for.
inline constexpr uint32_t kPrivilegeMultiplayer = 254;
inline constexpr uint32_t kPrivilegeCommunications = 252;
inline constexpr uint32_t kPrivilegeCommunicationsFriends = 251;
inline constexpr uint32_t kPrivilegeProfileViewing = 249;
inline constexpr uint32_t kPrivilegeProfileViewingFriends = 248;
inline constexpr uint32_t kPrivilegeUserContent = 247;
inline constexpr uint32_t kPrivilegeUserContentFriends = 246;
// The active user, signed in, may play multiplayer sessions.
bool HasMultiplayerPrivilege();
// True when every signed-in user may see content made by anyone; stores through friends_only
// (when not null) 1 when every signed-in user may at least see their friends' content.
bool HasContentPrivilege(uint8_t* friends_only);
// The signed-in users may see the player's content (as anyone's, as a friend's of the active
// user, or as the active user's own).
bool CanViewPlayerContent(const uint64_t* player);

// --- System UI requests ---
// Kinds of request.
inline constexpr int32_t kSystemUiGamerCard = 0;
inline constexpr int32_t kSystemUiPlayerReview = 1;
inline constexpr int32_t kSystemUiAchievements = 2;
inline constexpr int32_t kSystemUiFriends = 3;
inline constexpr int32_t kSystemUiLateBound = 6;

// Opens one of the platform's interfaces for the active user and waits until the system UI has
// been shown and has gone again.
class SystemUiRequest final : public base::Task {
 public:
  uint8_t OnStart() override;   // RunSystemUiTask
  uint8_t OnUpdate() override;  // WaitSystemUiClosed
  uint8_t OnEnd() override;     // EndSystemUiRequest

  int32_t kind = 0;
  uint64_t target = 0;  // the other player of a gamer card or review
  uint8_t seen_busy = 0;
};
void ConstructSystemUiRequest();
void DestroySystemUiRequest();
SystemUiRequest* SystemUiRequestObject();
// Each starts the request when its condition holds (the active user online, or for the
// achievements signed in; a player's id not 0).
void ShowPlayerReviewTask(const uint64_t* xuid);
void ShowLateBoundUiTask();
uint8_t RunSystemUiTask(SystemUiRequest& request);
uint8_t WaitSystemUiClosed(SystemUiRequest& request);
uint8_t EndSystemUiRequest(SystemUiRequest& request);

// --- The leaderboard task ---
inline constexpr uint32_t kLeaderboardQueries = 5;
inline constexpr int32_t kBoardAroundUser = 11;
inline constexpr int32_t kBoardByRank = 12;
inline constexpr int32_t kBoardFriends = 13;
inline constexpr int32_t kBoardFriendStats = 14;
inline constexpr int32_t kBoardFinished = 16;
inline constexpr uint32_t kNoEnumerator = 0xFFFFFFFF;

// Runs one leaderboard read: its states, the platform request and buffers, and the results.
class LeaderboardTask final : public base::Task {
 public:
  uint8_t OnStart() override;   // LeaderboardTaskStart
  uint8_t OnUpdate() override;  // RunLeaderboardTask
  uint8_t OnEnd() override;     // LeaderboardTaskEnd

  int32_t read_state = 0;       // 11, 12, 13, 14 or 16
  int32_t next_read_state = 0;  // after the pending request; 16 none
  uint8_t request_pending = 0;
  uint8_t succeeded = 0;
  uint64_t user_xuid = 0;
  platform::xam::XOverlapped request;
  uint32_t xuid_count = 0;
  uint32_t xuid_list = 0;  // u64 XUIDs from the title's new; 0 none
  uint32_t query_count = 0;
  LeaderboardResults results;
  int32_t start_rank = 0;
  uint32_t row_count = 0;
  uint32_t enumerator = kNoEnumerator;
  platform::xam::XStatsQuery queries[kLeaderboardQueries];
  uint32_t rows_buffer = 0;     // the platform's statistics results, from the title's new
  uint32_t friends_buffer = 0;  // the platform's friend records, from the title's new
  // The sizes the platform gave for the two buffers (what the reads may look at).
  uint32_t rows_buffer_size = 0;
  uint32_t friends_buffer_size = 0;
};
void ConstructLeaderboardTask();
void DestroyLeaderboardTask();
LeaderboardTask* LeaderboardTaskObject();
void InitLeaderboardResults(LeaderboardResults& results);
bool EnumerateLeaderboard(LeaderboardTask& task);
bool ReadUserStats(LeaderboardTask& task);
// Copies the platform row (its columns read from the task's rows buffer) into the entry.
void FillLeaderboardEntry(const LeaderboardTask& task, LeaderboardEntry* entry, const platform::xam::XStatsRow* row);
void ReadLeaderboardRows(LeaderboardTask& task);
void BuildFriendsXuidList(LeaderboardTask& task);
void BuildFriendsLeaderboard(LeaderboardTask& task);
bool StartLeaderboardTask(LeaderboardTask& task, uint32_t kind, int32_t start_rank, uint32_t row_count,
                          uint32_t flags);
uint8_t LeaderboardTaskStart(LeaderboardTask& task);
uint8_t RunLeaderboardTask(LeaderboardTask& task);
uint8_t LeaderboardTaskEnd(LeaderboardTask& task);

// --- The profile block in the user's online storage ---
// Carries one transfer of the profile block (the payload behind the save header), either way.
class ProfileBlockTask final : public base::Task {
 public:
  uint8_t OnStart() override;   // BeginProfileBlockTransfer
  uint8_t OnUpdate() override;  // UpdateProfileBlockTask
  uint8_t OnEnd() override;     // EndProfileBlockTask

  int32_t mode = 0;            // 0 download, 1 upload
  uint32_t path_buffer = 0;    // 1024 bytes from the title's new
  uint32_t block_buffer = 0;   // heap kind 7
  uint32_t block_size = 0;     // payload length + 16
  platform::xam::XStorageDownloadResults download_results;
  uint8_t* destination = nullptr;  // the caller's record of a read
  uint32_t destination_length = 0;
  uint32_t expected_tag = 0;
  platform::xam::XOverlapped async;
  uint8_t outcome = 0;  // 1 when the transfer completed
  HeldIcon status_icon;
  uint8_t transfer_started = 0;  // the platform request was issued by this start
};
void ConstructProfileBlockTask();
void DestroyProfileBlockTask();
ProfileBlockTask* ProfileBlockTaskObject();
// False while the task is listed; otherwise prepares a read into `destination` of `length`
// bytes of a block carrying `tag`, starts the task and returns true.
bool StartProfileBlockRead(ProfileBlockTask& task, uint8_t* destination, uint32_t length, uint32_t tag);
bool StartProfileBlockReadGlobal(uint8_t* destination, uint32_t length, uint32_t tag);
// False while the task is listed; otherwise builds the block from `length` bytes of `source`
// (copied now), starts the task and returns true.
bool WriteTitleProfileBlock(ProfileBlockTask& task, const uint8_t* source, uint32_t length, uint32_t tag);
// False while the task is listed; otherwise stores its outcome (when not null) and returns true.
bool PollProfileBlockTask(uint8_t* outcome);
uint8_t BeginProfileBlockTransfer(ProfileBlockTask& task);
uint8_t UpdateProfileBlockTask(ProfileBlockTask& task);
uint8_t EndProfileBlockTask(ProfileBlockTask& task);
// --- (end of the online reads) ---

// --- What the session core of matchmaking calls ---
// 1 when the active user is signed in and online (the online service's connection is up).
uint8_t IsUserOnline();
// The signed-in user mask: bit (1 << u) while local user u (0..3) is signed in.
uint32_t GetSignedInUserMask();
// Non-zero when the user 0..3 holds the platform privilege (252 communications, 251
// friends-only communications).
uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege);
// Takes the announced front invite for the active user (any user without one): its 84 bytes of
// information (the session id at 20..27) into the destination, the record removed; 0, with
// nothing changed, when none waits for that user or the destination is null.
uint8_t TakePendingInvite(uint8_t* destination);
// 1 while the system-UI request task is not listed.
uint32_t IsSystemUiTaskIdle();
// Starts the friends list of the system UI when the profile user is online.
void ShowFriendsTask();
// Starts the achievements view of the system UI for the profile user (nothing without one).
void ShowAchievementsTask();
// The late-bound system module's second export with (1, user, 0, request); 120 when the export
// is missing.
uint32_t CallBoundSystemExportB(uint32_t user, platform::xam::XOverlapped* request);

// --- What the file layer calls in the Live layer ---
// Starts the thread that shows the platform's disc error and ends the run (the file layer calls
// it once per run). The thread's handle is neither kept nor closed.
void StartDirtyDiscErrorThread();
// The thread's routine: the disc error for the active user (255 without one).
uint32_t ShowDirtyDiscError(uint32_t parameter);

}  // namespace title::live
