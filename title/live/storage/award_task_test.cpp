// The award task on the scripted services (the records, the states, a refused and a cancelled
// request), the profile-sync start, and awards reaching the award file of the local stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/xam/local_services.h"
#include "platform/xam/profile_file.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

namespace xam = platform::xam;
using Records = std::vector<std::pair<uint32_t, uint32_t>>;

class AwardTaskTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    ConstructProfileSyncTaskObject();
  }
  void TearDown() override {
    base::ClearTaskList();
    DestroyProfileSyncTaskObject();
    LiveTest::TearDown();
  }
  static ProfileSyncTask& Task() { return *ProfileSyncTaskObject(); }
  static Records RecordsOf(const ProfileSyncTask& t) {
    Records out;
    for (const AwardRecord& r : t.awards) out.emplace_back(r.User(), r.AwardId());
    return out;
  }
  // Signed in on the platform and in the title's state.
  void SignIn(uint32_t user) {
    xam().SignIn(user, 0x0009000000000200ull + user, "Award" + std::to_string(user));
    GetSigninState().signed_in_mask |= 1u << user;
  }
  // Update steps until done (at most `limit`), the platform pump after each; the states seen.
  std::vector<int32_t> Updates(int limit = 10) {
    std::vector<int32_t> seen;
    for (int i = 0; i < limit && UpdateProfileSyncTask(Task()) == 0; ++i) {
      seen.push_back(Task().sync_state);
      PumpConsoleServices();
    }
    return seen;
  }
};

TEST_F(AwardTaskTest, TheStartTurnsTheSignedInUsersBitsIntoRecords) {
  ProfileSyncTask& t = Task();
  EXPECT_EQ(t.sync_state, kProfileSyncDone);  // as constructed
  SignIn(1);
  t.award_words[3] = (1u << 0) | (1u << 5) | (1u << 20);  // user 1: ids 1 and 6; bit 20 has no id
  t.award_words[5] = 1u << (85 - 64);                       // user 1, bit 85
  t.award_words[9] = 1u << 2;                                // user 3, not signed in
  t.awards.push_back(AwardRecord::Of(0, 9));                 // left from before: emptied
  EXPECT_EQ(BeginProfileSyncTask(t), 1);
  EXPECT_EQ(RecordsOf(t), (Records{{1, 1}, {1, 6}}));
  EXPECT_EQ(t.sync_state, 0);
  for (uint32_t w = 0; w < kAwardWords; ++w) EXPECT_EQ(t.award_words[w], 0u) << w;
  // The platform reads them big-endian.
  const std::vector<uint8_t> bytes(t.awards[1].bytes, t.awards[1].bytes + 8);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 6}));
  // Users in order, each in ascending bit order.
  SignIn(0);
  SignIn(3);
  t.award_words[9] = (1u << 11) | 1u;
  t.award_words[0] = 1u << 4;
  t.award_words[3] = 1u << 2;
  BeginProfileSyncTask(t);
  EXPECT_EQ(RecordsOf(t), (Records{{0, 5}, {1, 3}, {3, 1}, {3, 12}}));
}

TEST_F(AwardTaskTest, TheUpdateStates) {
  // No awards: states 2 and 4 and 6 without a request, done at the fourth tick.
  BeginProfileSyncTask(Task());
  EXPECT_EQ(Updates(), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_TRUE(xam().CallsOf({"SendUserServiceRequestA"}).empty());
  // Awards: one request, pending for a tick, then 2, 4 and 6; the platform holds them.
  SignIn(1);
  Task().award_words[3] = 0b100001;
  BeginProfileSyncTask(Task());
  EXPECT_EQ(Updates(), (std::vector<int32_t>{1, 2, 4, 6}));
  EXPECT_EQ(xam().CallsOf({"SendUserServiceRequestA"}), (std::vector<std::string>{"SendUserServiceRequestA 1:1 1:6 -> 997"}));
  EXPECT_EQ(xam().Awards(1), (std::set<uint32_t>{1, 6}));
  // Refused: state 6 at once, and the end empties the list.
  Task().award_words[3] = 0b10;
  BeginProfileSyncTask(Task());
  xam().ScriptNext("SendUserServiceRequestA", test::xam::FakeServices::Fail(1627));
  EXPECT_EQ(Updates(), (std::vector<int32_t>{6}));
  EXPECT_EQ(EndProfileSyncTask(Task()), 1);
  EXPECT_TRUE(Task().awards.empty());
  EXPECT_EQ(xam().Awards(1), (std::set<uint32_t>{1, 6}));
}

TEST_F(AwardTaskTest, AnEndWhilePendingCancelsTheRequest) {
  SignIn(2);
  Task().award_words[6] = 1u << 7;
  BeginProfileSyncTask(Task());
  EXPECT_EQ(UpdateProfileSyncTask(Task()), 0);
  EXPECT_EQ(Task().request.status, xam::kErrorIoPending);
  EXPECT_EQ(EndProfileSyncTask(Task()), 1);
  EXPECT_EQ(Task().request.status, xam::kErrorOperationAborted);
  EXPECT_TRUE(Task().awards.empty());
  PumpConsoleServices();
  EXPECT_TRUE(xam().Awards(2).empty());
}

TEST_F(AwardTaskTest, StartProfileSyncHandsOverWhenTheTaskIsFree) {
  ProfileSyncRequest& r = GetProfileSyncRequest();
  SignIn(0);
  StartProfileSync();  // nothing pending: the task is not started
  EXPECT_EQ(base::IsTaskListed(Task()), 0);
  MarkUserAward(0, 3);
  StartProfileSync();
  EXPECT_EQ(base::IsTaskListed(Task()), 1);
  EXPECT_EQ(Task().award_words[0], 1u << 3);
  EXPECT_EQ(r.pending, 0);
  EXPECT_EQ(r.award_words[0], 0u);
  // Marked while the task runs: kept, and handed over at the first frame after its end.
  base::RunTasks();
  MarkUserAward(0, 4);
  int frames = 0;
  for (; frames < 20 && base::IsTaskListed(Task()) != 0; ++frames) {
    StartProfileSync();
    EXPECT_EQ(r.pending, 1);
    EXPECT_EQ(r.award_words[0], 1u << 4);
    PumpConsoleServices();
    base::RunTasks();
  }
  ASSERT_LT(frames, 20);
  EXPECT_EQ(xam().Awards(0), (std::set<uint32_t>{4}));
  StartProfileSync();
  EXPECT_EQ(r.pending, 0);
  EXPECT_EQ(Task().award_words[0], 1u << 4);
  for (int i = 0; i < 20 && base::IsTaskListed(Task()) != 0; ++i) {
    PumpConsoleServices();
    base::RunTasks();
  }
  EXPECT_EQ(xam().Awards(0), (std::set<uint32_t>{4, 5}));
  EXPECT_EQ(StartProfileSyncTask(Task(), r.award_words), true);
  EXPECT_EQ(StartProfileSyncTask(Task(), r.award_words), false);  // listed
}

// --- the local stand-in ------------------------------------------------------------------------

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/zqr_award_test.XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class LocalAwardTest : public AwardTaskTest {
 protected:
  void SetUp() override {
    AwardTaskTest::SetUp();
    ASSERT_TRUE(settings_.SetText(rex::SettingLayer::kCommandLine, "app.user_root", temp_.path()));
    ASSERT_TRUE(xam::MakePrivateFolders(temp_.path() + "/profile"));
  }
  void TearDown() override {
    xam::InstallServices(&xam());
    local_.reset();
    AwardTaskTest::TearDown();
  }
  // The local stand-in over the temporary user root, with its user 0 as the title's player.
  void StartLocal() {
    xam::InstallServices(&xam());
    local_ = xam::MakeLocalServices(&settings_);
    xam::InstallServices(local_.get());
    GetSigninState().signed_in_mask = 1;
    GetSigninGlobals().active_user = 0;
    StorageState& s = GetStorageState();
    for (uint32_t w = 0; w < 4; ++w) s.slots[0].SetAwardWord(w, 0);
    s.award_recording[0] = 1;
    PumpUserAndSoundtrack();  // slot 0 follows the active user
  }
  // Frames as the application runs them: the platform pump, the storage pump, the tasks.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      PumpConsoleServices();
      PumpUserAndSoundtrack();
      base::RunTasks();
    }
  }
  std::string Path(const char* file) const { return temp_.path() + "/profile/" + file; }
  uint64_t Xuid() const { return local_->users().Xuid(0); }

  TempFolder temp_;
  rex::SettingsRegistry settings_;
  std::unique_ptr<xam::SystemServices> local_;
};

TEST_F(LocalAwardTest, AnAwardOfAFrameReachesTheAwardFileOnce) {
  StartLocal();
  rex::log::ScopedCapture capture;
  EXPECT_TRUE(RecordAward(3, -1));
  Frames(8);
  EXPECT_EQ(base::IsTaskListed(Task()), 0);
  auto held = xam::ParseAwardsFile(ReadAll(Path("awards")));
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(*held, (std::vector<xam::HeldAward>{{Xuid(), 4}}));
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kInfo), 1u);
  // The same award in a later session: the file stays as it is and nothing is logged.
  const std::vector<uint8_t> before = ReadAll(Path("awards"));
  GetStorageState().slots[0].SetAwardWord(0, 0);
  capture.sink().Clear();
  EXPECT_TRUE(RecordAward(3, -1));
  Frames(8);
  EXPECT_EQ(ReadAll(Path("awards")), before);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kInfo), 0u);
}

TEST_F(LocalAwardTest, TruncatedFilesAreReplacedWithOneWarningEach) {
  // A settings file holding the byte option, cut short; an award file of another profile, cut.
  std::map<uint32_t, xam::UserProperty> settings{{0x10040003, {0x10040003, xam::kPropertyInt32, 3, {}}}};
  std::vector<uint8_t> s = xam::EncodeSettingsFile(settings);
  s.erase(s.end() - 2, s.end());
  WriteAll(Path("settings"), s);
  std::vector<uint8_t> a = xam::EncodeAwardsFile({{0x0009000000000999ull, 2}});
  a.erase(a.end() - 1, a.end());
  WriteAll(Path("awards"), a);
  StartLocal();
  const std::vector<uint8_t> identity = ReadAll(Path("identity"));
  rex::log::ScopedCapture capture;
  // The sign-in check reads the defaults; the file is rewritten with them.
  StartSignInCheckTask();
  Frames(10);
  EXPECT_FALSE(IsSignInCheckRunning());
  EXPECT_EQ(GetOnlineState().option_byte, 0);  // the default 0, not the lost 3
  auto stored = xam::ParseSettingsFile(ReadAll(Path("settings")));
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->size(), 5u);
  EXPECT_EQ(stored->at(0x10040015).value, 0);
  // An award: the damaged list is replaced by one holding it.
  EXPECT_TRUE(RecordAward(0, 0));
  Frames(8);
  auto held = xam::ParseAwardsFile(ReadAll(Path("awards")));
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(*held, (std::vector<xam::HeldAward>{{Xuid(), 1}}));
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 2u);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kError), 0u);
  EXPECT_EQ(ReadAll(Path("identity")), identity);  // the player stays who it was
  // A second run of the check reads the stored settings without a word.
  capture.sink().Clear();
  StartSignInCheckTask();
  Frames(10);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 0u);
}

}  // namespace
}  // namespace title::live
