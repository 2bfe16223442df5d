// The disc-error thread: started once per call on a thread of the platform's, it shows the
// disc error for the active user, or for any user (255) without one.
#include <gtest/gtest.h>

#include <vector>

#include "platform/xam/threads.h"
#include "testing/xam/fake_services.h"
#include "title/live/live.h"

namespace title::live {
namespace {

TEST(DiscErrorThreadTest, ShowsTheErrorForTheActiveUser) {
  test::xam::FakeServices xam(test::xam::FakeServices::DefaultConfig(), false);
  platform::xam::JoinPlatformThreads();
  const size_t threads_before = platform::xam::PlatformThreadCount();
  GetSigninGlobals().active_user = kNoUser;
  StartDirtyDiscErrorThread();
  EXPECT_EQ(platform::xam::PlatformThreadCount(), threads_before + 1);
  platform::xam::JoinPlatformThreads();
  GetSigninGlobals().active_user = 2;
  StartDirtyDiscErrorThread();
  platform::xam::JoinPlatformThreads();
  GetSigninGlobals().active_user = 4;  // not a user: any user
  StartDirtyDiscErrorThread();
  platform::xam::JoinPlatformThreads();
  EXPECT_EQ(xam.DiscErrorUsers(), (std::vector<uint32_t>{255, 2, 255}));
  EXPECT_EQ(platform::xam::PlatformThreadCount(), 0u);
  // The title's thread goes on writing the word while the thread reads it: the thread shows the
  // value before or after a write, and the thread sanitizer's run sees no race on the word.
  GetSigninGlobals().active_user = 1;
  StartDirtyDiscErrorThread();
  ClaimActiveUser(kNoUser);
  ClaimActiveUser(3);
  platform::xam::JoinPlatformThreads();
  ASSERT_EQ(xam.DiscErrorUsers().size(), 4u);
  const uint32_t shown = xam.DiscErrorUsers().back();
  EXPECT_TRUE(shown == 1 || shown == 255 || shown == 3) << shown;
  GetSigninGlobals() = SigninGlobals{};
}

}  // namespace
}  // namespace title::live
