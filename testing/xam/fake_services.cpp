/*
 * Stands in for the system services by overriding their calls: some only answer from the scripted
 * fields, others pass through to the real base class, and many leave a line in the shared journal
 * `calls`. An entry that carries a result is written after the work is done, the others on entry,
 * so the journal's order depends on which kind a call is. User slots and dialogs live in fakes
 * that the base class owns and this class also points to. Construction installs the object as the
 * current services, and destruction puts the previous ones back.
 */
#include "testing/xam/fake_services.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/xam/threads.h"
#include "rex/base/byte_order.h"

namespace test::xam {

using namespace platform::xam;

platform::xam::ServicesConfig FakeServices::DefaultConfig() {
  ServicesConfig c;
  c.game_region = 0x00FF;
  c.language = 1;
  return c;
}

// The base takes ownership of both fakes, and users_ and dialogs_ are plain pointers back into it.
// previous_ is read before this object installs itself, so fakes can nest as long as they are
// destroyed in reverse order.
FakeServices::FakeServices(ServicesConfig config, bool fake_clock)
    : SystemServices(config, std::make_unique<FakeUsers>(), std::make_unique<FakeDialogs>()),
      previous_(CurrentServices()) {
  // The division gives ticks per millisecond, so this is 1000 ms in ticks. Without `fake_clock`
  // the optional stays empty, and clock(), SetTickMs() and AdvanceMs() must not be used.
  if (fake_clock) clock_.emplace(uint64_t{1000} * (rex::Clock::kGuestTickFrequency / 1000));
  // The qualified call is needed: this class's own users() returns *users_, which is not set yet.
  // The cast relies on the base having been given a FakeUsers above.
  users_ = static_cast<FakeUsers*>(&SystemServices::users());
  dialogs_ = static_cast<FakeDialogs*>(&SystemServices::dialogs());
  // Goes to FakeUsers directly, not through SetSlot() of this class, so no notification is posted.
  users().SetSlot(0, UserSlot{});  // every slot empty until the test signs somebody in
  InstallServices(this);
}

FakeServices::~FakeServices() {
  // The threads are joined while this object's members still exist, because one of them may still
  // be inside ShowDiscErrorAndExit(), which uses the mutex and the list.
  JoinPlatformThreads();
  InstallServices(previous_);
}

// Starts from a copy of the current slot, so friends, muted talkers and revoked privileges added
// earlier survive the sign-in.
void FakeServices::SignIn(uint32_t user, uint64_t xuid, const std::string& name, uint32_t state, bool live_enabled) {
  UserSlot slot = users().Slot(user);
  slot.signin_state = state;
  slot.identity = Identity{xuid, name};
  slot.live_enabled = live_enabled;
  SetSlot(user, std::move(slot));
}

void FakeServices::SignOut(uint32_t user) {
  UserSlot slot = users().Slot(user);
  // Only the state changes; the identity stays in the slot.
  slot.signin_state = kSigninNone;
  SetSlot(user, std::move(slot));
}

void FakeServices::SetSlot(uint32_t user, UserSlot slot, bool notify) {
  users().SetSlot(user, std::move(slot));
  // The mask is read after the slot is written, so it shows the new state. For a user outside 0..3
  // nothing is written, yet the notification still goes out.
  if (notify) Post(kNotifySigninChanged, users().SignedInMask());
}

// Keeps journal order. The prefix "Start" collects StartOnlineLayer, StartNetworkStack and
// StartSocketLayer entries alike.
std::vector<std::string> FakeServices::CallsOf(std::initializer_list<std::string_view> prefixes) const {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    for (std::string_view p : prefixes) {
      if (std::string_view(c).substr(0, p.size()) == p) {
        out.push_back(c);
        // An entry that matches several prefixes is listed once.
        break;
      }
    }
  }
  return out;
}

// A queued plan wins over the standing one and is used up; with neither, the default plan applies.
// After ScriptNext(call, Fail(5)) and ScriptAll(call, Never()), the first request fails with 5 and
// the later ones never complete.
FakeServices::RequestPlan FakeServices::PlanRequest(std::string_view call) {
  if (auto q = next_plans_.find(call); q != next_plans_.end() && !q->second.empty()) {
    RequestPlan p = q->second.front();
    q->second.pop_front();
    return p;
  }
  if (auto p = plans_.find(call); p != plans_.end()) return p->second;
  return {};
}

void FakeServices::OnSigninDialogClosed() {
  calls.push_back("SigninDialogClosed");
  if (on_signin_dialog) on_signin_dialog(*this);
}

uint32_t FakeServices::QueryUserSigninInfo(uint32_t user, uint32_t flags, XUserSigninInfo* info) {
  // signin_info_missing is a bit mask: 4 makes user 2 fail. The range test comes first because
  // shifting by 32 or more is undefined.
  if (user < kMaxUsers && (signin_info_missing & (1u << user)) != 0) return kErrorNoSuchUser;
  return SystemServices::QueryUserSigninInfo(user, flags, info);
}

uint32_t FakeServices::QueryUserName(uint32_t user, char* buffer, uint32_t size) {
  calls.push_back(fmt::format("QueryUserName {} {}", user, size));
  return SystemServices::QueryUserName(user, buffer, size);
}

uint32_t FakeServices::OpenNotificationListener(uint64_t area_mask) {
  calls.push_back(fmt::format("OpenNotificationListener {:#x}", area_mask));
  // The scripted handle is returned without asking the base class, so no listener is created for
  // it.
  if (listener_result) return *listener_result;
  return SystemServices::OpenNotificationListener(area_mask);
}

uint32_t FakeServices::XNotifyGetNext(uint32_t listener, uint32_t match, uint32_t* id, uint32_t* parameter) {
  // Counted per handle instead of journalled, whether or not a notification is waiting.
  ++notification_reads[listener];
  return SystemServices::XNotifyGetNext(listener, match, id, parameter);
}

void FakeServices::XNotifyPositionUI(uint32_t position) {
  calls.push_back(fmt::format("XNotifyPositionUI {}", position));
  SystemServices::XNotifyPositionUI(position);
}

uint32_t FakeServices::SetUserContextValue(uint32_t user, uint32_t id, uint32_t value) {
  calls.push_back(fmt::format("SetUserContextValue {} {:#x} {}", user, id, value));
  return SystemServices::SetUserContextValue(user, id, value);
}

uint32_t FakeServices::ReadProfileSettingsRequest(uint32_t title_id, uint32_t user, uint32_t count,
                                                  const uint32_t* ids, uint32_t* size, uint8_t* results,
                                                  XOverlapped* overlapped) {
  // `size` is a pointer the base class can write through, so the caller's value is saved before
  // the call for the journal.
  const uint32_t asked = size != nullptr ? *size : 0;
  const uint32_t r = SystemServices::ReadProfileSettingsRequest(title_id, user, count, ids, size, results, overlapped);
  calls.push_back(fmt::format("ReadProfileSettingsRequest {} {} {} {} -> {}", user, count, asked,
                              results != nullptr ? "block" : "none", r));
  return r;
}

uint32_t FakeServices::SendUserServiceRequestA(uint32_t count, const uint8_t* records, XOverlapped* overlapped) {
  std::string list;
  // Stops at the record limit even when `count` is larger, and a null array lists nothing; the
  // base class still gets the arguments unchanged. A record starting with big-endian 1 and 42 is
  // listed as " 1:42".
  for (uint32_t i = 0; records != nullptr && i < count && i < kMaxAwardRecordsPerRequest; ++i) {
    const uint8_t* rec = records + size_t{i} * kAwardRecordSize;
    list += fmt::format(" {}:{}", rex::LoadBe32(rec), rex::LoadBe32(rec + 4));
  }
  const uint32_t r = SystemServices::SendUserServiceRequestA(count, records, overlapped);
  calls.push_back(fmt::format("SendUserServiceRequestA{} -> {}", list, r));
  return r;
}

uint32_t FakeServices::ShowMessageBoxDialog(uint32_t user, const char16_t* title, const char16_t* text,
                                            uint32_t count, const char16_t* const* labels, uint32_t focus,
                                            uint32_t style, XMessageBoxResult* result, XOverlapped* overlapped) {
  const uint32_t r = SystemServices::ShowMessageBoxDialog(user, title, text, count, labels, focus, style, result, overlapped);
  calls.push_back(fmt::format("ShowMessageBoxDialog {} -> {}", user, r));
  return r;
}

uint32_t FakeServices::ShowSigninDialog(uint32_t panes, uint32_t flags) {
  const uint32_t r = SystemServices::ShowSigninDialog(panes, flags);
  calls.push_back(fmt::format("ShowSigninDialog {} {} -> {}", panes, flags, r));
  return r;
}

uint32_t FakeServices::ShowGamerCardDialog(uint32_t user, uint64_t xuid) {
  const uint32_t r = SystemServices::ShowGamerCardDialog(user, xuid);
  calls.push_back(fmt::format("ShowGamerCardDialog {} {:x} -> {}", user, xuid, r));
  return r;
}

uint32_t FakeServices::ShowPlayerReviewDialog(uint32_t user, uint64_t xuid) {
  const uint32_t r = SystemServices::ShowPlayerReviewDialog(user, xuid);
  calls.push_back(fmt::format("ShowPlayerReviewDialog {} {:x} -> {}", user, xuid, r));
  return r;
}

uint32_t FakeServices::ShowAchievementsDialog(uint32_t user) {
  const uint32_t r = SystemServices::ShowAchievementsDialog(user);
  calls.push_back(fmt::format("ShowAchievementsDialog {} -> {}", user, r));
  return r;
}

uint32_t FakeServices::ShowFriendsDialog(uint32_t user) {
  const uint32_t r = SystemServices::ShowFriendsDialog(user);
  calls.push_back(fmt::format("ShowFriendsDialog {} -> {}", user, r));
  return r;
}

uint32_t FakeServices::CallBoundSystemExportD(uint32_t user, uint32_t argument) {
  const uint32_t r = SystemServices::CallBoundSystemExportD(user, argument);
  calls.push_back(fmt::format("CallBoundSystemExportD {} {} -> {}", user, argument, r));
  return r;
}

uint32_t FakeServices::CallBoundSystemExportA(XBoundUserList* list) {
  calls.push_back("CallBoundSystemExportA");
  // A null list is refused before the scripted result is looked at, and a scripted failure leaves
  // the list untouched.
  if (list == nullptr) return kErrorInvalidParameter;
  if (bound_list_result != 0) return bound_list_result;
  *list = bound_list;
  return 0;
}

int32_t FakeServices::StartOnlineLayer() {
  calls.push_back("StartOnlineLayer");
  return online_layer_result;
}

uint32_t FakeServices::StartNetworkStack(uint32_t parameters) {
  calls.push_back(fmt::format("StartNetworkStack {}", parameters));
  return network_stack_result;
}

uint32_t FakeServices::StartSocketLayer(uint16_t version, XSocketStartupData* data) {
  // The width of 6 includes the "0x", so version 2 is journalled as 0x0002.
  calls.push_back(fmt::format("StartSocketLayer {:#06x}", version));
  if (socket_layer_result != 0) return socket_layer_result;
  const uint32_t r = SystemServices::StartSocketLayer(version, data);
  // Replaces the version only after the base class succeeded, so a test can have the layer grant a
  // different version from the one asked for.
  if (r == 0 && data != nullptr && granted_socket_version) data->version = *granted_socket_version;
  return r;
}

uint32_t FakeServices::StopSocketLayer() {
  calls.push_back("StopSocketLayer");
  return 0;
}
uint32_t FakeServices::StopNetworkStack() {
  calls.push_back("StopNetworkStack");
  return 0;
}
uint32_t FakeServices::StopOnlineLayer() {
  calls.push_back("StopOnlineLayer");
  return 0;
}

void FakeServices::ReturnToSystemShell(const char* name, uint32_t flags) {
  // A null name is journalled as empty, since fmt cannot format a null string; the base class
  // receives the original pointer.
  calls.push_back(fmt::format("ReturnToSystemShell {} {}", name != nullptr ? name : "", flags));
  SystemServices::ReturnToSystemShell(name, flags);
}

uint32_t FakeServices::XGetGameRegion() {
  calls.push_back("XGetGameRegion");
  return SystemServices::XGetGameRegion();
}

uint32_t FakeServices::GetConsoleRegion() {
  calls.push_back("GetConsoleRegion");
  return SystemServices::GetConsoleRegion();
}

uint32_t FakeServices::InvokeOnlineServiceC(uint32_t user, uint8_t* record) {
  uint32_t r = kErrorFunctionFailed;
  if (auto it = accepted_invites.find(user); it != accepted_invites.end() && record != nullptr) {
    // Clearing first leaves zeros after an invite shorter than the record; a longer one is cut.
    // The invite stays in the map, so asking again gives the same answer.
    std::memset(record, 0, kInviteRecordSize);
    std::memcpy(record, it->second.data(), std::min<size_t>(it->second.size(), kInviteRecordSize));
    r = 0;
  }
  calls.push_back(fmt::format("InvokeOnlineServiceC {} -> {}", user, r));
  return r;
}

uint32_t FakeServices::InvokeSystemServiceA(uint32_t* state) {
  if (state != nullptr && media_state_result == 0) *state = media_state;
  calls.push_back(fmt::format("InvokeSystemServiceA -> {}", media_state_result));
  return media_state_result;
}

void FakeServices::ShowDiscErrorAndExit(uint32_t user) {
  // Called on another thread, so it records into a list guarded by this mutex and not into
  // `calls`, which has no lock.
  std::lock_guard lock(disc_error_mutex_);
  disc_error_users_.push_back(user);
}

std::vector<uint32_t> FakeServices::DiscErrorUsers() const {
  std::lock_guard lock(disc_error_mutex_);
  // Returns a copy made under the lock, so the caller can walk it while further errors are
  // recorded.
  return disc_error_users_;
}

}  // namespace test::xam
