#include "platform/xam/xam.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/xam/local_services.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/xam/fake_services.h"

namespace platform::xam {
namespace {

using Notes = std::vector<std::pair<uint32_t, uint32_t>>;

// Reads until XNotifyGetNext returns 0, with 0 as the id so that whatever is next is taken.
// Reading removes the entries, so a second Drain of the same listener shows just what was posted
// since the first.
Notes Drain(uint32_t listener) {
  Notes out;
  uint32_t id = 0, parameter = 0;
  while (XNotifyGetNext(listener, 0, &id, &parameter) != 0) out.emplace_back(id, parameter);
  return out;
}

// --- the contract, on the local stand-in and on the fake -------------------------------------------

enum class Backing { kLocal, kFake };

// Runs each test of the suite once per backing. Tests go through the free functions where they can
// and use services_ for what those don't offer, such as SystemUiShowing.
class ServicesContract : public ::testing::TestWithParam<Backing> {
 protected:
  // The local services need InstallServices before the free functions reach them. The fake is
  // merely constructed, here and in the later tests, and the free functions already act on it.
  void SetUp() override {
    if (GetParam() == Backing::kLocal) {
      local_ = MakeLocalServices(nullptr);  // no presenter: boxes take their first button
      InstallServices(local_.get());
      services_ = local_.get();
    } else {
      fake_ = std::make_unique<test::xam::FakeServices>();
      fake_->dialogs().auto_answer = MessageBoxAnswer{};
      services_ = fake_.get();
    }
  }
  void TearDown() override {
    fake_.reset();
    local_.reset();
    InstallServices(nullptr);
  }
  // The fifth argument from the end is the label array and the next one the focused button. Focus
  // is on 1 ("No"), so a result of 0 shows that the answer is the first button and not the focused
  // one.
  uint32_t ShowBox(XMessageBoxResult* result, XOverlapped* overlapped) {
    static const char16_t* const kLabels[] = {u"Yes", u"No"};
    return ShowMessageBoxDialog(0, u"Title", u"Text", 2, kLabels, 1, 0, result, overlapped);
  }

  // Declared first and so destroyed last: anything logged while the services below go away is
  // still captured.
  rex::log::ScopedCapture capture_;
  std::unique_ptr<SystemServices> local_;
  std::unique_ptr<test::xam::FakeServices> fake_;
  // Borrowed from whichever of the two owners above SetUp filled; the other owner stays null.
  SystemServices* services_ = nullptr;
};

TEST_P(ServicesContract, AMessageBoxShowsThenCompletesAtAPumpAndThenTheUiGoes) {
  const uint32_t listener = OpenNotificationListener(kAreaSystem);
  XMessageBoxResult result;
  // A value no button of this box has, so a write made too early would show up in the check before
  // the pump.
  result.button = 77;
  XOverlapped overlapped;
  ASSERT_EQ(ShowBox(&result, &overlapped), kErrorIoPending);
  // Shown before anything can complete.
  EXPECT_EQ(Drain(listener), (Notes{{kNotifySystemUi, 1}}));
  EXPECT_TRUE(services_->SystemUiShowing());
  EXPECT_EQ(overlapped.status, kErrorIoPending);
  EXPECT_EQ(GetAsyncResult(&overlapped, nullptr, 1), kErrorIoIncomplete);
  // While the request is pending this is the plain code cast to a signed integer, not an HRESULT
  // built from it.
  EXPECT_EQ(GetAsyncExtendedError(&overlapped), static_cast<int32_t>(kErrorIoIncomplete));
  EXPECT_EQ(result.button, 77u);  // nothing written while pending
  // Completion happens inside the pump: it fills the result, ends the record with success and
  // posts the UI notification with 0.
  PumpServices();
  EXPECT_EQ(overlapped.status, kErrorSuccess);
  EXPECT_EQ(overlapped.extended_error, 0u);
  EXPECT_EQ(result.button, 0u);  // the first button
  EXPECT_EQ(Drain(listener), (Notes{{kNotifySystemUi, 0}}));
  EXPECT_FALSE(services_->SystemUiShowing());
  EXPECT_EQ(CloseObjectHandle(listener), 1u);
}

// Message boxes and the sign-in dialog compete for one place. Whichever is up makes the other fail
// with busy until a pump or a cancel has taken it down.
TEST_P(ServicesContract, OneSystemUiAtATime) {
  const uint32_t listener = OpenNotificationListener(kAreaSystem);
  XMessageBoxResult a, b;
  XOverlapped oa, ob;
  ASSERT_EQ(ShowBox(&a, &oa), kErrorIoPending);
  EXPECT_EQ(ShowBox(&b, &ob), kErrorBusy);
  EXPECT_EQ(ob.status, 0u);  // the refused request never started
  EXPECT_EQ(ShowSigninDialog(1, 0), kErrorBusy);
  PumpServices();
  // The sign-in dialog has no overlapped record, so it reports success at once instead of pending,
  // yet it still holds the UI until the next pump.
  ASSERT_EQ(ShowSigninDialog(1, 0), kErrorSuccess);
  EXPECT_EQ(ShowBox(&b, &ob), kErrorBusy);
  PumpServices();  // the sign-in dialog closes at the next pump
  ASSERT_EQ(ShowBox(&b, &ob), kErrorIoPending);
  PumpServices();
  EXPECT_EQ(ob.status, kErrorSuccess);
  // Three UIs were really shown (box, sign-in, box), giving three pairs of 1 and 0. The three
  // refused calls in between posted nothing.
  EXPECT_EQ(Drain(listener), (Notes{{9, 1}, {9, 0}, {9, 1}, {9, 0}, {9, 1}, {9, 0}}));
  CloseObjectHandle(listener);
}

TEST_P(ServicesContract, ACancelledBoxEndsAbortedAndTheUiGoes) {
  const uint32_t listener = OpenNotificationListener(kAreaSystem);
  XMessageBoxResult result;
  XOverlapped overlapped;
  ASSERT_EQ(ShowBox(&result, &overlapped), kErrorIoPending);
  // The cancel finishes the record and takes the UI down within the call, with no pump needed.
  EXPECT_EQ(CancelSystemRequest(&overlapped), kErrorSuccess);
  EXPECT_EQ(overlapped.status, kErrorOperationAborted);
  EXPECT_FALSE(services_->SystemUiShowing());
  PumpServices();  // nothing more is written to the record
  EXPECT_EQ(overlapped.status, kErrorOperationAborted);
  EXPECT_EQ(Drain(listener), (Notes{{9, 1}, {9, 0}}));
  // The record is no longer pending, so a second cancel finds nothing to act on.
  EXPECT_EQ(CancelSystemRequest(&overlapped), kErrorNotFound);
  CloseObjectHandle(listener);
}

TEST_P(ServicesContract, BadMessageBoxArgumentsAreRefusedWithoutAUi) {
  // Four real labels back the case with a count of 4, so that case is refused for its count and
  // not for a null entry.
  const char16_t* labels[] = {u"A", u"B", u"C", u"D"};
  const char16_t* holes[] = {u"A", nullptr};
  XMessageBoxResult r;
  XOverlapped o;
  struct Case {
    const char16_t* text;
    const char16_t* const* labels;
    // A focus has to be below the count: with two buttons, 2 is already refused.
    uint32_t count, focus;
    XMessageBoxResult* result;
    XOverlapped* overlapped;
  } cases[] = {
      {u"t", labels, 0, 0, &r, &o}, {u"t", labels, 4, 0, &r, &o}, {u"t", labels, 2, 2, &r, &o},
      {u"t", holes, 2, 0, &r, &o},  {nullptr, labels, 1, 0, &r, &o}, {u"t", labels, 1, 0, nullptr, &o},
      {u"t", labels, 1, 0, &r, nullptr}, {u"t", nullptr, 1, 0, &r, &o},
  };
  for (const Case& c : cases) {
    // The title is null in all these cases, but that is not what gets them refused: the fake's
    // request test opens boxes with a null title.
    EXPECT_EQ(ShowMessageBoxDialog(0, nullptr, c.text, c.count, c.labels, c.focus, 0, c.result, c.overlapped),
              kErrorInvalidParameter);
    EXPECT_FALSE(services_->SystemUiShowing());
  }
}

TEST_P(ServicesContract, ListenersTakeTheirAreasOldestFirst) {
  const uint32_t system = OpenNotificationListener(kAreaSystem);
  // The mask 0xA2 has bits 1, 5 and 7 set. The ids posted below fit an area number of id >> 25:
  // 0x02000001 gives 1, 0x0A000001 gives 5 and 0x0E040002 gives 7, while 9, 10 and 14 give 0 and
  // go to the system listener.
  const uint32_t live = OpenNotificationListener(0xA2);
  EXPECT_EQ(OpenNotificationListener(0), 0u);
  // The local stand-in tells a new Live listener that the network link is up (not on Live here).
  const Notes link_up = GetParam() == Backing::kLocal ? Notes{{0x02000003, 1}} : Notes{};
  // This also empties the queue, so the later checks on this listener see nothing but the posted
  // ids.
  EXPECT_EQ(Drain(live), link_up);
  // Two of these reach neither listener: 0x04000001 belongs to area 2, which no mask here asks
  // for, and 0x80000009 must not be mistaken for the system id 9 despite its low bits.
  for (auto [id, p] : Notes{{0x02000001, 1}, {9, 2}, {0x0A000001, 3}, {10, 4}, {0x0E040002, 5}, {0x04000001, 6},
                            {0x80000009, 7}, {14, 8}}) {
    services_->PostNotification(id, p);
  }
  EXPECT_EQ(Drain(system), (Notes{{9, 2}, {10, 4}, {14, 8}}));
  // A match takes the oldest of its id first; the rest stay in order.
  uint32_t id = 0, p = 0;
  // Asking for an id takes it from behind two older entries. The next call for the same id returns
  // 0 because just one was queued, although others are still waiting.
  EXPECT_EQ(XNotifyGetNext(live, 0x0E040002, &id, &p), 1u);
  EXPECT_EQ(p, 5u);
  EXPECT_EQ(XNotifyGetNext(live, 0x0E040002, &id, &p), 0u);
  EXPECT_EQ(Drain(live), (Notes{{0x02000001, 1}, {0x0A000001, 3}}));
  EXPECT_EQ(XNotifyGetNext(0x1234, 0, &id, &p), 0u);  // not a listener
  CloseObjectHandle(system);
  CloseObjectHandle(live);
}

TEST_P(ServicesContract, HandlesGoBackToZero) {
  EXPECT_EQ(services_->OpenHandleCount(), 0u);
  std::vector<uint32_t> handles;
  // Events and listeners draw on the same handle count, hence 3 + 2 = 5 below.
  for (int i = 0; i < 3; ++i) handles.push_back(CreateEventObject(1, 0));
  handles.push_back(OpenNotificationListener(kAreaSystem));
  handles.push_back(OpenNotificationListener(0xA2));
  for (uint32_t h : handles) {
    // Neither 0, which a failed open returns, nor the all-ones value may be given out as a handle.
    EXPECT_NE(h, 0u);
    EXPECT_NE(h, 0xFFFFFFFFu);
  }
  EXPECT_EQ(services_->OpenHandleCount(), 5u);
  for (uint32_t h : handles) EXPECT_EQ(CloseObjectHandle(h), 1u);
  EXPECT_EQ(services_->OpenHandleCount(), 0u);
  EXPECT_EQ(CloseObjectHandle(handles[0]), 0u);  // closed twice
  // The general close also takes the listener out of the notification queues, so nothing goes on
  // collecting entries for it.
  EXPECT_EQ(services_->notifications().ListenerCount(), 0u);
}

// The lambda turns the parameter into a readable suffix, so a failure names the backing it
// happened on.
INSTANTIATE_TEST_SUITE_P(Backings, ServicesContract, ::testing::Values(Backing::kLocal, Backing::kFake),
                         [](const auto& info) { return info.param == Backing::kLocal ? "Local" : "Fake"; });

// --- the clock ------------------------------------------------------------------------------------

TEST(ServicesClock, TheTickWrapsAndDifferencesStayRight) {
  rex::FakeClockSource clock;
  const uint64_t per_ms = rex::Clock::kGuestTickFrequency / 1000;
  // Sets the time to 0xFFFFFFF6 ms, ten short of where a 32-bit millisecond count returns to 0.
  // Advancing by 20 then gives 10.
  clock.Set((uint64_t{0xFFFFFFFF} - 9) * per_ms);
  const uint32_t before = GetTickCountMs();
  EXPECT_EQ(before, 0xFFFFFFF6u);
  clock.Advance(20 * per_ms);
  const uint32_t after = GetTickCountMs();
  EXPECT_EQ(after, 10u);
  // Unsigned subtraction works modulo 2^32, so 10 - 0xFFFFFFF6 is still 20. Elapsed times must be
  // taken this way and not by comparing two ticks.
  EXPECT_EQ(after - before, 20u);
  uint64_t counter = 0, frequency = 0;
  EXPECT_EQ(ReadPerformanceCounter(&counter), 1u);
  EXPECT_EQ(ReadPerformanceFrequency(&frequency), 1u);
  // The performance counter is 64 bits wide and does not wrap here: 0xFFFFFFFF - 9 + 20 is
  // 0xFFFFFFFF + 11 milliseconds, counted in guest ticks.
  EXPECT_EQ(counter, (uint64_t{0xFFFFFFFF} + 11) * per_ms);
  EXPECT_EQ(frequency, rex::Clock::kGuestTickFrequency);
  EXPECT_EQ(ReadPerformanceCounter(nullptr), 0u);
}

// --- the local stand-in -----------------------------------------------------------------------------

TEST(LocalServices, TheFirstButtonIsAnsweredAndTheTextsLogged) {
  // Runs with the setting on and with it left unset. Both rounds must give the same answer, since
  // no presenter is passed in either.
  for (bool auto_dialogs : {true, false}) {
    rex::log::ScopedCapture capture;
    rex::SettingsRegistry settings;
    if (auto_dialogs) {
      ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "xam.auto_dialogs", "true"));
    }
    ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "app.user_root", ""));
    ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", "Local"));
    std::unique_ptr<SystemServices> local = MakeLocalServices(&settings);
    InstallServices(local.get());
    const char16_t* labels[] = {u"Continue", u"Quit"};
    XMessageBoxResult result;
    // Not a button of this box, so the 0 read later must have been written by the completion.
    result.button = 5;
    XOverlapped overlapped;
    ASSERT_EQ(ShowMessageBoxDialog(2, u"Saved data", u"It is gone.", 2, labels, 1, 1, &result, &overlapped),
              kErrorIoPending);
    PumpServices();
    EXPECT_EQ(overlapped.status, kErrorSuccess);
    EXPECT_EQ(result.button, 0u);
    bool logged = false;
    for (const std::string& m : capture.sink().Messages("xam")) {
      // The log line quotes the title and the text and then puts the labels in brackets, in button
      // order.
      logged = logged || m.find("\"Saved data\" \"It is gone.\" [Continue] [Quit]") != std::string::npos;
    }
    EXPECT_TRUE(logged) << auto_dialogs;
    // Uninstalled before the end of the round destroys the services, so the installed pointer does
    // not outlive them.
    InstallServices(nullptr);
  }
}

TEST(LocalServices, TheLocalUserAndTheConsoleSettings) {
  rex::log::ScopedCapture capture;
  rex::SettingsRegistry settings;
  for (auto [k, v] : {std::pair{"app.user_root", ""}, std::pair{"xam.user_name", "Host"},
                      std::pair{"xam.live", "true"}, std::pair{"xam.game_region", "257"},
                      std::pair{"xam.language", "2"}}) {
    ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, k, v));
  }
  std::unique_ptr<SystemServices> s = MakeLocalServices(&settings);
  InstallServices(s.get());
  EXPECT_EQ(QueryUserSigninState(0), kSigninOnline);
  for (uint32_t u : {1u, 2u, 3u, 4u}) EXPECT_EQ(QueryUserSigninState(u), kSigninNone);
  XUserSigninInfo info;
  ASSERT_EQ(QueryUserSigninInfo(0, kSigninInfoOnlineIdentity, &info), 0u);
  EXPECT_EQ(info.flags, 1u);
  // With no identity given but the name, the XUID is computed from it, so the same name leads to
  // the same XUID.
  EXPECT_EQ(info.xuid, Users::XuidFromName("Host"));
  EXPECT_EQ(QueryUserSigninInfo(1, kSigninInfoOfflineIdentity, &info), kErrorNoSuchUser);
  uint32_t granted = 0;
  EXPECT_EQ(CheckUserPrivilege(0, 254, &granted), 0u);
  EXPECT_EQ(granted, 1u);
  uint64_t friend_xuid = 0x0009000000000001;
  // Starts at 9 so that the 0 afterwards proves the call wrote its answer.
  uint32_t friends = 9;
  EXPECT_EQ(QueryUsersAreFriends(0, &friend_xuid, 1, &friends, nullptr), 0u);
  EXPECT_EQ(friends, 0u);
  EXPECT_EQ(QueryUsersAreFriends(0xFFFFFFFF, &friend_xuid, 1, &friends, nullptr), kErrorNoSuchUser);
  // The setting is read as decimal: 257 is 0x101.
  EXPECT_EQ(XGetGameRegion(), 0x101u);
  // The 2 is the value given for xam.language, not the game region of 257.
  EXPECT_EQ(GetConsoleRegion(), 2u);
  EXPECT_EQ(GetOnlineLogonState(), kLogonStateOnline);
  XSocketStartupData data;
  EXPECT_EQ(StartOnlineLayer(), 0);
  EXPECT_EQ(StartNetworkStack(0), 0u);
  EXPECT_EQ(StartSocketLayer(0x0202, &data), 0u);
  EXPECT_EQ(data.version, 0x0202);
  XBoundUserList list;
  list.count = 7;
  EXPECT_EQ(CallBoundSystemExportA(&list), 0u);
  EXPECT_EQ(list.count, 0u);  // nobody bound
  // On Live a new Live listener hears the link up and the connection established; no
  // invitation is pending, no user soundtrack plays and the late-bound module B is not there.
  const uint32_t live = OpenNotificationListener(0xA2);
  uint32_t id = 0, parameter = 0;
  // Opening the listener queued these two, the link before the connection. The contract suite,
  // which is not on Live, sees the link alone.
  ASSERT_EQ(XNotifyGetNext(live, 0, &id, &parameter), 1u);
  EXPECT_EQ(std::pair(id, parameter), std::pair(kNotifyNetworkLink, 1u));
  ASSERT_EQ(XNotifyGetNext(live, 0, &id, &parameter), 1u);
  EXPECT_EQ(std::pair(id, parameter), std::pair(kNotifyLiveConnection, kLiveConnectionEstablished));
  EXPECT_EQ(XNotifyGetNext(live, 0, &id, &parameter), 0u);
  uint8_t invite[kInviteRecordSize] = {};
  EXPECT_EQ(InvokeOnlineServiceC(0, invite), kErrorFunctionFailed);
  uint32_t media = 7;
  EXPECT_EQ(InvokeSystemServiceA(&media), 0u);
  EXPECT_EQ(media, 0u);
  XOverlapped request;
  EXPECT_EQ(CallBoundSystemExportB(1, 0, 0, &request), kErrorNotImplemented);
  EXPECT_EQ(ShowSigninDialog(1, 0), 0u);
  PumpServices();
  EXPECT_FALSE(s->SystemUiShowing());
  ReturnToSystemShell("dashboard", 0);
  // The request to return to the shell comes back to the caller and is kept as a flag that can be
  // asked for.
  EXPECT_TRUE(s->ShellRequested());
  bool told = false;
  for (const std::string& m : capture.sink().Messages("xam")) told = told || m.find("'Host'") != std::string::npos;
  EXPECT_TRUE(told) << "the signed-in local user is logged";
  InstallServices(nullptr);
}

TEST(LocalServices, ConsoleSettingsOutOfRangeKeepTheDefaults) {
  rex::log::ScopedCapture capture;
  rex::SettingsRegistry settings;
  // The registry accepts 300 and -1 as text; ConfigFromSettings is what turns them down, 300 being
  // above kMaxLanguage (255) and -1 negative.
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "xam.language", "300"));
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "xam.game_region", "-1"));
  // This one fails in the registry itself, so the setting stays unset, live reads false and no
  // warning is added to the two counted below.
  EXPECT_FALSE(settings.SetText(rex::SettingLayer::kCommandLine, "xam.live", "maybe"));
  const ServicesConfig c = ConfigFromSettings(&settings);
  EXPECT_EQ(c.language, ConfigFromSettings(nullptr).language);
  EXPECT_EQ(c.game_region, ConfigFromSettings(nullptr).game_region);
  EXPECT_FALSE(c.live);
  // One warning for each of the two values out of range. Reading the defaults through a null
  // registry adds none.
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 2u);
}

TEST(Services, WithoutServicesTheCallsFailAndOneLineSaysWhy) {
  rex::log::ScopedCapture capture;
  InstallServices(nullptr);
  XMessageBoxResult r;
  XOverlapped o;
  const char16_t* labels[] = {u"A"};
  EXPECT_EQ(QueryUserSigninState(0), kSigninNone);
  EXPECT_EQ(OpenNotificationListener(1), 0u);
  EXPECT_EQ(ShowMessageBoxDialog(0, nullptr, u"t", 1, labels, 0, 0, &r, &o), kErrorFunctionFailed);
  EXPECT_EQ(ShowSigninDialog(1, 0), kErrorFunctionFailed);
  EXPECT_LT(StartOnlineLayer(), 0);
  // Five calls failed above, but the reason is logged once, so a title that keeps calling does not
  // flood the log.
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 1u);
}

// --- the fake's scripts -------------------------------------------------------------------------------

TEST(FakeServices, SignInChangesPostTenWithTheSignedInMask) {
  test::xam::FakeServices fake;
  const uint32_t listener = OpenNotificationListener(kAreaSystem);
  fake.SignIn(1, 0x0009000000000011, "One");
  fake.SignIn(3, 0x0009000000000033, "Three", kSigninOnline, true);
  fake.SignOut(1);
  // The parameter has one bit per signed-in user: user 1 gives 0b0010, user 3 joining gives
  // 0b1010, and user 1 leaving gives 0b1000.
  EXPECT_EQ(Drain(listener), (Notes{{10, 0b0010}, {10, 0b1010}, {10, 0b1000}}));
  XUserSigninInfo info;
  ASSERT_EQ(QueryUserSigninInfo(3, kSigninInfoOnlineIdentity, &info), 0u);
  EXPECT_EQ(info.flags, 1u);
  EXPECT_EQ(info.xuid, 0x0009000000000033u);
  ASSERT_EQ(QueryUserSigninInfo(3, kSigninInfoOfflineIdentity, &info), 0u);
  // The same user is asked about twice: the flag is 1 for the online identity and 0 for the
  // offline one.
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(QueryUserSigninInfo(1, kSigninInfoOfflineIdentity, &info), kErrorNoSuchUser);
  // The sign-in dialog signs somebody in before the UI goes.
  fake.on_signin_dialog = [](test::xam::FakeServices& f) { f.SignIn(0, 0x0009000000000001, "Zero"); };
  ASSERT_EQ(ShowSigninDialog(1, kSigninDialogOnlineOnly), 0u);
  // Set after the dialog is shown but before the pump, which is where the hold takes effect. While
  // held, the dialog stays up and its callback does not run, so nothing but the opening
  // notification arrives.
  fake.hold_signin_dialog = true;
  PumpServices();
  EXPECT_EQ(Drain(listener), (Notes{{9, 1}}));
  fake.hold_signin_dialog = false;
  PumpServices();
  // User 0 joins user 3, giving 0b1001. That has to come before the UI's 0, so a title reacting to
  // the closed dialog already finds the new user.
  EXPECT_EQ(Drain(listener), (Notes{{10, 0b1001}, {9, 0}}));
}

TEST(FakeServices, RequestsCompleteAsTheTestSays) {
  test::xam::FakeServices fake;
  const uint32_t listener = OpenNotificationListener(kAreaSystem);
  const char16_t* labels[] = {u"A", u"B"};
  XMessageBoxResult r;
  XOverlapped o;
  // Each call reuses the same result and record, so one request must have ended before the next
  // show.
  auto show = [&] { return ShowMessageBoxDialog(1, nullptr, u"t", 2, labels, 0, 0, &r, &o); };
  // Failed at once: no UI, the error on the no-record query.
  fake.ScriptNext("ShowMessageBoxDialog", test::xam::FakeServices::Fail(kErrorFunctionFailed));
  EXPECT_EQ(show(), kErrorFunctionFailed);
  // With a null record the query reports the last failure, wrapped as an HRESULT, unlike the plain
  // code a pending record gives.
  EXPECT_EQ(GetAsyncExtendedError(nullptr), HResultFromWin32(kErrorFunctionFailed));
  EXPECT_TRUE(Drain(listener).empty());
  // Completed at once: the answer inside the call, the UI shown and gone.
  fake.dialogs().answer = MessageBoxAnswer{false, 1};
  fake.ScriptNext("ShowMessageBoxDialog", test::xam::FakeServices::AtOnce());
  EXPECT_EQ(show(), kErrorSuccess);
  EXPECT_EQ(r.button, 1u);
  EXPECT_EQ(Drain(listener), (Notes{{9, 1}, {9, 0}}));
  // Answered when the test answers; cancelled by the user: 1223 and a failed extended error.
  ASSERT_EQ(show(), kErrorIoPending);
  // The answer used by the previous box is spent, so these pumps find none and leave the request
  // pending.
  for (int i = 0; i < 3; ++i) PumpServices();
  EXPECT_EQ(o.status, kErrorIoPending);
  fake.dialogs().answer = MessageBoxAnswer{true, 0};
  PumpServices();
  EXPECT_EQ(o.status, kErrorCancelled);
  EXPECT_LT(GetAsyncExtendedError(&o), 0);
  // Never completed, until cancelled.
  fake.ScriptNext("ShowMessageBoxDialog", test::xam::FakeServices::Never());
  // Even a standing automatic answer does not complete a request scripted with Never; a cancel is
  // what ends it.
  fake.dialogs().auto_answer = MessageBoxAnswer{};
  ASSERT_EQ(show(), kErrorIoPending);
  for (int i = 0; i < 5; ++i) PumpServices();
  EXPECT_EQ(o.status, kErrorIoPending);
  EXPECT_TRUE(fake.SystemUiShowing());
  EXPECT_EQ(CancelSystemRequest(&o), kErrorSuccess);
  EXPECT_FALSE(fake.SystemUiShowing());
  // Four shows were made, but the one scripted to fail opened no box, so entry 0 is the one
  // completed at once.
  EXPECT_EQ(fake.dialogs().opened.size(), 3u);
  EXPECT_EQ(fake.dialogs().opened[0].buttons, (std::vector<std::string>{"A", "B"}));
}

TEST(Services, TheProfileSettingsReadAsksForItsSizeFirst) {
  test::xam::FakeServices fake;
  fake.SignIn(1, 0x0009000000000011ull, "Reader");
  // The slot is a copy, so the added settings count once SetSlot has put it back. The id
  // 0x10040003 is left out on purpose, to read as the default.
  UserSlot slot = fake.users().Slot(1);
  slot.profile_settings[0x10040015] = UserProperty{0x10040015, kPropertyInt32, -2, {}};
  slot.profile_settings[0x10040099] = UserProperty{0x10040099, kPropertyInt64, 0x123456789, {}};
  fake.SetSlot(1, slot, false);
  const uint32_t ids[3] = {0x10040015, 0x10040003, 0x10040099};
  uint32_t size = 0;
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, &size, nullptr, nullptr), kErrorInsufficientBuffer);
  // A header of 8 bytes and 40 for each id asked for, held by the profile or not: 8 + 3 * 40 =
  // 128.
  EXPECT_EQ(size, 8u + 3 * 40);
  // Four bytes more than needed, filled with 0xEE, so that both an early write and a write past
  // the end can be seen.
  std::vector<uint8_t> block(size + 4, 0xEE);
  // One byte short, 127, is refused whole: the needed 128 is written back and the block stays
  // untouched.
  uint32_t small = size - 1;
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, &small, block.data(), nullptr), kErrorInsufficientBuffer);
  EXPECT_EQ(small, size);
  EXPECT_EQ(block[0], 0xEE);
  // With an overlapped record the block is written at the pump.
  XOverlapped o;
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, &size, block.data(), &o), kErrorIoPending);
  EXPECT_EQ(block[0], 0xEE);
  fake.Pump();
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(rex::LoadBe32(block.data()), 3u);
  EXPECT_EQ(rex::LoadBe32(block.data() + 4), 0u);  // not title memory: no address
  struct Expect {
    uint32_t id;
    uint8_t type;
    uint64_t value;  // s32 at 32 for type 1, s64 for type 2
  };
  // The expected values are unsigned: -2 as a 32-bit integer is 0xFFFFFFFE, and the setting the
  // profile lacks reads as type 1 with value 0.
  const Expect expect[3] = {{0x10040015, 1, 0xFFFFFFFE}, {0x10040003, 1, 0}, {0x10040099, 2, 0x123456789}};
  for (uint32_t i = 0; i < 3; ++i) {
    // Records start after the 8-byte header, so they lie at 8, 48 and 88. Within each, the XUID is
    // at 8, the setting id at 16, the type byte at 24 and the value at 32, big-endian.
    const uint8_t* r = block.data() + 8 + 40 * i;
    EXPECT_EQ(rex::LoadBe32(r + 4), 1u) << i;
    EXPECT_EQ(rex::LoadBe64(r + 8), 0x0009000000000011ull) << i;
    EXPECT_EQ(rex::LoadBe32(r + 16), expect[i].id) << i;
    EXPECT_EQ(r[24], expect[i].type) << i;
    // The type decides the width to load: eight bytes for type 2, four for type 1.
    EXPECT_EQ(expect[i].type == 2 ? rex::LoadBe64(r + 32) : rex::LoadBe32(r + 32), expect[i].value) << i;
  }
  EXPECT_EQ(block[size], 0xEE);  // nothing past the size asked for
  // Without a record: at once. A user signing out before the pump: 1317 and a failed HRESULT.
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, &size, block.data(), nullptr), kErrorSuccess);
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, &size, block.data(), &o), kErrorIoPending);
  // The user is looked up again when the request completes, so a sign-out in between fails a
  // request that had been accepted.
  fake.SignOut(1);
  fake.Pump();
  EXPECT_EQ(o.status, kErrorNoSuchUser);
  EXPECT_LT(GetAsyncExtendedError(&o), 0);
  // Refusals.
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, &size, nullptr, nullptr), kErrorNoSuchUser);
  // Signed in again, so that the refusals below come from the bad argument and not from the absent
  // user.
  fake.SignIn(1, 0x0009000000000011ull, "Reader");
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 0, ids, &size, nullptr, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, nullptr, &size, nullptr, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, 3, ids, nullptr, nullptr, nullptr), kErrorInvalidParameter);
  // The array holds three ids, so the count has to be checked before any id is read.
  EXPECT_EQ(ReadProfileSettingsRequest(0, 1, kMaxProfileSettingIds + 1, ids, &size, nullptr, nullptr),
            kErrorInvalidParameter);
}

TEST(Services, AwardsAreWrittenForTheSignedInUsersAtThePump) {
  test::xam::FakeServices fake;
  fake.SignIn(0, 0x0009000000000021ull, "One");
  fake.SignIn(3, 0x0009000000000024ull, "Four");
  // Builds the request's bytes: per record a big-endian user index and then the award id, 8 bytes
  // together.
  auto records = [](std::vector<std::pair<uint32_t, uint32_t>> list) {
    std::vector<uint8_t> out(8 * list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      rex::StoreBe32(out.data() + 8 * i, list[i].first);
      rex::StoreBe32(out.data() + 8 * i + 4, list[i].second);
    }
    return out;
  };
  // Mixes good records with a repeat of {0, 1}, a user not signed in (2) and an index with no user
  // (9). The bad ones are skipped without failing the request, and the repeat leaves a single
  // entry in the set.
  const std::vector<uint8_t> r = records({{0, 1}, {2, 5}, {3, 12}, {0, 1}, {9, 3}});
  XOverlapped o;
  EXPECT_EQ(SendUserServiceRequestA(5, r.data(), &o), kErrorIoPending);
  EXPECT_TRUE(fake.Awards(0).empty());
  fake.Pump();
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(fake.Awards(0), (std::set<uint32_t>{1}));
  EXPECT_EQ(fake.Awards(3), (std::set<uint32_t>{12}));
  EXPECT_TRUE(fake.Awards(2).empty());  // not signed in: skipped
  // The call log keeps the records as sent, skipped and repeated ones included, and ends with the
  // returned code, 997 for pending.
  EXPECT_EQ(fake.CallsOf({"SendUserServiceRequestA"}),
            (std::vector<std::string>{"SendUserServiceRequestA 0:1 2:5 3:12 0:1 9:3 -> 997"}));
  // Refused: no records, too many, no record block.
  const std::vector<uint8_t> many(8 * (kMaxAwardRecordsPerRequest + 1), 0);
  EXPECT_EQ(SendUserServiceRequestA(0, r.data(), &o), kErrorFunctionFailed);
  EXPECT_EQ(SendUserServiceRequestA(1, nullptr, &o), kErrorFunctionFailed);
  EXPECT_EQ(SendUserServiceRequestA(kMaxAwardRecordsPerRequest + 1, many.data(), &o), kErrorFunctionFailed);
  EXPECT_EQ(SendUserServiceRequestA(1, r.data(), nullptr), kErrorFunctionFailed);
  // A cancelled write stores nothing.
  const std::vector<uint8_t> one = records({{0, 7}});
  EXPECT_EQ(SendUserServiceRequestA(1, one.data(), &o), kErrorIoPending);
  EXPECT_EQ(CancelSystemRequest(&o), 0u);
  fake.Pump();
  // Award 7 is absent although a pump followed, because the cancel dropped the write before it was
  // stored.
  EXPECT_EQ(fake.Awards(0), (std::set<uint32_t>{1}));
}

}  // namespace
}  // namespace platform::xam
