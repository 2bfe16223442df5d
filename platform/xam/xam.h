// The console's system services as the title calls them: requests, handles, the clock, the
// console settings, the four users, notification listeners, the system UI (message box and
// sign-in dialog), the late-bound user list, the online layer's start and stop, and the exit
// to the system shell. Each call is named as the title's code names it; its comment says which
// export of the console it stands for. Platform records are native structs.
//
// One `SystemServices` object is installed for the process (`InstallServices`); the free
// functions at the end call it. Two backings make one: the local stand-in of the game program
// (`MakeLocalServices`, local_services.h) and the scripted fake of the tests (testing/xam).
//
// Everything runs on the title's thread. Requests complete only in `Pump`, which the game
// application's update runs once per frame before it reads the notifications; dialogs wait on
// the process's main thread and are handed back there.
//
// The system UI is one at a time: opening a dialog posts notification 9 with 1 before anything
// can complete; its completion writes the outputs, then the status, then posts 9 with 0. A
// dialog asked for while one shows is refused with 170.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xam/notifications.h"
#include "platform/xam/overlapped.h"
#include "platform/xam/users.h"

namespace rex {
class SettingsRegistry;
}

namespace platform::xam {

inline constexpr uint32_t kErrorBusy = 170;        // a system UI is already showing
inline constexpr uint32_t kErrorCancelled = 1223;  // the user closed a dialog without a choice
inline constexpr uint32_t kErrorNotImplemented = 120;  // a late-bound export that is not there

// Message-box styles the title passes (XMB_*).
inline constexpr uint32_t kMessageBoxNoIcon = 0;
inline constexpr uint32_t kMessageBoxErrorIcon = 1;
inline constexpr uint32_t kMaxMessageBoxButtons = 3;

// Flags of ShowSigninDialog.
inline constexpr uint32_t kSigninDialogOnlineOnly = 2;

// XMSGBOX_RESULT: the pressed button first.
struct XMessageBoxResult {
  uint32_t button = 0;
  uint16_t passcode[4] = {};
};
static_assert(sizeof(XMessageBoxResult) == 12);

// The profile settings read: the result block's header and the size of one setting in it.
inline constexpr uint32_t kProfileSettingsHeaderSize = 8;
inline constexpr uint32_t kProfileSettingSize = 40;
inline constexpr uint32_t kMaxProfileSettingIds = 32;
// The user service's award write: one record is {user index u32, award id u32}, big-endian.
inline constexpr uint32_t kAwardRecordSize = 8;
inline constexpr uint32_t kMaxAwardRecordsPerRequest = 4 * 96;

// The socket layer's start-up record (the first fields of WSADATA).
struct XSocketStartupData {
  uint16_t version = 0;  // granted
  uint16_t high_version = 0;
  char description[257] = {};
  char status[129] = {};
};

// The accepted-invite record (84 bytes): invitee id, inviter id, title id, the host's session
// information (60 bytes, beginning with the session id) and a flag word.
inline constexpr uint32_t kInviteRecordSize = 84;

// The late-bound user list (3848 bytes): a count and 32 entries of 120 bytes.
struct XBoundUser {
  uint64_t xuid = 0;
  uint8_t reserved0[16] = {};
  uint32_t user_index = 0;  // offset 24: the local user 0-3
  uint8_t reserved1[8] = {};
  uint32_t flags = 0;       // offset 36: bit 0 marks an entry the title counts
  uint8_t reserved2[80] = {};
};
static_assert(sizeof(XBoundUser) == 120 && offsetof(XBoundUser, user_index) == 24 && offsetof(XBoundUser, flags) == 36);
inline constexpr uint32_t kBoundUserListEntries = 32;
struct XBoundUserList {
  uint32_t count = 0;
  uint32_t reserved = 0;
  XBoundUser entries[kBoundUserListEntries];
};
static_assert(sizeof(XBoundUserList) == 3848);

// What the console's settings say, read from the `xam.*` settings.
struct ServicesConfig {
  uint32_t game_region = 0;  // XGetGameRegion
  uint32_t language = 0;     // the console language code
  bool live = false;         // user 0 signed in to Live and the online logon complete
  bool auto_dialogs = false; // dialogs answer their first button at once
};
// `xam.game_region`, `xam.language`, `xam.live`, `xam.auto_dialogs` (defaults in
// xam_constants.h; a value out of range is logged and the default kept).
ServicesConfig ConfigFromSettings(const rex::SettingsRegistry* settings);

// A message box as the services hand it to their dialog backing, in UTF-8.
struct MessageBoxContent {
  uint32_t user = 0;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  uint32_t focus = 0;
  uint32_t style = 0;
};
struct MessageBoxAnswer {
  bool cancelled = false;
  uint32_t button = 0;
};

// Where message boxes are shown. At most one is open at a time.
class DialogBacking {
 public:
  virtual ~DialogBacking() = default;
  virtual void Open(const MessageBoxContent& content) = 0;
  // Asked at each platform pump while the box is open: the answer once there is one.
  virtual std::optional<MessageBoxAnswer> Poll() = 0;
  // The request was cancelled: the box goes without an answer.
  virtual void Close() = 0;
};

// Answers every box with its first button at once and logs its texts.
class FirstButtonDialogs final : public DialogBacking {
 public:
  void Open(const MessageBoxContent& content) override;
  std::optional<MessageBoxAnswer> Poll() override { return MessageBoxAnswer{}; }
  void Close() override {}
};

class SystemServices {
 public:
  SystemServices(ServicesConfig config, std::unique_ptr<Users> users, std::unique_ptr<DialogBacking> dialogs);
  virtual ~SystemServices();
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  SystemRequests& requests() { return requests_; }
  Users& users() { return *users_; }
  Notifications& notifications() { return notifications_; }
  const ServicesConfig& config() const { return config_; }

  // --- requests and handles ---
  // Completes the requests that are due (the game application's update, once per frame).
  virtual void Pump() { requests_.Pump(); }
  // XGetOverlappedResult.
  uint32_t GetAsyncResult(const XOverlapped* record, uint32_t* result, uint32_t wait) const {
    return SystemRequests::GetAsyncResult(record, result, wait);
  }
  // XGetOverlappedExtendedError.
  int32_t GetAsyncExtendedError(const XOverlapped* record) const { return requests_.GetAsyncExtendedError(record); }
  // XCancelOverlapped.
  uint32_t CancelSystemRequest(XOverlapped* record) { return requests_.CancelSystemRequest(record); }
  // CreateEvent: a handle, or 0 when none can be made. Nothing here signals it.
  virtual uint32_t CreateEventObject(uint32_t manual_reset, uint32_t initial_state);
  // CloseHandle, for events and listeners: 1, or 0 for a handle that is not open.
  virtual uint32_t CloseObjectHandle(uint32_t handle);
  size_t OpenHandleCount() const { return handles_.size(); }

  // --- console settings ---
  // XGetGameRegion.
  virtual uint32_t XGetGameRegion() { return config_.game_region; }
  // ExGetXConfigSetting of the console language (through XGetLanguage).
  virtual uint32_t GetConsoleRegion() { return config_.language; }

  // --- users (XamUser*) ---
  virtual uint32_t QueryUserSigninState(uint32_t user) { return users_->QueryUserSigninState(user); }
  virtual uint32_t QueryUserSigninInfo(uint32_t user, uint32_t flags, XUserSigninInfo* info) {
    return users_->QueryUserSigninInfo(user, flags, info);
  }
  virtual uint32_t QueryUserName(uint32_t user, char* buffer, uint32_t size) {
    return users_->QueryUserName(user, buffer, size);
  }
  virtual uint32_t QueryUserXuid(uint32_t user, uint64_t* xuid) { return users_->QueryUserXuid(user, xuid); }
  virtual uint32_t QueryUsersAreFriends(uint32_t user, const uint64_t* xuids, uint32_t count, uint32_t* result,
                                        XOverlapped* overlapped) {
    return users_->QueryUsersAreFriends(user, xuids, count, result, overlapped);
  }
  virtual uint32_t CheckUserPrivilege(uint32_t user, uint32_t privilege, uint32_t* result) {
    return users_->CheckUserPrivilege(user, privilege, result);
  }
  virtual uint32_t SetUserContextValue(uint32_t user, uint32_t id, uint32_t value) {
    return users_->SetUserContextValue(user, id, value);
  }

  // --- profile settings and awards ---
  // XamUserReadProfileSettings(title id, user, ids, in/out size, result block, overlapped).
  // Without a result block, or with *size below the size needed (8 + 40 per id): 122 with *size
  // set to that size. With the block, the result block big-endian: the count (u32 at 0), the
  // title address of the settings (u32 at 4; 0 when the block is not title memory), then from
  // offset 8 the 40-byte settings, one per id in the order asked (user u32 at 4, XUID at 8, id
  // u32 at 16, data type u8 at 24, the value at 32: s32, or s64 for type 2; other types read
  // as 0); an id the profile does not hold reads as a 32-bit 0. With an overlapped record the
  // block is written at a later pump (997), without one inside the call (0). 87 without ids,
  // with more than kMaxProfileSettingIds or without a size; 1317 for a user not signed in, also
  // as the status of a read whose user signed out before it completed.
  virtual uint32_t ReadProfileSettingsRequest(uint32_t title_id, uint32_t user, uint32_t count, const uint32_t* ids,
                                              uint32_t* size, uint8_t* results, XOverlapped* overlapped);
  // XMsgStartIORequest of the user service (service 251, message 0x000B0008): writes `count`
  // award records (kAwardRecordSize bytes each) to the users' profiles. 997 with the request
  // pending (the records are read at once and stored at a later pump; a record of a user who is
  // not signed in then is skipped); 1627 when refused: no records, more than
  // kMaxAwardRecordsPerRequest, or no overlapped record.
  virtual uint32_t SendUserServiceRequestA(uint32_t count, const uint8_t* records, XOverlapped* overlapped);
  // Ours: the award ids the profile in the user's slot holds by the requests so far.
  std::set<uint32_t> Awards(uint32_t user) const;

  // --- notifications ---
  // XamNotifyCreateListener: a handle, or 0 for an empty mask.
  virtual uint32_t OpenNotificationListener(uint64_t area_mask);
  // XNotifyGetNext: 1 when a notification was taken (the listener's oldest, or its oldest with
  // id `match` when that is not 0), else 0.
  virtual uint32_t XNotifyGetNext(uint32_t listener, uint32_t match, uint32_t* id, uint32_t* parameter);
  // XNotifyPositionUI: where the platform's pop-ups show.
  virtual void XNotifyPositionUI(uint32_t position) { popup_position_ = position; }
  uint32_t PopupPosition() const { return popup_position_; }
  // Ours: queues a notification on every listener of its area.
  void PostNotification(uint32_t id, uint32_t parameter) { notifications_.Post(id, parameter); }

  // --- system UI ---
  // XamShowMessageBoxUI: 997 with the dialog open (the result record and the overlapped record
  // complete at a later pump), 170 while another system UI shows, 87 for bad arguments (no
  // text buttons, more than three, a focus outside them, no result or overlapped record).
  virtual uint32_t ShowMessageBoxDialog(uint32_t user, const char16_t* title, const char16_t* text, uint32_t count,
                                        const char16_t* const* labels, uint32_t focus, uint32_t style,
                                        XMessageBoxResult* result, XOverlapped* overlapped);
  // XamShowSigninUI: 0 with the dialog open (it closes at a later pump; here at the next one, no
  // choice being asked of anybody), 170 while another system UI shows.
  virtual uint32_t ShowSigninDialog(uint32_t panes, uint32_t flags);
  bool SystemUiShowing() const { return ui_showing_; }
  // The system interfaces of a signed-in user: XamShowGamerCardUIForXUID, XamShowPlayerReviewUI,
  // XamShowAchievementsUI, XamShowFriendsUI and the late-bound export D. 0 with the interface
  // open (notification 9 with 1; here nothing is shown and it closes at the next pump, with 9
  // and 0), 170 while another system UI shows, 1317 for a user who is not signed in.
  virtual uint32_t ShowGamerCardDialog(uint32_t user, uint64_t xuid);
  virtual uint32_t ShowPlayerReviewDialog(uint32_t user, uint64_t xuid);
  virtual uint32_t ShowAchievementsDialog(uint32_t user);
  virtual uint32_t ShowFriendsDialog(uint32_t user);
  virtual uint32_t CallBoundSystemExportD(uint32_t user, uint32_t argument);

  // --- late-bound exports and the online layer ---
  // Late-bound export A (by ordinal at start-up): fills the bound user list; 0 on success.
  virtual uint32_t CallBoundSystemExportA(XBoundUserList* list);
  // Late-bound export B (a, user, b, request): starts the module's system UI request on the
  // block. The module is not there: 120, and nothing is shown.
  virtual uint32_t CallBoundSystemExportB(uint32_t a, uint32_t user, uint32_t b, XOverlapped* request) {
    (void)a, (void)user, (void)b, (void)request;
    return kErrorNotImplemented;
  }
  // XOnlineStartup: negative on failure.
  virtual int32_t StartOnlineLayer() { return 0; }
  // NetDll_DAzaStartup: non-zero on failure, as when the network cannot start here (below).
  virtual uint32_t StartNetworkStack(uint32_t parameters) {
    (void)parameters;
    return network_unavailable_.empty() ? 0 : kErrorFunctionFailed;
  }
  // The network cannot start, for this reason (one line for the player, ours): the network
  // stack's start then fails. Empty: it can.
  void SetNetworkUnavailable(std::string reason) { network_unavailable_ = std::move(reason); }
  const std::string& network_unavailable() const { return network_unavailable_; }
  // NetDll_WSAStartup: grants the version asked for; non-zero on failure.
  virtual uint32_t StartSocketLayer(uint16_t version, XSocketStartupData* data);
  // NetDll_WSACleanup, NetDll_DAzaCleanup, XOnlineCleanup.
  virtual uint32_t StopSocketLayer() { return 0; }
  virtual uint32_t StopNetworkStack() { return 0; }
  virtual uint32_t StopOnlineLayer() { return 0; }
  // XOnlineGetLogonState: 3 (logged on) with `xam.live`, else 0.
  virtual uint32_t GetOnlineLogonState() { return config_.live ? kLogonStateOnline : kLogonStateOffline; }
  // --- accepted invitations, the media player and the disc error ---
  // The online layer's accepted-invite query (XMsgInProcessCall to service 252, message
  // 0x00058023): fills the kInviteRecordSize-byte accepted-invite record of the user; 0, or 1627
  // when there is none to read. Here no invitation is ever pending: 1627.
  virtual uint32_t InvokeOnlineServiceC(uint32_t user, uint8_t* record);
  // The media player's state query (XMsgInProcessCall to service 250, message 0x00070009):
  // stores the state; 0, or an error code. Here no user soundtrack plays: 0 with state 0.
  virtual uint32_t InvokeSystemServiceA(uint32_t* state);
  // XamShowDirtyDiscErrorUI for the user (255: any user), then the return to the system shell.
  // Runs on a thread of the platform's own (threads.h): logs the read error, shows it with the
  // host's message-box presenter when there is one and waits for its answer (or for the thread
  // to be asked to stop, or for the run to end), then asks the runtime to end the run loop with
  // exit code 1. It never exits the process or the thread itself.
  virtual void ShowDiscErrorAndExit(uint32_t user);

  // XamLoaderLaunchTitle back to the shell: asks the runtime to end the run loop (the title's
  // thread then leaves the title the ordinary way). It never exits the process itself.
  virtual void ReturnToSystemShell(const char* name, uint32_t flags);
  bool ShellRequested() const { return shell_requested_; }

 protected:
  // How a request of `call` completes; the fake scripts it. Default: at the next pump.
  struct RequestPlan {
    enum class Mode { kNextPump, kAtOnce, kFail, kNever };
    Mode mode = Mode::kNextPump;
    uint32_t error = 0;  // kFail: the call's status
  };
  virtual RequestPlan PlanRequest(std::string_view call) {
    (void)call;
    return {};
  }
  // One award of a completed award request.
  struct AwardGrant {
    uint32_t user = 0;
    uint64_t xuid = 0;
    uint32_t award_id = 0;
  };
  // Stores the awards of a completed request (every user signed in); the local stand-in keeps
  // them in its award file. Default: in memory, by XUID.
  virtual RequestOutcome StoreAwards(const std::vector<AwardGrant>& grants);
  // The profile settings of a signed-in user as a read of `ids` sees them; the local stand-in
  // reads its settings file here. Default: the user slot's.
  virtual std::map<uint32_t, UserProperty> ProfileSettingsOf(uint32_t user, const std::vector<uint32_t>& ids) {
    (void)ids;
    return users_->Slot(user).profile_settings;
  }

  // The awards a signed-in user has earned, by id; the local stand-in reads its award file here.
  // Default: the ones stored in memory for the user's XUID.
  virtual std::set<uint32_t> EarnedAwards(uint32_t user);
  // The achievements box's text: the title's awards, how many and which are earned.
  std::string AchievementsText(uint32_t user);

  // Asked at each pump while the sign-in dialog shows: true when it closes now.
  virtual bool SigninDialogDone() { return true; }
  // The sign-in dialog has closed (before notification 9 with 0): the fake signs users in.
  virtual void OnSigninDialogClosed() {}

  uint32_t NewHandle();
  void OpenSystemUi();
  void CloseSystemUi();
  DialogBacking& dialogs() { return *dialogs_; }

 private:
  class MessageBoxWork;
  class SigninDialogWork;
  class InterfaceWork;
  // Opens a system interface's box (TITLE, TEXT and the button kInterfaceBoxButton) for a user
  // who is signed in; its request completes when the box is answered.
  uint32_t OpenInterface(const char* call, uint32_t user, const std::string& title, const std::string& text);
  uint32_t StartPlanned(const RequestPlan& plan, XOverlapped* record, std::unique_ptr<SystemRequests::Work> work);

  ServicesConfig config_;
  std::string network_unavailable_;
  std::unique_ptr<Users> users_;
  std::unique_ptr<DialogBacking> dialogs_;
  Notifications notifications_;
  std::map<uint32_t, char> handles_;  // 'e' event, 'l' listener
  uint32_t next_handle_ = 0xF8000004;
  uint32_t popup_position_ = 0;
  bool ui_showing_ = false;
  bool shell_requested_ = false;
  std::map<uint64_t, std::set<uint32_t>> awards_;  // by XUID
  XOverlapped signin_request_;
  XOverlapped interface_request_;
  // Last, so that pending requests are cancelled while the rest still stands.
  SystemRequests requests_;
};

// The process's services (not owned); nullptr removes them.
void InstallServices(SystemServices* services);
SystemServices* CurrentServices();

// --- the calls, on the installed services -----------------------------------------------------
// Without installed services each call fails as the console's would without the service (no
// user, no listener, 1627) and the first such call is logged.

// The clock (KeQueryPerformanceCounter and KeQueryPerformanceFrequency of rex/kernel); these
// need no services. GetTickCountMs is the counter in milliseconds as a u32 that wraps.
uint32_t GetTickCountMs();
uint32_t ReadPerformanceCounter(uint64_t* counter);
uint32_t ReadPerformanceFrequency(uint64_t* frequency);

void PumpServices();
uint32_t GetAsyncResult(const XOverlapped* record, uint32_t* result, uint32_t wait);
int32_t GetAsyncExtendedError(const XOverlapped* record);
uint32_t CancelSystemRequest(XOverlapped* record);
uint32_t CreateEventObject(uint32_t manual_reset, uint32_t initial_state);
uint32_t CloseObjectHandle(uint32_t handle);
uint32_t XGetGameRegion();
uint32_t GetConsoleRegion();
uint32_t QueryUserSigninState(uint32_t user);
uint32_t QueryUserSigninInfo(uint32_t user, uint32_t flags, XUserSigninInfo* info);
uint32_t QueryUserName(uint32_t user, char* buffer, uint32_t size);
uint32_t QueryUserXuid(uint32_t user, uint64_t* xuid);
uint32_t QueryUsersAreFriends(uint32_t user, const uint64_t* xuids, uint32_t count, uint32_t* result,
                              XOverlapped* overlapped);
uint32_t CheckUserPrivilege(uint32_t user, uint32_t privilege, uint32_t* result);
uint32_t SetUserContextValue(uint32_t user, uint32_t id, uint32_t value);
uint32_t ReadProfileSettingsRequest(uint32_t title_id, uint32_t user, uint32_t count, const uint32_t* ids,
                                    uint32_t* size, uint8_t* results, XOverlapped* overlapped);
uint32_t SendUserServiceRequestA(uint32_t count, const uint8_t* records, XOverlapped* overlapped);
uint32_t OpenNotificationListener(uint64_t area_mask);
uint32_t XNotifyGetNext(uint32_t listener, uint32_t match, uint32_t* id, uint32_t* parameter);
void XNotifyPositionUI(uint32_t position);
uint32_t ShowMessageBoxDialog(uint32_t user, const char16_t* title, const char16_t* text, uint32_t count,
                              const char16_t* const* labels, uint32_t focus, uint32_t style,
                              XMessageBoxResult* result, XOverlapped* overlapped);
uint32_t ShowSigninDialog(uint32_t panes, uint32_t flags);
uint32_t ShowGamerCardDialog(uint32_t user, uint64_t xuid);
uint32_t ShowPlayerReviewDialog(uint32_t user, uint64_t xuid);
uint32_t ShowAchievementsDialog(uint32_t user);
uint32_t ShowFriendsDialog(uint32_t user);
uint32_t CallBoundSystemExportD(uint32_t user, uint32_t argument);
uint32_t CallBoundSystemExportA(XBoundUserList* list);
uint32_t CallBoundSystemExportB(uint32_t a, uint32_t user, uint32_t b, XOverlapped* request);
int32_t StartOnlineLayer();
uint32_t StartNetworkStack(uint32_t parameters);
// Why the network cannot start here (SystemServices::SetNetworkUnavailable); null when it can.
const char* NetworkUnavailableReason();
uint32_t StartSocketLayer(uint16_t version, XSocketStartupData* data);
uint32_t StopSocketLayer();
uint32_t StopNetworkStack();
uint32_t StopOnlineLayer();
uint32_t GetOnlineLogonState();
void ReturnToSystemShell(const char* name, uint32_t flags);
uint32_t InvokeOnlineServiceC(uint32_t user, uint8_t* record);
uint32_t InvokeSystemServiceA(uint32_t* state);
// Without installed services the error is still logged and the run still ends with code 1.
void ShowDiscErrorAndExit(uint32_t user);

}  // namespace platform::xam
