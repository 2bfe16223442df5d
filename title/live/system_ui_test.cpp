#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "title/core/app/app.h"
#include "testing/live/live_records.h"
#include "title/frontend/frontend.h"
#include "title/live/live_constants.h"
#include "testing/live/reads_fixture.h"

namespace title::live {
namespace {

using Calls = std::vector<std::string>;

constexpr uint64_t kOwn = 0x0009000000000010ull;
constexpr uint64_t kFriend = 0x0009000000000020ull;
constexpr uint64_t kStranger = 0x0009000000000030ull;

class SystemUiTest : public ReadsTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    ReadsTest::SetUp();
    texts().Put(kTextProfileNotViewable, "You may not view this profile.").Set(kTextOkButton, "OK");
    // Any message box is answered at the pump after it opened.
    xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  }
  // Every user signed out with every privilege and no friends, and the Live state fresh.
  void Fresh() {
    for (uint32_t u = 0; u < 4; ++u) xam().SetSlot(u, platform::xam::UserSlot{}, false);
    test::live::ResetLiveState();
    StartListener();
    GetSigninGlobals().active_user = -1;
    xam().calls.clear();
    xam().dialogs().opened.clear();
  }
  void Change(uint32_t user, const std::function<void(platform::xam::UserSlot&)>& f) {
    platform::xam::UserSlot slot = xam().users().Slot(user);
    f(slot);
    xam().SetSlot(user, slot, false);
  }
  Calls Shown() {
    return xam().CallsOf({"ShowGamerCard", "ShowPlayerReview", "ShowAchievements", "ShowFriends", "CallBound"});
  }
  SystemUiRequest& request() { return *SystemUiRequestObject(); }
};

// Who may see whose gamer card, frame by frame until the request has gone.
TEST_F(SystemUiTest, TheGamerCardNeedsTheRightToViewTheCard) {
  struct Case {
    const char* what;
    uint64_t target;
    std::function<void()> setup;
    bool card_shown;
    bool box_shown;
  };
  const auto no_viewing = [](platform::xam::UserSlot& s) { s.revoked = {kPrivilegeProfileViewing, kPrivilegeProfileViewingFriends}; };
  const auto friends_viewing = [](platform::xam::UserSlot& s) {
    s.revoked = {kPrivilegeProfileViewing};
    s.friends = {kFriend};
  };
  const Case cases[] = {
      {"the own card without any viewing privilege", kOwn, [&] { Change(0, no_viewing); }, true,
       false},
      {"249: anybody's card", kStranger, [] {}, true, false},
      {"248 and a friend", kFriend, [&] { Change(0, friends_viewing); }, true, false},
      {"248 and a stranger: message 713", kStranger, [&] { Change(0, friends_viewing); }, false,
       true},
      {"no active user", kStranger, [] { GetSigninGlobals().active_user = -1; }, false, false},
      {"the own identity cannot be read", kStranger, [this] { xam().SignOut(0); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    SignIn(0, kOwn);
    ShowGamerCardTask(&c.target);
    ASSERT_EQ(IsSystemUiTaskIdle(), 0u);
    c.setup();
    for (int i = 0; i < 6 && xam().dialogs().opened.empty() && IsSystemUiTaskIdle() == 0; ++i) Frame();
    if (c.box_shown) {
      // The request waits for the message box.
      ASSERT_EQ(xam().dialogs().opened.size(), 1u);
      EXPECT_EQ(xam().dialogs().opened[0].text, "You may not view this profile.");
      EXPECT_EQ(xam().dialogs().opened[0].buttons, Calls{"OK"});
      EXPECT_EQ(IsSystemUiTaskIdle(), 0u);
    }
    RunUntilIdle(request());
    EXPECT_FALSE(xam().SystemUiShowing());
    EXPECT_EQ(IsSystemUiTaskIdle(), 1u);
    EXPECT_EQ(Shown(), c.card_shown ? Calls{fmt::format("ShowGamerCardDialog 0 {:x} -> 0", c.target)} : Calls{});
    if (!c.box_shown) {
      // No message: only the card's own box, when the card is shown.
      ASSERT_EQ(xam().dialogs().opened.size(), c.card_shown ? 1u : 0u);
      if (c.card_shown) {
        EXPECT_EQ(xam().dialogs().opened[0].title, "Player card");
      }
    }
  }
}

// A viewer refused the card while another message box is up: the message cannot be started, so
// the request ends without it, and without the card.
TEST_F(SystemUiTest, ARefusedCardWhoseMessageCannotStartEndsTheRequest) {
  Fresh();
  SignIn(0, kOwn);
  Change(0, [](platform::xam::UserSlot& s) { s.revoked = {kPrivilegeProfileViewing}; });
  const char* buttons[1] = {"Yes"};
  ASSERT_TRUE(ShowMessageBox(0, nullptr, "Another question", buttons, 1, 0));
  ShowGamerCardTask(&kStranger);
  RunUntilIdle(request());
  EXPECT_EQ(IsSystemUiTaskIdle(), 1u);
  EXPECT_EQ(Shown(), Calls{});
  for (const auto& box : xam().dialogs().opened) EXPECT_NE(box.text, "You may not view this profile.");
}

TEST_F(SystemUiTest, EachStarterOpensItsInterfaceOnlyWhenItsConditionHolds) {
  struct Case {
    const char* what;
    bool signed_in, live;
    std::function<void()> start;
    Calls shown;
  };
  const uint64_t none = 0;
  const Case cases[] = {
      {"a gamer card of nobody", true, true, [&] { ShowGamerCardTask(&none); }, {}},
      {"a gamer card off Live", true, false, [&] { ShowGamerCardTask(&kStranger); }, {}},
      {"a review needs no viewing privilege", true, true, [&] { ShowPlayerReviewTask(&kStranger); },
       {fmt::format("ShowPlayerReviewDialog 0 {:x} -> 0", kStranger)}},
      {"a review off Live", true, false, [&] { ShowPlayerReviewTask(&kStranger); }, {}},
      {"achievements off Live", true, false, [] { ShowAchievementsTask(); }, {"ShowAchievementsDialog 0 -> 0"}},
      {"achievements of nobody", false, false, [] { ShowAchievementsTask(); }, {}},
      {"friends", true, true, [] { ShowFriendsTask(); }, {"ShowFriendsDialog 0 -> 0"}},
      {"friends off Live", true, false, [] { ShowFriendsTask(); }, {}},
      {"the late-bound interface", true, true, [] { ShowLateBoundUiTask(); }, {"CallBoundSystemExportD 0 1 -> 0"}},
      {"the late-bound interface off Live", true, false, [] { ShowLateBoundUiTask(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.signed_in) SignIn(0, kOwn, c.live);
    Change(0, [](platform::xam::UserSlot& s) { s.revoked = {kPrivilegeProfileViewing, kPrivilegeProfileViewingFriends}; });
    c.start();
    RunUntilIdle(request());
    EXPECT_EQ(Shown(), c.shown);
  }
}

// The request lasts from the interface's opening until the system UI was seen and has gone; a
// refused interface ends it without a wait, one that never goes keeps it waiting.
TEST_F(SystemUiTest, TheRequestWaitsFromShownToHidden) {
  SignIn(0, kOwn);
  for (int i = 0; i < 3; ++i) Frame();  // the sign-in notifications
  ShowFriendsTask();
  Frame();  // opened: notification 9 with 1 is posted
  EXPECT_EQ(Shown(), Calls{"ShowFriendsDialog 0 -> 0"});
  EXPECT_EQ(request().seen_busy, 0);
  Frame();  // the listener sees it shown; the platform pump has hidden it again
  EXPECT_EQ(request().seen_busy, 1);
  EXPECT_EQ(IsSystemUiTaskIdle(), 0u);
  Frame();  // the listener sees it hidden: done, then the end
  Frame();
  EXPECT_EQ(IsSystemUiTaskIdle(), 1u);
  EXPECT_EQ(request().seen_busy, 0);

  xam().ScriptNext("ShowFriendsDialog", test::xam::FakeServices::Fail(1627));
  ShowFriendsTask();
  EXPECT_LE(RunUntilIdle(request()), 3);
  EXPECT_EQ(request().seen_busy, 0);

  xam().ScriptNext("ShowFriendsDialog", test::xam::FakeServices::Never());
  ShowFriendsTask();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(IsSystemUiTaskIdle(), 0u);
  EXPECT_EQ(request().seen_busy, 1);
}

}  // namespace
}  // namespace title::live
