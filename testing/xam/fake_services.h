// The scripted fake of the system services for tests: user slots as the test sets them (a
// sign-in change posts notification 10), notifications on demand, requests that complete at
// the next pump, at once, fail or never complete as the test says, message boxes answered when
// the test answers them, the sign-in dialog's outcome, the bound user list, the online layer's
// results, and a journal of the calls that matter to the title's order. The fake clock moves
// the platform's tick and counter. Installs itself while it lives.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xam/xam.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/xam/fake_users.h"

namespace test::xam {

using platform::xam::MessageBoxAnswer;
using platform::xam::MessageBoxContent;

// Message boxes as the test sees them.
class FakeDialogs final : public platform::xam::DialogBacking {
 public:
  void Open(const MessageBoxContent& content) override {
    opened.push_back(content);
    open = true;
  }
  std::optional<MessageBoxAnswer> Poll() override {
    if (!open) return std::nullopt;
    std::optional<MessageBoxAnswer> a = answer ? answer : auto_answer;
    if (a) {
      open = false;
      answer.reset();
    }
    return a;
  }
  void Close() override {
    open = false;
    ++closed_without_answer;
  }

  std::vector<MessageBoxContent> opened;
  bool open = false;
  // The answer of the box that is open (given at the next pump), or of every box.
  std::optional<MessageBoxAnswer> answer;
  std::optional<MessageBoxAnswer> auto_answer;
  int closed_without_answer = 0;
};

class FakeServices final : public platform::xam::SystemServices {
 public:
  using RequestPlan = platform::xam::SystemServices::RequestPlan;
  using Mode = RequestPlan::Mode;

  // With `fake_clock` the fake's clock drives the guest clock while the fake lives (the tick
  // starts at 1000 ms). The destructor joins the platform's threads before it uninstalls itself.
  explicit FakeServices(platform::xam::ServicesConfig config = DefaultConfig(), bool fake_clock = true);
  ~FakeServices() override;

  static platform::xam::ServicesConfig DefaultConfig();

  // --- users ---
  // The slots as the test scripts them (every slot empty until the test signs somebody in).
  FakeUsers& users() { return *users_; }
  // Signs a user in (state 1 console only, 2 Live) with this identity; posts 10 with the mask.
  void SignIn(uint32_t user, uint64_t xuid, const std::string& name, uint32_t state = platform::xam::kSigninLocal,
              bool live_enabled = false);
  void SignOut(uint32_t user);
  // Sets a whole slot; posts 10 when `notify`.
  void SetSlot(uint32_t user, platform::xam::UserSlot slot, bool notify = true);

  // --- notifications and requests ---
  void Post(uint32_t id, uint32_t parameter) { PostNotification(id, parameter); }
  // The plan of the next request of `call` (queued, one per request), or of all of them.
  void ScriptNext(std::string_view call, RequestPlan plan) { next_plans_[std::string(call)].push_back(plan); }
  void ScriptAll(std::string_view call, RequestPlan plan) { plans_[std::string(call)] = plan; }
  static RequestPlan Fail(uint32_t error) { return RequestPlan{Mode::kFail, error}; }
  static RequestPlan Never() { return RequestPlan{Mode::kNever, 0}; }
  static RequestPlan AtOnce() { return RequestPlan{Mode::kAtOnce, 0}; }

  // --- dialogs ---
  FakeDialogs& dialogs() { return *dialogs_; }
  // While set, the sign-in dialog stays open.
  bool hold_signin_dialog = false;
  // Run when the sign-in dialog closes (before 9 with 0 is posted), e.g. to sign a user in.
  std::function<void(FakeServices&)> on_signin_dialog;

  // --- scripted answers ---
  uint32_t signin_info_missing = 0;  // users whose sign-in information answers 1317
  std::optional<uint32_t> listener_result;  // a handle to answer in place of a new listener
  uint32_t bound_list_result = 0;
  platform::xam::XBoundUserList bound_list{};
  int32_t online_layer_result = 0;
  uint32_t network_stack_result = 0;
  uint32_t socket_layer_result = 0;
  std::optional<uint16_t> granted_socket_version;
  uint32_t logon_state = platform::xam::kLogonStateOffline;
  // The accepted-invite record the platform holds for a user (84 bytes); a user without one
  // answers 1627.
  std::map<uint32_t, std::vector<uint8_t>> accepted_invites;
  uint32_t media_state_result = 0;
  uint32_t media_state = 0;

  // The users the disc error was shown for, in order (ShowDiscErrorAndExit runs on a thread of
  // its own; this fake neither shows anything nor ends a run).
  std::vector<uint32_t> DiscErrorUsers() const;

  // --- the journal ---
  std::vector<std::string> calls;
  // How often each handle was asked for its next notification.
  std::map<uint32_t, uint32_t> notification_reads;
  std::vector<std::string> CallsOf(std::initializer_list<std::string_view> prefixes) const;

  // --- the clock ---
  rex::FakeClockSource& clock() { return *clock_; }
  void SetTickMs(uint64_t ms) { clock_->Set(ms * (rex::Clock::kGuestTickFrequency / 1000)); }
  void AdvanceMs(uint64_t ms) { clock_->Advance(ms * (rex::Clock::kGuestTickFrequency / 1000)); }

  // --- overrides ---
  uint32_t QueryUserSigninInfo(uint32_t user, uint32_t flags, platform::xam::XUserSigninInfo* info) override;
  uint32_t QueryUserName(uint32_t user, char* buffer, uint32_t size) override;
  uint32_t OpenNotificationListener(uint64_t area_mask) override;
  uint32_t XNotifyGetNext(uint32_t listener, uint32_t match, uint32_t* id, uint32_t* parameter) override;
  void XNotifyPositionUI(uint32_t position) override;
  uint32_t SetUserContextValue(uint32_t user, uint32_t id, uint32_t value) override;
  // Journal: "ReadProfileSettingsRequest <user> <count> <size> <block|none>" and
  // "SendUserServiceRequestA <user>:<award> ..." with the result.
  uint32_t ReadProfileSettingsRequest(uint32_t title_id, uint32_t user, uint32_t count, const uint32_t* ids,
                                      uint32_t* size, uint8_t* results, platform::xam::XOverlapped* overlapped) override;
  uint32_t SendUserServiceRequestA(uint32_t count, const uint8_t* records, platform::xam::XOverlapped* overlapped) override;
  uint32_t ShowMessageBoxDialog(uint32_t user, const char16_t* title, const char16_t* text, uint32_t count,
                                const char16_t* const* labels, uint32_t focus, uint32_t style,
                                platform::xam::XMessageBoxResult* result, platform::xam::XOverlapped* overlapped) override;
  uint32_t ShowSigninDialog(uint32_t panes, uint32_t flags) override;
  // The system interfaces, journalled as "<call> <user>" (with the player's XUID in hex).
  uint32_t ShowGamerCardDialog(uint32_t user, uint64_t xuid) override;
  uint32_t ShowPlayerReviewDialog(uint32_t user, uint64_t xuid) override;
  uint32_t ShowAchievementsDialog(uint32_t user) override;
  uint32_t ShowFriendsDialog(uint32_t user) override;
  uint32_t CallBoundSystemExportD(uint32_t user, uint32_t argument) override;
  uint32_t CallBoundSystemExportA(platform::xam::XBoundUserList* list) override;
  int32_t StartOnlineLayer() override;
  uint32_t StartNetworkStack(uint32_t parameters) override;
  uint32_t StartSocketLayer(uint16_t version, platform::xam::XSocketStartupData* data) override;
  uint32_t StopSocketLayer() override;
  uint32_t StopNetworkStack() override;
  uint32_t StopOnlineLayer() override;
  uint32_t GetOnlineLogonState() override { return logon_state; }
  // Journalled: "XGetGameRegion", "GetConsoleRegion", "InvokeOnlineServiceC <user> -> <r>",
  // "InvokeSystemServiceA -> <r>".
  uint32_t XGetGameRegion() override;
  uint32_t GetConsoleRegion() override;
  uint32_t InvokeOnlineServiceC(uint32_t user, uint8_t* record) override;
  uint32_t InvokeSystemServiceA(uint32_t* state) override;
  void ShowDiscErrorAndExit(uint32_t user) override;
  void ReturnToSystemShell(const char* name, uint32_t flags) override;

 protected:
  RequestPlan PlanRequest(std::string_view call) override;
  bool SigninDialogDone() override { return !hold_signin_dialog; }
  void OnSigninDialogClosed() override;

 private:
  FakeUsers* users_;
  FakeDialogs* dialogs_;
  std::map<std::string, std::deque<RequestPlan>, std::less<>> next_plans_;
  std::map<std::string, RequestPlan, std::less<>> plans_;
  std::optional<rex::FakeClockSource> clock_;
  platform::xam::SystemServices* previous_;
  mutable std::mutex disc_error_mutex_;
  std::vector<uint32_t> disc_error_users_;
};

}  // namespace test::xam
