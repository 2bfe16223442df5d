#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

class AwardMarksTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    StorageState& s = GetStorageState();
    for (StorageSlot& slot : s.slots) {
      for (uint32_t w = 0; w < 4; ++w) slot.SetAwardWord(w, 0);
    }
    s.slot_user[0] = kNoUser;
    s.slot_user[1] = kNoUser;
    s.award_recording[0] = 1;
    s.award_recording[1] = 0;
  }
  static void SignIn(uint32_t mask, int32_t active) {
    GetSigninState().signed_in_mask = mask;
    GetSigninGlobals().active_user = active;
  }
  // The awards marked for the award task since the last look, as "MarkUserAward <user> <id>";
  // the marks are taken.
  static std::vector<std::string> Marks() {
    std::vector<std::string> marks;
    ProfileSyncRequest& r = GetProfileSyncRequest();
    for (uint32_t w = 0; w < kAwardWords; ++w) {
      for (uint32_t b = 0; b < 32; ++b) {
        if ((r.award_words[w] >> b) & 1u) {
          marks.push_back(fmt::format("MarkUserAward {} {}", w / kAwardWordsPerUser, 32 * (w % kAwardWordsPerUser) + b));
        }
      }
    }
    r = ProfileSyncRequest{};
    return marks;
  }
};

TEST_F(AwardMarksTest, SignInChecks) {
  struct Case {
    const char* what;
    uint32_t signed_in, participating, lost;
    int32_t active;
    bool expected;
  };
  const Case cases[] = {
      {"no active user", 0xF, 0, 0, -1, false},
      {"active user signed in", 0x2, 0, 0, 1, true},
      {"active user not signed in", 0x1, 0, 0, 1, false},
      {"lost participant with the signed-in bit", 0x2, 0x2, 0x2, 1, false},
      {"participant not lost", 0x2, 0x2, 0, 1, true},
  };
  for (const Case& c : cases) {
    SignIn(c.signed_in, c.active);
    GetSigninState().participating_mask = c.participating;
    GetSigninState().lost_mask = c.lost;
    EXPECT_EQ(IsActiveUserSignedIn(), c.expected) << c.what;
    EXPECT_EQ(IsStorageAvailable(-1), c.expected) << c.what;
    EXPECT_EQ(IsStorageAvailable(-7), c.expected) << c.what;
  }
  SignIn(0x4, 0);
  EXPECT_TRUE(IsStorageAvailable(2));  // a named user, whoever is active
  EXPECT_FALSE(IsStorageAvailable(4));
}

TEST_F(AwardMarksTest, RecordAwardStoresTheFirstTwelveAndMarksThemOnce) {
  using Calls = std::vector<std::string>;
  SignIn(0x1, 0);
  GetStorageState().slot_user[0] = 0;
  const StorageSlot& slot = GetStorageState().slots[0];
  EXPECT_TRUE(RecordAward(3, -1));
  EXPECT_EQ(slot.AwardWord(0), 1u << 3);
  EXPECT_FALSE(RecordAward(3, -1));  // already recorded
  EXPECT_EQ(Marks(), (Calls{"MarkUserAward 0 3"}));
  // Ids from 12 on are marked every time and never stored.
  // (Ids from 96 on are beyond the user's award words: recorded as new, marked for nobody.)
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(RecordAward(20, 0));
    EXPECT_EQ(Marks(), (Calls{"MarkUserAward 0 20"}));
  }
  EXPECT_TRUE(RecordAward(127, 0));
  EXPECT_TRUE(Marks().empty());
  EXPECT_EQ(slot.AwardWord(0), 1u << 3);
  EXPECT_EQ(slot.AwardWord(3), 0u);
  struct Refusal {
    const char* what;
    int32_t index, user;
  };
  for (const Refusal& r : {Refusal{"user 4", 5, 4}, Refusal{"user -2", 5, -2}, Refusal{"no slot", 5, 1},
                           Refusal{"index 128", 128, 0}, Refusal{"index -1", -1, 0}}) {
    EXPECT_FALSE(RecordAward(r.index, r.user)) << r.what;
  }
  // Recording off for slot 0.
  GetStorageState().award_recording[0] = 0;
  EXPECT_FALSE(RecordAward(4, 0));
  EXPECT_EQ(slot.AwardWord(0), 1u << 3);
  EXPECT_TRUE(Marks().empty());
  // Slot 1 records while its byte is set (its user need not be active).
  GetSigninState().signed_in_mask |= 0b1000;
  GetStorageState().slot_user[1] = 3;
  GetStorageState().award_recording[1] = 1;
  EXPECT_TRUE(RecordAward(11, 3));
  EXPECT_EQ(GetStorageState().slots[1].AwardWord(0), 1u << 11);
  EXPECT_EQ(Marks(), (Calls{"MarkUserAward 3 11"}));
  // Without an active user, -1 finds nobody.
  SignIn(0x9, -1);
  EXPECT_FALSE(RecordAward(5, -1));
}

}  // namespace
}  // namespace title::live
