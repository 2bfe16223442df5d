// The sign-in check's update step on the scripted services, state by state; the settings
// mapping over hand-made result blocks; the award marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/live/live_records.h"
#include "title/memory/memory.h"
#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

namespace xam = platform::xam;
using States = std::vector<int32_t>;

constexpr uint32_t kFirstOption = 0x10040015;
constexpr uint32_t kSecondOption = 0x10040027;
constexpr uint32_t kThirdOption = 0x10040026;
constexpr uint32_t kOptionByte = 0x10040003;
constexpr uint32_t kUnused = 0x10040005;

xam::UserProperty Int(uint32_t id, int64_t value) { return xam::UserProperty{id, xam::kPropertyInt32, value, {}}; }

class ProfileSettingsTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    ConstructSaveDataRequestTask();
  }
  void TearDown() override {
    SignInCheckTask& t = Task();
    FreeSignInRequest(t);
    DestroySaveDataRequestTask();
    LiveTest::TearDown();
  }
  static SignInCheckTask& Task() { return *SignInCheckTaskObject(); }

  // User `user` signed in on the platform with these settings, and as the title's active user;
  // the check's start step has run (the option values reset).
  void ActiveUser(int32_t user, std::vector<xam::UserProperty> settings, bool title_signed_in = true) {
    xam::UserSlot slot;
    slot.signin_state = xam::kSigninLocal;
    slot.identity = xam::Identity{0x0009000000000100ull + static_cast<uint32_t>(user), "Tester"};
    for (const auto& p : settings) slot.profile_settings[p.id] = p;
    xam().SetSlot(static_cast<uint32_t>(user), slot, false);
    if (title_signed_in) GetSigninState().signed_in_mask |= 1u << user;
    GetSigninGlobals().active_user = user;
    Garble();
    ASSERT_EQ(BeginSignInCheck(Task()), 1);
  }
  // Option values unlike both the reset and any mapped value.
  static void Garble() {
    OnlineState& o = GetOnlineState();
    o.option_words[0] = o.option_words[1] = o.option_words[2] = 7;
    o.option_byte = 9;
  }
  // Update steps (with the platform pump after each) until the step reports done; the state
  // after each step.
  States Run(int limit = 12) {
    States seen;
    for (int i = 0; i < limit; ++i) {
      if (ReadProfileSettings(Task()) != 0) return seen;
      seen.push_back(Task().check_state);
      PumpConsoleServices();
    }
    ADD_FAILURE() << "the check did not finish";
    return seen;
  }
  static std::vector<uint32_t> Options() {
    const OnlineState& o = GetOnlineState();
    return {o.option_words[0], o.option_words[1], o.option_words[2], o.option_byte};
  }
  std::vector<std::string> Reads() { return xam().CallsOf({"ReadProfileSettingsRequest"}); }
};

TEST_F(ProfileSettingsTest, ASignedInUserIsConfirmedAndItsSettingsApplied) {
  ActiveUser(1, {Int(kFirstOption, 2), Int(kSecondOption, 1), Int(kThirdOption, 1), Int(kOptionByte, 3),
                 Int(kUnused, 77)});
  // 0 -> 7 -> 8 (the read pending until the pump) -> 9 -> 10 -> 13, then done.
  EXPECT_EQ(Run(), (States{7, 8, 9, 10, 13}));
  EXPECT_EQ(Options(), (std::vector<uint32_t>{2, 1, 1, 1}));
  EXPECT_EQ(GetSigninState().participating_mask, 0b10u);
  EXPECT_EQ(Reads(), (std::vector<std::string>{"ReadProfileSettingsRequest 1 5 0 none -> 122",
                                               "ReadProfileSettingsRequest 1 5 208 block -> 997"}));
  // The task's end returns the buffer.
  const uint32_t blocks = BlocksInUse();
  EXPECT_NE(Task().settings_buffer, 0u);
  FreeSignInRequest(Task());
  EXPECT_EQ(Task().settings_buffer, 0u);
  EXPECT_EQ(BlocksInUse(), blocks - 1);
}

TEST_F(ProfileSettingsTest, AUserNotSignedInGetsTheDialogAndThenTakesPartAsLostAndTold) {
  ActiveUser(2, {Int(kFirstOption, 1)}, /*title_signed_in=*/false);
  EXPECT_EQ(ReadProfileSettings(Task()), 0);
  EXPECT_EQ(Task().check_state, 5);
  // 5 asks for the dialog and waits in 6 in the same tick, while the dialog or any system UI shows.
  EXPECT_EQ(ReadProfileSettings(Task()), 0);
  EXPECT_EQ(Task().check_state, 6);
  EXPECT_EQ(GetSigninState().sign_in_requested, 1);
  GetSigninState().sign_in_requested = 0;
  GetSigninState().system_ui_busy = 1;
  EXPECT_EQ(ReadProfileSettings(Task()), 0);
  EXPECT_EQ(Task().check_state, 6);
  // The dialog has closed and the user is still not signed in.
  GetSigninState().system_ui_busy = 0;
  EXPECT_EQ(Run(), (States{13}));
  const SigninState& s = GetSigninState();
  EXPECT_EQ(s.participating_mask, 0b100u);
  EXPECT_EQ(s.lost_mask, 0b100u);
  EXPECT_EQ(s.told_mask, 0b100u);
  EXPECT_FALSE(IsUserSignedIn(2));
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(Options(), (std::vector<uint32_t>{0, 0, 0, 1}));
  // Signed in through the dialog: the read follows.
  test::live::ResetLiveState();
  ActiveUser(2, {Int(kFirstOption, 1)}, false);
  EXPECT_EQ(ReadProfileSettings(Task()), 0);
  EXPECT_EQ(ReadProfileSettings(Task()), 0);
  GetSigninState().sign_in_requested = 0;
  GetSigninState().signed_in_mask = 0b100;
  EXPECT_EQ(Run(), (States{7, 8, 9, 10, 13}));
  EXPECT_EQ(Options(), (std::vector<uint32_t>{1, 0, 0, 0}));  // the byte's setting reads as its default 0
  EXPECT_EQ(GetSigninState().lost_mask, 0u);
}

TEST_F(ProfileSettingsTest, AFailedReadLeavesTheResetValues) {
  struct Case {
    const char* what;
    std::function<void(test::xam::FakeServices&)> before;  // after the start step
    std::function<void(test::xam::FakeServices&)> pending;  // while the read is pending
    States states;
  };
  const Case cases[] = {
      {"the size query answers 1317 (signed out on the platform)",
       [](test::xam::FakeServices& f) { f.SignOut(0); }, nullptr, {7, 13}},
      {"the read is refused",
       [](test::xam::FakeServices& f) { f.ScriptNext("ReadProfileSettingsRequest", test::xam::FakeServices::Fail(1627)); },
       nullptr, {7, 13}},
      {"the read completes with a negative extended error", nullptr,
       [](test::xam::FakeServices& f) { f.SignOut(0); }, {7, 8, 9, 10, 13}},
  };
  for (const Case& c : cases) {
    ActiveUser(0, {Int(kFirstOption, 2), Int(kOptionByte, 3)});
    if (c.before) c.before(xam());
    States seen;
    for (int i = 0; i < 12 && ReadProfileSettings(Task()) == 0; ++i) {
      seen.push_back(Task().check_state);
      if (Task().check_state == 8 && c.pending) c.pending(xam());
      PumpConsoleServices();
    }
    EXPECT_EQ(seen, c.states) << c.what;
    EXPECT_EQ(Options(), (std::vector<uint32_t>{0, 0, 0, 1})) << c.what;
    FreeSignInRequest(Task());
  }
}

TEST_F(ProfileSettingsTest, StateTenWaitsWhileTheSaveDataTaskIsAlive) {
  ActiveUser(0, {});
  Task().check_state = 10;
  ASSERT_EQ(base::StartTask(*SaveDataRequestTaskObject(), "save data"), 1);  // listed, state 0: alive
  ASSERT_EQ(IsSaveDataTaskIdle(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadProfileSettings(Task()), 0);
    EXPECT_EQ(Task().check_state, 10);
  }
  base::ClearTaskList();
  EXPECT_EQ(ReadProfileSettings(Task()), 0);
  EXPECT_EQ(Task().check_state, 13);
  EXPECT_EQ(ReadProfileSettings(Task()), 1);
}

// A completed read's block, made by hand: the settings as {id, type, value}.
struct Setting {
  uint32_t id;
  uint8_t type;
  int32_t value;
};

class SettingsBlockTest : public ProfileSettingsTest {
 protected:
  // Applies a block of `capacity` settings holding `settings`, whose count word says `count`
  // (the settings' count by default) and whose array sits `array_offset` bytes in.
  std::vector<uint32_t> Apply(const std::vector<Setting>& settings, int64_t count = -1, uint32_t capacity = 0,
                              uint32_t array_offset = 8) {
    ActiveUser(0, {});
    if (capacity == 0) capacity = static_cast<uint32_t>(settings.size());
    SignInCheckTask& t = Task();
    t.settings_size = 8 + 40 * capacity;
    t.settings_buffer = memory::HeapAllocate(7, t.settings_size, memory::DefaultHeapTag(), 0);
    uint8_t* b = memory::HostPointer(t.settings_buffer);
    std::fill(b, b + t.settings_size, 0);
    rex::StoreBe32(b, count < 0 ? static_cast<uint32_t>(settings.size()) : static_cast<uint32_t>(count));
    rex::StoreBe32(b + 4, t.settings_buffer + array_offset);
    for (size_t i = 0; i < settings.size() && i < capacity; ++i) {
      uint8_t* r = b + 8 + 40 * i;
      rex::StoreBe32(r + 16, settings[i].id);
      r[24] = settings[i].type;
      rex::StoreBe32(r + 32, static_cast<uint32_t>(settings[i].value));
    }
    t.settings_async = xam::XOverlapped{};  // completed: status 0, extended error 0
    t.check_state = 8;
    EXPECT_EQ(ReadProfileSettings(t), 0);
    EXPECT_EQ(t.check_state, 9);
    std::vector<uint32_t> out = Options();
    FreeSignInRequest(t);
    return out;
  }
};

TEST_F(SettingsBlockTest, TheMapping) {
  struct Case {
    const char* what;
    std::vector<Setting> settings;
    std::vector<uint32_t> options;  // three words and the byte
  };
  const Case cases[] = {
      {"first and second words 1", {{kFirstOption, 1, 1}, {kSecondOption, 1, 1}}, {1, 1, 0, 1}},
      {"first and second words 2", {{kFirstOption, 1, 2}, {kSecondOption, 1, 2}}, {2, 2, 0, 1}},
      {"first and second words 5", {{kFirstOption, 1, 5}, {kSecondOption, 1, 5}}, {0, 0, 0, 1}},
      {"third word 1 and 0", {{kThirdOption, 1, 1}}, {0, 0, 1, 1}},
      {"third word 0", {{kThirdOption, 1, 0}}, {0, 0, 0, 1}},
      {"option byte 3", {{kOptionByte, 1, 3}}, {0, 0, 0, 1}},
      {"option byte 1", {{kOptionByte, 1, 1}}, {0, 0, 0, 0}},
      {"another data type", {{kFirstOption, 2, 1}, {kOptionByte, 4, 1}}, {0, 0, 0, 1}},
      {"a later setting of the same id", {{kFirstOption, 1, 2}, {kFirstOption, 1, 1}}, {1, 0, 0, 1}},
      {"the unused id and an id of nobody", {{kUnused, 1, 1}, {0x10040099, 1, 2}}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.settings), c.options) << c.what;
}

TEST_F(SettingsBlockTest, ACountOrAddressFromThePlatformStaysInsideTheBlock) {
  // A count beyond the block: only the settings the block holds are read (the sanitizers watch).
  EXPECT_EQ(Apply({{kSecondOption, 1, 2}, {kThirdOption, 1, 1}}, 0x7FFFFFFF), (std::vector<uint32_t>{0, 2, 1, 1}));
  EXPECT_EQ(Apply({{kSecondOption, 1, 2}}, 0xFFFFFFFF, 1), (std::vector<uint32_t>{0, 2, 0, 1}));
  // Settings said to start outside the block, or in its header: nothing is applied.
  EXPECT_EQ(Apply({{kSecondOption, 1, 2}}, 1, 1, 0x10000), (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(Apply({{kSecondOption, 1, 2}}, 1, 1, 4), (std::vector<uint32_t>{0, 0, 0, 1}));
  // An array that starts later holds fewer settings: the count is clamped to them.
  EXPECT_EQ(Apply({{kSecondOption, 1, 2}, {kThirdOption, 1, 1}}, 2, 2, 48), (std::vector<uint32_t>{0, 0, 1, 1}));
}

TEST_F(ProfileSettingsTest, MarkUserAward) {
  ProfileSyncRequest& r = GetProfileSyncRequest();
  GetSigninState().signed_in_mask = 0b0100;
  MarkUserAward(2, 40);
  EXPECT_EQ(r.award_words[7], 1u << 8);
  EXPECT_EQ(r.pending, 1);
  for (uint32_t w = 0; w < kAwardWords; ++w) {
    if (w != 7) {
      EXPECT_EQ(r.award_words[w], 0u) << w;
    }
  }
  const ProfileSyncRequest before = r;
  // A user not signed in, a lost participant, a user outside 0-3, and ids past the user's words.
  MarkUserAward(1, 3);
  GetSigninState().signed_in_mask = 0b1100;
  GetSigninState().participating_mask = GetSigninState().lost_mask = 0b1000;
  MarkUserAward(3, 3);
  MarkUserAward(4, 3);
  MarkUserAward(-1, 3);
  MarkUserAward(2, 96);
  MarkUserAward(2, 0xFFFFFFFF);
  EXPECT_EQ(std::vector<uint32_t>(r.award_words, r.award_words + kAwardWords),
            std::vector<uint32_t>(before.award_words, before.award_words + kAwardWords));
  EXPECT_EQ(r.network_start_failed, 0);
  MarkUserAward(2, 95);
  EXPECT_EQ(r.award_words[8], 1u << 31);
}

}  // namespace
}  // namespace title::live
