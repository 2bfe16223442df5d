// Fixture of the online reads' tests: the Live layer's fixture with the system UI request, the
// leaderboard task and the profile block task built, the fake online reads installed, and users
// signed in as the sign-in refresh would have recorded them.
#pragma once

#include <memory>
#include <string>

#include "testing/xam/fake_online.h"
#include "title/live/live.h"
#include "testing/live/live_fixture.h"

namespace title::live {

class ReadsTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    ConstructSystemUiRequest();
    ConstructLeaderboardTask();
    ConstructProfileBlockTask();
    online_ = std::make_unique<test::xam::FakeOnline>();
    StartListener();
  }
  void TearDown() override {
    base::EndAllTasks();
    DestroyProfileBlockTask();
    DestroyLeaderboardTask();
    DestroySystemUiRequest();
    online_.reset();
    LiveTest::TearDown();
  }

  test::xam::FakeOnline& online() { return *online_; }

  // The user signed in on the platform and in the sign-in state (on Live when `live`), the
  // active user when none is, and the Live connection up.
  void SignIn(uint32_t user, uint64_t xuid, bool live = true) {
    xam().SignIn(user, xuid, "User" + std::to_string(user),
                 live ? platform::xam::kSigninOnline : platform::xam::kSigninLocal, live);
    SigninState& s = GetSigninState();
    s.signed_in_mask |= 1u << user;
    s.signed_in_count = static_cast<uint32_t>(__builtin_popcount(s.signed_in_mask));
    if (live) s.live_mask |= 1u << user;
    GetOnlineState().live_connection = 1;
    ClaimActiveUser(static_cast<int32_t>(user));
  }
  // Frames until the task is no longer listed (at most `limit`); the frames run.
  int RunUntilIdle(const base::Task& task, int limit = 20) {
    int n = 0;
    while (base::IsTaskListed(task) != 0 && n < limit) {
      Frame();
      ++n;
    }
    return n;
  }

 private:
  std::unique_ptr<test::xam::FakeOnline> online_;
};

}  // namespace title::live
