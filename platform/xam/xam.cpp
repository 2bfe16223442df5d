/*
 * Answers the title's system calls: sign-in and profile queries, system dialogs, notifications,
 * handles, awards and clocks. The free functions at the end look up the installed `SystemServices`
 * and forward to it; with none installed most return a fixed failure or default. A call that
 * finishes later checks its arguments, asks `PlanRequest` how it should end, and passes a `Work`
 * object to `requests_` through `StartPlanned`. The work's `Poll` delivers the outcome, and for
 * dialogs `Completed` or `Cancel` closes the system UI. `ui_showing_` lets one dialog be open at a
 * time, so a path that opens the UI must also lead to its closing.
 */
#include "platform/xam/xam.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "platform/xam/content_store.h"
#include "platform/xam/threads.h"
#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/app/app.h"
#include "rex/base/settings.h"
#include "rex/kernel/kernel.h"
#include "rex/memory/guest_arena.h"
#include "rex/ui/message_box.h"

namespace platform::xam {
namespace {

// A UTF-16 string of the caller as UTF-8, read up to its zero or `limit` units.
std::string Utf8Of(const char16_t* text, size_t limit) {
  if (text == nullptr) return {};
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  // An empty text returns here, since a buffer of capacity 0 would ask the converter for a size
  // instead of converting.
  if (n == 0) return {};
  // Four bytes a unit is always enough: a single unit needs at most 3 bytes in UTF-8, and a
  // surrogate pair needs 4 for its two units.
  std::string out(static_cast<size_t>(4 * n), '\0');
  const int32_t w = WideToMultiByte(0, 0, text, static_cast<int32_t>(n), out.data(), static_cast<int32_t>(out.size()));
  // The length was passed explicitly, so `w` counts no terminating zero. A failed conversion
  // returns 0 and gives an empty string.
  out.resize(w > 0 ? static_cast<size_t>(w) : 0);
  return out;
}

// Despite the name, a value out of range is not moved to the nearest bound: it is refused with a
// warning and the fallback is used. With a `max` of 10, a setting of 11 yields `fallback`, not 10.
// An absent setting yields it without a warning.
uint32_t ClampedSetting(const rex::SettingsRegistry& s, const char* key, uint32_t fallback, int64_t max) {
  if (!s.GetText(key)) return fallback;
  // The default of -1 lies outside the accepted range, so it ends in the refusal below instead of
  // passing for a real value.
  const int64_t v = s.GetInt(key, -1);
  if (v < 0 || v > max) {
    rex::log::Warning(kXam, "{} must be a number from 0 to {}; keeping {:#x}", key, max, fallback);
    return fallback;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

ServicesConfig ConfigFromSettings(const rex::SettingsRegistry* settings) {
  ServicesConfig c;
  c.game_region = kDefaultGameRegion;
  c.language = kDefaultLanguage;
  if (settings == nullptr) return c;
  // The region may use all 32 bits, which is why the limits are 64-bit and the check comes before
  // the narrowing cast.
  c.game_region = ClampedSetting(*settings, "xam.game_region", kDefaultGameRegion, 0xFFFFFFFFll);
  c.language = ClampedSetting(*settings, "xam.language", kDefaultLanguage, kMaxLanguage);
  c.live = settings->GetBool("xam.live", false);
  // A pad script plays every pad, so nobody is at a box shown beside the window: unless
  // `xam.auto_dialogs` is given, its boxes are answered as without a display, with their first
  // button, and their texts logged.
  const bool scripted = !settings->GetText("hid.script").value_or("").empty();
  // A given `xam.auto_dialogs` wins over the pad script even when it is false; the script decides
  // only when the setting is absent.
  c.auto_dialogs = settings->GetText("xam.auto_dialogs") ? settings->GetBool("xam.auto_dialogs", false) : scripted;
  return c;
}

// Shows nothing and records the box in the log, where its text can still be read. Labels Yes and
// No are logged as `[Yes] [No]`, the space being added only once the list has an entry.
void FirstButtonDialogs::Open(const MessageBoxContent& c) {
  std::string buttons;
  for (const auto& b : c.buttons) buttons += fmt::format("{}[{}]", buttons.empty() ? "" : " ", b);
  rex::log::Info(kXam, "message box for user {}: \"{}\" \"{}\" {}; the first button is answered", c.user, c.title,
                 c.text, buttons);
}

// --- requests of the system UI ----------------------------------------------------------------------

class SystemServices::MessageBoxWork final : public SystemRequests::Work {
 public:
  // `result` is the caller's memory and is kept as a plain pointer, so it must stay valid until
  // the request has ended.
  MessageBoxWork(SystemServices& s, XMessageBoxResult* result) : s_(s), result_(result) {}
  std::optional<RequestOutcome> Poll() override {
    std::optional<MessageBoxAnswer> a = s_.dialogs_->Poll();
    if (!a) return std::nullopt;
    // A box dismissed without a choice ends the request with an error and leaves `result_`
    // unwritten. This is an outcome of the box, apart from `Cancel` below, which withdraws the
    // request itself.
    if (a->cancelled) return RequestOutcome{kErrorCancelled, HResultFromWin32(kErrorCancelled), 0};
    result_->button = a->button;
    return RequestOutcome{};
  }
  // The box may still be waiting for its answer here, so it is closed along with the UI.
  // `Completed` has no box to close, because `Poll` has already taken the answer.
  void Cancel() override {
    s_.dialogs_->Close();
    s_.CloseSystemUi();
  }
  void Completed() override { s_.CloseSystemUi(); }

 private:
  SystemServices& s_;
  XMessageBoxResult* result_;
};

// Waits on `SigninDialogDone` instead of a box of `dialogs_`, so cancelling has only the system UI
// to close.
class SystemServices::SigninDialogWork final : public SystemRequests::Work {
 public:
  explicit SigninDialogWork(SystemServices& s) : s_(s) {}
  std::optional<RequestOutcome> Poll() override {
    if (!s_.SigninDialogDone()) return std::nullopt;
    return RequestOutcome{};
  }
  void Cancel() override { s_.CloseSystemUi(); }
  void Completed() override {
    // The hook runs first, so its effects are in place before the title is notified that the
    // system UI has closed. A cancelled dialog skips it.
    s_.OnSigninDialogClosed();
    s_.CloseSystemUi();
  }

 private:
  SystemServices& s_;
};

// A system interface: its box of its own (what the screen is for, and for the achievements the
// title's awards and which are earned), shown through the dialog backing; the request completes,
// and the system UI closes, once the box is answered.
class SystemServices::InterfaceWork final : public SystemRequests::Work {
 public:
  explicit InterfaceWork(SystemServices& s) : s_(s) {}
  std::optional<RequestOutcome> Poll() override {
    // The answer itself is dropped: the box has a single button, so pressing it and dismissing the
    // box both count as success.
    if (!s_.dialogs_->Poll()) return std::nullopt;
    return RequestOutcome{};
  }
  void Cancel() override {
    s_.dialogs_->Close();
    s_.CloseSystemUi();
  }
  void Completed() override { s_.CloseSystemUi(); }

 private:
  SystemServices& s_;
};

// A request that the fake holds open for good.
class NeverWork final : public SystemRequests::Work {
 public:
  // The inner work is kept for its `Cancel` alone; its `Poll` and `Completed` are not called from
  // here.
  explicit NeverWork(std::unique_ptr<SystemRequests::Work> inner) : inner_(std::move(inner)) {}
  std::optional<RequestOutcome> Poll() override { return std::nullopt; }
  // Without this forwarding a cancelled request would leave `ui_showing_` set, and every later
  // dialog would be refused as busy.
  void Cancel() override { inner_->Cancel(); }

 private:
  std::unique_ptr<SystemRequests::Work> inner_;
};

// --- the services -------------------------------------------------------------------------------------

SystemServices::SystemServices(ServicesConfig config, std::unique_ptr<Users> users,
                               std::unique_ptr<DialogBacking> dialogs)
    : config_(config),
      users_(users ? std::move(users) : std::make_unique<Users>()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<FirstButtonDialogs>()) {}

// Acts on the global state only when this object is the installed one, so destroying a spare
// instance does not disconnect the one in use.
SystemServices::~SystemServices() {
  if (CurrentServices() == this) {
    // The local content store completes its requests here: it goes first.
    CloseLocalContentStore();
    // Clears the global pointer before the object is gone, so later calls take the path without
    // services instead of using a dead object.
    InstallServices(nullptr);
  }
}

// Handles advance in steps of 4 and skip 0, 0xFFFFFFFF and any number still open, which matters
// once the 32-bit counter has wrapped. If the next number is 8 and 8 is still open, 12 is returned
// and 16 is tried next time. 0 must stay unused because callers read it as failure.
uint32_t SystemServices::NewHandle() {
  uint32_t h = next_handle_;
  while (h == 0 || h == 0xFFFFFFFF || handles_.count(h) != 0) h += 4;
  next_handle_ = h + 4;
  return h;
}

// The event is just an entry of type 'e' in the handle table. Both arguments are ignored, and no
// signal state is kept here.
uint32_t SystemServices::CreateEventObject(uint32_t, uint32_t) {
  const uint32_t h = NewHandle();
  handles_[h] = 'e';
  return h;
}

// Returns 1 for a handle that was open and 0 for any other, so closing the same handle twice gives
// 1, then 0 with a warning.
uint32_t SystemServices::CloseObjectHandle(uint32_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    rex::log::Warning(kXam, "CloseHandle of {:#x}, which is not open", handle);
    return 0;
  }
  // A listener also has a registration in `notifications_` under the same number. It is removed
  // before the erase, which invalidates `it`.
  if (it->second == 'l') notifications_.Close(handle);
  handles_.erase(it);
  return 1;
}

uint32_t SystemServices::OpenNotificationListener(uint64_t area_mask) {
  // An empty mask selects no area, so no handle is spent on it; 0 tells the caller that there is
  // no listener.
  if (area_mask == 0) return 0;
  const uint32_t h = NewHandle();
  handles_[h] = 'l';
  // The handle doubles as the listener's key, which is how `XNotifyGetNext` and
  // `CloseObjectHandle` find it again.
  notifications_.Open(h, area_mask);
  return h;
}

uint32_t SystemServices::XNotifyGetNext(uint32_t listener, uint32_t match, uint32_t* id, uint32_t* parameter) {
  return notifications_.GetNext(listener, match, id, parameter) ? 1 : 0;
}

// Does not test whether the UI is already open. Callers must check `ui_showing_` first and answer
// `kErrorBusy`, or the title would be told of a second opening.
void SystemServices::OpenSystemUi() {
  ui_showing_ = true;
  notifications_.Post(kNotifySystemUi, 1);
}

void SystemServices::CloseSystemUi() {
  // Makes a repeated close harmless: only the call that really changes the state posts a
  // notification.
  if (!ui_showing_) return;
  ui_showing_ = false;
  notifications_.Post(kNotifySystemUi, 0);
}

// Turns a plan into a started request and takes over `work`. The last argument of `Start` is 0 for
// a request that may finish at once and 1 for one that has to wait for a pump.
uint32_t SystemServices::StartPlanned(const RequestPlan& plan, XOverlapped* record,
                                      std::unique_ptr<SystemRequests::Work> work) {
  switch (plan.mode) {
    case RequestPlan::Mode::kFail:
      // The work is dropped without being polled, cancelled or completed, and `record` is not
      // handed to `Start`. A caller must therefore not have opened the UI for a plan that fails,
      // as nothing would close it.
      requests_.SetLastError(HResultFromWin32(plan.error));
      return plan.error;
    case RequestPlan::Mode::kNever:
      // Started like an ordinary deferred request, but the wrapper has no outcome to give, so it
      // stays pending until it is cancelled.
      return requests_.Start(record, std::make_unique<NeverWork>(std::move(work)), 1);
    case RequestPlan::Mode::kAtOnce:
      return requests_.Start(record, std::move(work), 0);
    case RequestPlan::Mode::kNextPump:
      break;
  }
  return requests_.Start(record, std::move(work), 1);
}

uint32_t SystemServices::ShowMessageBoxDialog(uint32_t user, const char16_t* title, const char16_t* text,
                                              uint32_t count, const char16_t* const* labels, uint32_t focus,
                                              uint32_t style, XMessageBoxResult* result, XOverlapped* overlapped) {
  // `focus` is an index into the buttons, so two buttons allow 0 or 1. A null title is accepted
  // and shown as empty, while the text is required.
  if (text == nullptr || labels == nullptr || count == 0 || count > kMaxMessageBoxButtons || focus >= count ||
      result == nullptr || overlapped == nullptr) {
    return kErrorInvalidParameter;
  }
  // All labels are checked before anything opens, so a bad argument leaves neither a box nor a
  // notification behind.
  for (uint32_t i = 0; i < count; ++i) {
    if (labels[i] == nullptr) return kErrorInvalidParameter;
  }
  if (ui_showing_) return kErrorBusy;
  MessageBoxContent c;
  c.user = user;
  // The texts are converted into strings owned by the box, so the caller's buffers need not
  // outlive the call; `result` and `overlapped` must.
  c.title = Utf8Of(title, kMaxMessageBoxTitleUnits);
  c.text = Utf8Of(text, kMaxMessageBoxTextUnits);
  for (uint32_t i = 0; i < count; ++i) c.buttons.push_back(Utf8Of(labels[i], kMaxMessageBoxLabelUnits));
  c.focus = focus;
  c.style = style;
  const RequestPlan plan = PlanRequest("ShowMessageBoxDialog");
  // A failing plan opens nothing, since its work is discarded and could not close the UI again.
  if (plan.mode != RequestPlan::Mode::kFail) {
    OpenSystemUi();
    // Opened before the work is handed over, so that the first `Poll` already finds this box and
    // not the state left by an earlier one.
    dialogs_->Open(c);
  }
  return StartPlanned(plan, overlapped, std::make_unique<MessageBoxWork>(*this, result));
}

uint32_t SystemServices::ShowSigninDialog(uint32_t panes, uint32_t flags) {
  (void)panes;
  (void)flags;
  if (ui_showing_) return kErrorBusy;
  const RequestPlan plan = PlanRequest("ShowSigninDialog");
  // The error is only returned here; unlike the overlapped calls, this path does not go through
  // `StartPlanned` and sets no last error.
  if (plan.mode == RequestPlan::Mode::kFail) return plan.error;
  OpenSystemUi();
  // The dialog's own request: it closes at a pump, never inside this call.
  RequestPlan later = plan;
  if (later.mode == RequestPlan::Mode::kAtOnce) later.mode = RequestPlan::Mode::kNextPump;
  // The title passes no record for this call, so a member serves as one. The return value of
  // `StartPlanned` is ignored because the call reports only that the dialog has opened.
  StartPlanned(later, &signin_request_, std::make_unique<SigninDialogWork>(*this));
  return kErrorSuccess;
}

// Common path of the informational screens. `call` names the entry both for the plan and in the
// log, so each screen can be planned separately. Every refusal comes before `OpenSystemUi`, which
// leaves nothing to undo.
uint32_t SystemServices::OpenInterface(const char* call, uint32_t user, const std::string& title, const std::string& text) {
  if (ui_showing_) return kErrorBusy;
  uint64_t xuid = 0;
  // The XUID is fetched only to learn whether somebody is signed in at this slot; its value is not
  // used.
  if (users_->QueryUserXuid(user, &xuid) != kErrorSuccess) return kErrorNoSuchUser;
  const RequestPlan plan = PlanRequest(call);
  if (plan.mode == RequestPlan::Mode::kFail) return plan.error;
  rex::log::Info(kXam, "{} for user {}: its box \"{}\" is shown until A closes it", call, user, title);
  OpenSystemUi();
  MessageBoxContent box;
  box.user = user;
  box.title = title;
  box.text = text;
  // `InterfaceWork` ignores which button was pressed, so a second button added here would have no
  // effect of its own.
  box.buttons = {kInterfaceBoxButton};
  dialogs_->Open(box);
  RequestPlan later = plan;
  if (later.mode == RequestPlan::Mode::kAtOnce) later.mode = RequestPlan::Mode::kNextPump;
  // One record serves all these screens, because the busy check above refuses a second screen
  // while the first is showing.
  StartPlanned(later, &interface_request_, std::make_unique<InterfaceWork>(*this));
  return kErrorSuccess;
}

// Walks the title's own award range, so a stored id outside it is neither listed nor counted. With
// a range of 1 to 3 and only award 2 stored, the text says 1 of 3, earned 2, not yet earned 1, 3.
std::string SystemServices::AchievementsText(uint32_t user) {
  const std::set<uint32_t> earned = EarnedAwards(user);
  std::string got, open;
  uint32_t count = 0;
  for (uint32_t id = kFirstTitleAward; id < kFirstTitleAward + kTitleAwardCount; ++id) {
    // Picks the list that this id belongs to by reference, so the separator depends on whether
    // that list, not the other, already has an entry.
    std::string& list = earned.count(id) != 0 ? got : open;
    if (earned.count(id) != 0) ++count;
    list += fmt::format("{}{}", list.empty() ? "" : ", ", id);
  }
  return fmt::format("The awards of this title that {} has earned: {} of {}.\nEarned: {}.\nNot yet earned: {}.",
                     users_->Name(user), count, kTitleAwardCount, got.empty() ? "none yet" : got,
                     open.empty() ? "none, every award is earned" : open);
}

// Awards are stored by XUID, not by slot, so they follow the identity if it appears in another
// slot. An identity without an entry gives an empty set.
std::set<uint32_t> SystemServices::EarnedAwards(uint32_t user) {
  auto it = awards_.find(users_->Xuid(user));
  return it != awards_.end() ? it->second : std::set<uint32_t>{};
}

// `user` is the one who looks and must be signed in. `xuid` is only printed, padded to 16 hex
// digits, so any value is accepted without a lookup.
uint32_t SystemServices::ShowGamerCardDialog(uint32_t user, uint64_t xuid) {
  return OpenInterface("ShowGamerCardDialog", user, "Player card",
                       fmt::format("The card of player {:016X}: the name and the record the online play knows. This "
                                   "program keeps no pictures or mottos of other players.",
                                   xuid));
}
uint32_t SystemServices::ShowPlayerReviewDialog(uint32_t user, uint64_t xuid) {
  return OpenInterface("ShowPlayerReviewDialog", user, "Review a player",
                       fmt::format("Here a review of player {:016X} is sent to the online service. This program "
                                   "plays without one, so no review is kept.",
                                   xuid));
}
// The text is built before `OpenInterface` checks the user, and it is a snapshot: an award stored
// while the box is open does not appear in it.
uint32_t SystemServices::ShowAchievementsDialog(uint32_t user) {
  return OpenInterface("ShowAchievementsDialog", user, "Achievements", AchievementsText(user));
}
uint32_t SystemServices::ShowFriendsDialog(uint32_t user) {
  return OpenInterface("ShowFriendsDialog", user, "Friends",
                       "The friends list of the online service. This program keeps no friends: players meet in "
                       "matches through the session folder they share.");
}
uint32_t SystemServices::CallBoundSystemExportD(uint32_t user, uint32_t argument) {
  rex::log::Debug(kXam, "CallBoundSystemExportD for user {} ({})", user, argument);
  return OpenInterface("CallBoundSystemExportD", user, "Online party",
                       "The online party of the signed-in players. This program keeps no parties: players meet in "
                       "matches through the session folder they share.");
}

// Always succeeds with the list in its default state; nothing the caller had left in it survives.
uint32_t SystemServices::CallBoundSystemExportA(XBoundUserList* list) {
  if (list == nullptr) return kErrorInvalidParameter;
  *list = XBoundUserList{};
  return kErrorSuccess;
}

uint32_t SystemServices::StartSocketLayer(uint16_t version, XSocketStartupData* data) {
  if (data == nullptr) return kErrorInvalidParameter;
  *data = XSocketStartupData{};
  // Whatever version the title asks for is accepted and reported back as both the version in use
  // and the highest one.
  data->version = version;
  data->high_version = version;
  // Copies exactly the 16 characters, without the literal's own zero; what follows them is as the
  // reset above left it.
  std::memcpy(data->description, "zqr_vexo sockets", 16);
  return 0;
}

// --- profile settings and awards ---------------------------------------------------------------

namespace {

// The result block of a settings read, big-endian (see ReadProfileSettingsRequest).
void WriteSettingsBlock(uint8_t* block, uint32_t user, uint64_t xuid, const uint32_t* ids, uint32_t count,
                        const std::map<uint32_t, UserProperty>& held) {
  // Clearing first gives a defined zero to everything not stored below: bytes 20-23 and 25-31 of
  // each record, and the value of a setting that is neither a 32-bit nor a 64-bit integer. The
  // block must have room for the header and `count` records.
  std::memset(block, 0, kProfileSettingsHeaderSize + size_t{count} * kProfileSettingSize);
  rex::StoreBe32(block, count);
  uint32_t array = 0;
  // The header points at the records by guest address. A block outside the guest arena, such as a
  // host buffer, has no such address and gets 0; its records still follow the header directly.
  if (rex::memory::GuestArena* arena = rex::memory::CurrentArena(); arena != nullptr && arena->Contains(block)) {
    array = arena->ToGuest(block + kProfileSettingsHeaderSize);
  }
  rex::StoreBe32(block + 4, array);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = block + kProfileSettingsHeaderSize + size_t{i} * kProfileSettingSize;
    auto it = held.find(ids[i]);
    // Tells the title whether the value was held for the user or is the default filled in below,
    // so an unknown id is not an error.
    rex::StoreBe32(r, it != held.end() ? kProfileSettingSourceProfile : kProfileSettingSourceDefault);
    rex::StoreBe32(r + 4, user);
    rex::StoreBe64(r + 8, xuid);
    rex::StoreBe32(r + 16, ids[i]);
    if (it == held.end()) {
      r[24] = kDefaultProfileSettingType;
      rex::StoreBe32(r + 32, static_cast<uint32_t>(kDefaultProfileSettingValue));
      continue;
    }
    r[24] = it->second.type;
    // The value sits at offset 32 in both cases, but a 32-bit one takes 4 bytes and a 64-bit one
    // 8. A 32-bit -5 is stored as FF FF FF FB.
    if (it->second.type == kPropertyInt32) rex::StoreBe32(r + 32, static_cast<uint32_t>(static_cast<int32_t>(it->second.value)));
    if (it->second.type == kPropertyInt64) rex::StoreBe64(r + 32, static_cast<uint64_t>(it->second.value));
  }
}

}  // namespace

uint32_t SystemServices::ReadProfileSettingsRequest(uint32_t title_id, uint32_t user, uint32_t count,
                                                    const uint32_t* ids, uint32_t* size, uint8_t* results,
                                                    XOverlapped* overlapped) {
  (void)title_id;
  if (ids == nullptr || count == 0 || count > kMaxProfileSettingIds || size == nullptr) return kErrorInvalidParameter;
  if (users_->QueryUserSigninState(user) == kSigninNone) return kErrorNoSuchUser;
  const uint32_t needed = kProfileSettingsHeaderSize + count * kProfileSettingSize;
  // Supports the usual two steps: call once without a buffer to learn the size, then again with
  // one. The first call returns the buffer error although it did its job, and it ends before a
  // request is planned.
  if (results == nullptr || *size < needed) {
    *size = needed;
    return kErrorInsufficientBuffer;
  }
  // The ids are copied because the request may finish after the caller's array is gone. `results`
  // is not copied and must stay valid until then.
  const std::vector<uint32_t> asked(ids, ids + count);
  auto finish = [this, user, asked, results]() -> RequestOutcome {
    // Checked again when the work is done, since the user may have signed out after the request
    // was accepted.
    if (users_->QueryUserSigninState(user) == kSigninNone) {
      return RequestOutcome{kErrorNoSuchUser, HResultFromWin32(kErrorNoSuchUser), 0};
    }
    WriteSettingsBlock(results, user, users_->Xuid(user), asked.data(), static_cast<uint32_t>(asked.size()),
                       ProfileSettingsOf(user, asked));
    return RequestOutcome{};
  };
  const RequestPlan plan = PlanRequest("ReadProfileSettingsRequest");
  // Handled here, ahead of the two ways to finish, so that a planned failure also reaches a call
  // without an overlapped record.
  if (plan.mode == RequestPlan::Mode::kFail) {
    requests_.SetLastError(HResultFromWin32(plan.error));
    return plan.error;
  }
  // Without a record there is nothing to complete later, so the read finishes inside the call
  // whatever the remaining plan modes say.
  if (overlapped == nullptr) return finish().status;
  class Read final : public SystemRequests::Work {
   public:
    explicit Read(std::function<RequestOutcome()> f) : f_(std::move(f)) {}
    // Always has an outcome, so the first poll ends the request.
    std::optional<RequestOutcome> Poll() override { return f_(); }

   private:
    std::function<RequestOutcome()> f_;
  };
  return StartPlanned(plan, overlapped, std::make_unique<Read>(std::move(finish)));
}

uint32_t SystemServices::SendUserServiceRequestA(uint32_t count, const uint8_t* records, XOverlapped* overlapped) {
  // Bad arguments give the general failure code here, not `kErrorInvalidParameter`, and there is
  // no synchronous form: a record is required.
  if (records == nullptr || count == 0 || count > kMaxAwardRecordsPerRequest || overlapped == nullptr) {
    return kErrorFunctionFailed;
  }
  std::vector<AwardGrant> grants;
  grants.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = records + size_t{i} * kAwardRecordSize;
    // Each record starts with the user slot and the award id, both big-endian: 00 00 00 01 00 00
    // 00 07 grants award 7 to user 1. The XUID stays 0 until the work is polled. Reading the
    // records now means the caller's buffer is not needed afterwards.
    grants.push_back(AwardGrant{rex::LoadBe32(r), 0, rex::LoadBe32(r + 4)});
  }
  class Write final : public SystemRequests::Work {
   public:
    Write(SystemServices& s, std::vector<AwardGrant> grants) : s_(s), grants_(std::move(grants)) {}
    std::optional<RequestOutcome> Poll() override {
      std::vector<AwardGrant> signed_in;
      for (AwardGrant g : grants_) {
        // A grant for an empty slot is left out without failing the request, so the others are
        // still stored.
        if (s_.users().QueryUserSigninState(g.user) == kSigninNone) continue;
        // The identity is taken at this moment, so the award goes to whoever is signed in when the
        // request is carried out.
        g.xuid = s_.users().Xuid(g.user);
        signed_in.push_back(g);
      }
      return s_.StoreAwards(signed_in);
    }

   private:
    SystemServices& s_;
    std::vector<AwardGrant> grants_;
  };
  const RequestPlan plan = PlanRequest("SendUserServiceRequestA");
  if (plan.mode == RequestPlan::Mode::kFail) {
    requests_.SetLastError(HResultFromWin32(plan.error));
    return plan.error;
  }
  return StartPlanned(plan, overlapped, std::make_unique<Write>(*this, std::move(grants)));
}

RequestOutcome SystemServices::StoreAwards(const std::vector<AwardGrant>& grants) {
  // The set makes a repeated grant harmless: award 7 given twice is held once.
  for (const AwardGrant& g : grants) awards_[g.xuid].insert(g.award_id);
  return RequestOutcome{};
}

std::set<uint32_t> SystemServices::Awards(uint32_t user) const {
  auto it = awards_.find(users_->Xuid(user));
  // An XUID of 0 stands for nobody and reads as no awards, even if the map has an entry under it.
  return it != awards_.end() && users_->Xuid(user) != 0 ? it->second : std::set<uint32_t>{};
}

// Only asks the run loop to quit and then returns, so the caller goes on running until the loop
// acts on it. Without a current app the request is just recorded and logged.
void SystemServices::ReturnToSystemShell(const char* name, uint32_t flags) {
  shell_requested_ = true;
  rex::log::Info(kXam, "return to the system shell ({} {:#x}): the run ends", name != nullptr ? name : "", flags);
  if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) app->RequestQuit();
}

// Fails for every user and leaves the record untouched, so a caller must not read an answer from
// it.
uint32_t SystemServices::InvokeOnlineServiceC(uint32_t user, uint8_t* record) {
  (void)user;
  (void)record;
  return kErrorFunctionFailed;
}

uint32_t SystemServices::InvokeSystemServiceA(uint32_t* state) {
  if (state == nullptr) return kErrorInvalidParameter;
  *state = 0;
  return 0;
}

namespace {

// The disc error as the platform shows it: logged, shown while a presenter is there (until it
// is answered, the thread is asked to stop or the run ends), then the run loop ends with code 1.
void ShowDiscErrorAndQuit(uint32_t user) {
  // Logged before anything else, so the cause is on record even when no presenter exists to show
  // the box.
  rex::log::Error(kXam, "disc read error for user {}: the title's data cannot be read; the run ends with exit code 1",
                  user);
  if (rex::ui::MessageBoxPresenter* presenter = rex::ui::CurrentMessageBoxPresenter()) {
    rex::ui::MessageBoxRequest box;
    box.title = kDiscErrorTitle;
    box.text = kDiscErrorText;
    box.buttons = {kDiscErrorButton};
    box.error_icon = true;
    // The ticket identifies this box among those of the presenter; the loop below uses it to ask
    // for the answer. The calling thread is held here meanwhile.
    const uint64_t ticket = presenter->Post(std::move(box));
    for (;;) {
      if (presenter->Take(ticket)) break;
      rex::app::TitleApp* app = rex::app::CurrentTitleApp();
      if (ThreadStopRequested() || rex::ui::CurrentMessageBoxPresenter() != presenter ||
          (app != nullptr && app->QuitRequested())) {
        presenter->Withdraw(ticket);
        break;
      }
      // Pauses between looks, so waiting for the answer does not keep a processor core busy.
      std::this_thread::sleep_for(std::chrono::milliseconds(kDiscErrorPollMs));
    }
  }
  if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) {
    // The title's main returns normally after the quit: the run still ends as a failure.
    app->SetExitCode(1);
    app->FailRun(1);
    // Comes last, so the exit code and the failure are already set when the run loop notices the
    // quit.
    app->RequestQuit();
  }
}

}  // namespace

void SystemServices::ShowDiscErrorAndExit(uint32_t user) { ShowDiscErrorAndQuit(user); }

// --- the installed services and the calls ---------------------------------------------------------------

namespace {

// A borrowed pointer: installing does not take ownership, and the destructor of the installed
// object clears it. It is atomic because calls may come from different threads.
std::atomic<SystemServices*> g_services{nullptr};
// Limits the warning about absent services to one for each period without them.
std::atomic<bool> g_missing_logged{false};

SystemServices* Services(const char* call) {
  SystemServices* s = g_services.load();
  // `exchange` returns the old value and sets the flag in one step, so of several threads arriving
  // together just one logs.
  if (s == nullptr && !g_missing_logged.exchange(true)) {
    rex::log::Warning(kXam, "{} without system services installed: the calls fail", call);
  }
  return s;
}

}  // namespace

// A null argument uninstalls. The object installed before is neither closed nor destroyed, only
// replaced.
void InstallServices(SystemServices* services) {
  g_services.store(services);
  // Arms the warning again, so it can appear once more if these services are removed later.
  if (services != nullptr) g_missing_logged.store(false);
}

// Gives null without a warning, for callers to whom absent services are a normal case.
SystemServices* CurrentServices() { return g_services.load(); }

uint32_t ReadPerformanceCounter(uint64_t* counter) {
  if (counter == nullptr) return 0;
  *counter = rex::kernel::KeQueryPerformanceCounter();
  return 1;
}

uint32_t ReadPerformanceFrequency(uint64_t* frequency) {
  if (frequency == nullptr) return 0;
  *frequency = rex::kernel::KeQueryPerformanceFrequency();
  return 1;
}

uint32_t GetTickCountMs() {
  const uint64_t counter = rex::kernel::KeQueryPerformanceCounter();
  const uint64_t frequency = rex::kernel::KeQueryPerformanceFrequency();
  // Guards the divisions below; a clock without a frequency reads as 0.
  if (frequency == 0) return 0;
  // Whole seconds and the rest apart, so the product cannot overflow; the u32 wraps.
  const uint64_t ms = (counter / frequency) * 1000 + (counter % frequency) * 1000 / frequency;
  // At 50,000,000 ticks a second, a counter of 125,000,000 is 2 whole seconds and 25,000,000
  // ticks: 2000 + 500 = 2500 ms. The result starts again at 0 after 2^32 ms, about 49.7 days, so
  // compare times by unsigned difference.
  return static_cast<uint32_t>(ms);
}

// Reads the pointer directly instead of through `Services`, so pumping without services installed
// is silent and leaves the one warning to a real call.
void PumpServices() {
  if (SystemServices* s = g_services.load()) s->Pump();
}

// Needs no installed services: the static function works from the record alone.
uint32_t GetAsyncResult(const XOverlapped* record, uint32_t* result, uint32_t wait) {
  return SystemRequests::GetAsyncResult(record, result, wait);
}

int32_t GetAsyncExtendedError(const XOverlapped* record) {
  if (SystemServices* s = Services("GetAsyncExtendedError")) return s->GetAsyncExtendedError(record);
  if (record == nullptr) return HResultFromWin32(kErrorFunctionFailed);
  // Without services the record can still answer: a pending one reports that it is incomplete, a
  // finished one the extended error stored in it.
  return record->status == kErrorIoPending ? static_cast<int32_t>(kErrorIoIncomplete)
                                           : static_cast<int32_t>(record->extended_error);
}

uint32_t CancelSystemRequest(XOverlapped* record) {
  if (SystemServices* s = Services("CancelSystemRequest")) return s->CancelSystemRequest(record);
  // With no services there are no running requests, so the record counts as not found.
  return kErrorNotFound;
}

uint32_t CreateEventObject(uint32_t manual_reset, uint32_t initial_state) {
  if (SystemServices* s = Services("CreateEventObject")) return s->CreateEventObject(manual_reset, initial_state);
  return 0;
}

uint32_t CloseObjectHandle(uint32_t handle) {
  if (SystemServices* s = Services("CloseObjectHandle")) return s->CloseObjectHandle(handle);
  return 0;
}

uint32_t XGetGameRegion() {
  if (SystemServices* s = Services("XGetGameRegion")) return s->XGetGameRegion();
  // The same default that `ConfigFromSettings` starts from, so the title sees one region with or
  // without services unless the setting changes it.
  return kDefaultGameRegion;
}

uint32_t GetConsoleRegion() {
  if (SystemServices* s = Services("GetConsoleRegion")) return s->GetConsoleRegion();
  return kDefaultLanguage;
}

uint32_t QueryUserSigninState(uint32_t user) {
  if (SystemServices* s = Services("QueryUserSigninState")) return s->QueryUserSigninState(user);
  return kSigninNone;
}

uint32_t QueryUserSigninInfo(uint32_t user, uint32_t flags, XUserSigninInfo* info) {
  if (SystemServices* s = Services("QueryUserSigninInfo")) return s->QueryUserSigninInfo(user, flags, info);
  return kErrorNoSuchUser;
}

uint32_t QueryUserName(uint32_t user, char* buffer, uint32_t size) {
  if (SystemServices* s = Services("QueryUserName")) return s->QueryUserName(user, buffer, size);
  return kErrorNoSuchUser;
}

uint32_t QueryUserXuid(uint32_t user, uint64_t* xuid) {
  if (SystemServices* s = Services("QueryUserXuid")) return s->QueryUserXuid(user, xuid);
  return kErrorNoSuchUser;
}

uint32_t QueryUsersAreFriends(uint32_t user, const uint64_t* xuids, uint32_t count, uint32_t* result,
                              XOverlapped* overlapped) {
  if (SystemServices* s = Services("QueryUsersAreFriends")) {
    return s->QueryUsersAreFriends(user, xuids, count, result, overlapped);
  }
  return kErrorNoSuchUser;
}

uint32_t CheckUserPrivilege(uint32_t user, uint32_t privilege, uint32_t* result) {
  if (SystemServices* s = Services("CheckUserPrivilege")) return s->CheckUserPrivilege(user, privilege, result);
  return kErrorNoSuchUser;
}

uint32_t SetUserContextValue(uint32_t user, uint32_t id, uint32_t value) {
  if (SystemServices* s = Services("SetUserContextValue")) return s->SetUserContextValue(user, id, value);
  return kErrorNoSuchUser;
}

uint32_t ReadProfileSettingsRequest(uint32_t title_id, uint32_t user, uint32_t count, const uint32_t* ids,
                                    uint32_t* size, uint8_t* results, XOverlapped* overlapped) {
  if (SystemServices* s = Services("ReadProfileSettingsRequest")) {
    return s->ReadProfileSettingsRequest(title_id, user, count, ids, size, results, overlapped);
  }
  return kErrorNoSuchUser;
}

uint32_t SendUserServiceRequestA(uint32_t count, const uint8_t* records, XOverlapped* overlapped) {
  if (SystemServices* s = Services("SendUserServiceRequestA")) return s->SendUserServiceRequestA(count, records, overlapped);
  return kErrorFunctionFailed;
}

uint32_t OpenNotificationListener(uint64_t area_mask) {
  if (SystemServices* s = Services("OpenNotificationListener")) return s->OpenNotificationListener(area_mask);
  // 0 is the value that `NewHandle` skips, so the title cannot mistake it for a listener.
  return 0;
}

uint32_t XNotifyGetNext(uint32_t listener, uint32_t match, uint32_t* id, uint32_t* parameter) {
  if (SystemServices* s = Services("XNotifyGetNext")) return s->XNotifyGetNext(listener, match, id, parameter);
  return 0;
}

void XNotifyPositionUI(uint32_t position) {
  if (SystemServices* s = Services("XNotifyPositionUI")) s->XNotifyPositionUI(position);
}

uint32_t ShowMessageBoxDialog(uint32_t user, const char16_t* title, const char16_t* text, uint32_t count,
                              const char16_t* const* labels, uint32_t focus, uint32_t style,
                              XMessageBoxResult* result, XOverlapped* overlapped) {
  if (SystemServices* s = Services("ShowMessageBoxDialog")) {
    return s->ShowMessageBoxDialog(user, title, text, count, labels, focus, style, result, overlapped);
  }
  return kErrorFunctionFailed;
}

uint32_t ShowSigninDialog(uint32_t panes, uint32_t flags) {
  if (SystemServices* s = Services("ShowSigninDialog")) return s->ShowSigninDialog(panes, flags);
  return kErrorFunctionFailed;
}

uint32_t ShowGamerCardDialog(uint32_t user, uint64_t xuid) {
  if (SystemServices* s = Services("ShowGamerCardDialog")) return s->ShowGamerCardDialog(user, xuid);
  return kErrorFunctionFailed;
}

uint32_t ShowPlayerReviewDialog(uint32_t user, uint64_t xuid) {
  if (SystemServices* s = Services("ShowPlayerReviewDialog")) return s->ShowPlayerReviewDialog(user, xuid);
  return kErrorFunctionFailed;
}

uint32_t ShowAchievementsDialog(uint32_t user) {
  if (SystemServices* s = Services("ShowAchievementsDialog")) return s->ShowAchievementsDialog(user);
  return kErrorFunctionFailed;
}

uint32_t ShowFriendsDialog(uint32_t user) {
  if (SystemServices* s = Services("ShowFriendsDialog")) return s->ShowFriendsDialog(user);
  return kErrorFunctionFailed;
}

uint32_t CallBoundSystemExportD(uint32_t user, uint32_t argument) {
  if (SystemServices* s = Services("CallBoundSystemExportD")) return s->CallBoundSystemExportD(user, argument);
  return kErrorFunctionFailed;
}

uint32_t CallBoundSystemExportA(XBoundUserList* list) {
  if (SystemServices* s = Services("CallBoundSystemExportA")) return s->CallBoundSystemExportA(list);
  return kErrorFunctionFailed;
}

uint32_t CallBoundSystemExportB(uint32_t a, uint32_t user, uint32_t b, XOverlapped* request) {
  if (SystemServices* s = Services("CallBoundSystemExportB")) return s->CallBoundSystemExportB(a, user, b, request);
  // This call reports that it is not implemented, where its neighbours report a general failure.
  return kErrorNotImplemented;
}

int32_t StartOnlineLayer() {
  if (SystemServices* s = Services("StartOnlineLayer")) return s->StartOnlineLayer();
  // The result is a signed status code of the HRESULT kind, hence `kEFail` and not one of the
  // unsigned error numbers used around it.
  return kEFail;
}

uint32_t StartNetworkStack(uint32_t parameters) {
  if (SystemServices* s = Services("StartNetworkStack")) return s->StartNetworkStack(parameters);
  return kErrorFunctionFailed;
}

// Null means that no reason is known, which covers both absent services and an empty text. It goes
// through `CurrentServices`, so asking early does not use up the warning.
const char* NetworkUnavailableReason() {
  const SystemServices* s = CurrentServices();
  return s != nullptr && !s->network_unavailable().empty() ? s->network_unavailable().c_str() : nullptr;
}

uint32_t StartSocketLayer(uint16_t version, XSocketStartupData* data) {
  if (SystemServices* s = Services("StartSocketLayer")) return s->StartSocketLayer(version, data);
  return kErrorFunctionFailed;
}

uint32_t StopSocketLayer() {
  if (SystemServices* s = Services("StopSocketLayer")) return s->StopSocketLayer();
  return kErrorFunctionFailed;
}

uint32_t StopNetworkStack() {
  if (SystemServices* s = Services("StopNetworkStack")) return s->StopNetworkStack();
  return kErrorFunctionFailed;
}

uint32_t StopOnlineLayer() {
  if (SystemServices* s = Services("StopOnlineLayer")) return s->StopOnlineLayer();
  return kErrorFunctionFailed;
}

uint32_t GetOnlineLogonState() {
  if (SystemServices* s = Services("GetOnlineLogonState")) return s->GetOnlineLogonState();
  return kLogonStateOffline;
}

void ReturnToSystemShell(const char* name, uint32_t flags) {
  if (SystemServices* s = Services("ReturnToSystemShell")) {
    s->ReturnToSystemShell(name, flags);
    return;
  }
  // The run has to end even when no services are installed; only the log line and the
  // `shell_requested_` mark are missing then.
  if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) app->RequestQuit();
}

uint32_t InvokeOnlineServiceC(uint32_t user, uint8_t* record) {
  if (SystemServices* s = Services("InvokeOnlineServiceC")) return s->InvokeOnlineServiceC(user, record);
  return kErrorFunctionFailed;
}

uint32_t InvokeSystemServiceA(uint32_t* state) {
  if (SystemServices* s = Services("InvokeSystemServiceA")) return s->InvokeSystemServiceA(state);
  return kErrorFunctionFailed;
}

void ShowDiscErrorAndExit(uint32_t user) {
  if (SystemServices* s = Services("ShowDiscErrorAndExit")) {
    s->ShowDiscErrorAndExit(user);
    return;
  }
  // The same routine that the method uses, so the error is shown and the run fails with code 1
  // whether or not services are installed.
  ShowDiscErrorAndQuit(user);
}

}  // namespace platform::xam
