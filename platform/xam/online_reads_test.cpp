/*
 * Runs the leaderboard, friends and title-storage requests of a locally built OnlineReads, the
 * table file's encoder and parser, and the system dialogs against a fake set of system services.
 * Asynchronous requests share one rhythm: the call returns kErrorIoPending, fake_.Pump() completes
 * it, and only then do the XOverlapped and the output buffer hold the outcome. Leaderboards come
 * from files under the fixture's temporary root or, with an empty root, from the service's public
 * tables map. The fixture signs in user 0 alone, and the refusals expected for other users rest on
 * that.
 */
#include "platform/xam/online_reads.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/xam/content_store.h"
#include "platform/xam/notifications.h"
#include "platform/xam/profile_file.h"
#include "platform/xam/xam.h"
#include "rex/base/byte_order.h"
#include "testing/xam/fake_services.h"

namespace platform::xam {
namespace {

// Written as 16 hex digits this is also the folder name under title_storage that the storage test
// looks for.
constexpr uint64_t kPlayer = 0x0009000000000001ull;

class OnlineReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs running side by side out of each
    // other's folders.
    root_ = std::filesystem::temp_directory_path() /
            ("zqr_online_reads_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an aborted run could otherwise bring old tables
    // or items into this test.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // The gamertag given here, Local, turns up again in the text of the achievements box.
    fake_.SignIn(0, kPlayer, "Local", kSigninOnline, true);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Asks for columns 2, 3 and 4; the tables in these tests hold at most column 2 of them, which
  // shows how unasked and absent columns are treated.
  static XStatsQuery Query(uint32_t view = 1) {
    XStatsQuery s;
    s.view_id = view;
    s.column_count = 3;
    s.column_ids[0] = 2;
    s.column_ids[1] = 3;
    s.column_ids[2] = 4;
    return s;
  }
  void WriteTable(uint32_t view, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(root_ / "stats");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // service never meets a half-written table.
    std::ofstream(root_ / "stats" / std::to_string(view), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs an enumeration opened by `open` to its first completion; the results buffer.
  std::vector<uint8_t> Enumerate(OnlineReads& reads, uint32_t handle, uint32_t size, XOverlapped* request) {
    std::vector<uint8_t> buffer(size);
    // No count word is passed: the tests read the number of rows from the buffer itself.
    EXPECT_EQ(reads.EnumerateItems(handle, buffer.data(), size, nullptr, request), kErrorIoPending);
    EXPECT_EQ(request->status, kErrorIoPending);
    // The completion writes through the pointer given above, so the buffer has to stay alive and
    // unmoved until the pump has run; it is returned only afterwards.
    fake_.Pump();
    return buffer;
  }

  std::filesystem::path root_;
  test::xam::FakeServices fake_;
};

// The local table is read as outside data: the user's window of it around the user's row, the
// query's columns only; a damaged table is an empty board.
TEST_F(OnlineReadsTest, TheLocalTableAroundTheUserAndADamagedTableReadsAsEmpty) {
  std::vector<StatsEntry> rows;
  for (uint32_t r = 1; r <= 30; ++r) {
    // Row r has rank r, rating 1000 - r and two columns, 2 and 9. The player sits at rank 20, far
    // enough from both ends of the 30 rows for a full window.
    rows.push_back({r == 20 ? kPlayer : 0x100 + r, r, 1000 - r, "P" + std::to_string(r), {{2, int32_t(r)}, {9, 1}}});
  }
  WriteTable(1, EncodeStatsTable(rows));
  OnlineReads reads(root_.string());
  const XStatsQuery query = Query();
  uint32_t size = 0, handle = 0;
  // 19 rows centred on rank 20 are 9 above, the player and 9 below, so ranks 11 to 29.
  ASSERT_EQ(reads.OpenStatsEnumeratorB(0, kPlayer, 19, 1, &query, &size, &handle), 0u);
  XOverlapped request;
  std::vector<uint8_t> buffer = Enumerate(reads, handle, size, &request);
  ASSERT_EQ(request.status, 0u);
  XStatsResults head;
  std::memcpy(&head, buffer.data(), sizeof head);
  ASSERT_EQ(head.view_count, 1u);
  XStatsView view;
  // The views word is an offset from the start of the buffer, not a pointer, and so is the view's
  // rows word below.
  std::memcpy(&view, buffer.data() + head.views, sizeof view);
  EXPECT_EQ(view.total_rows, 30u);
  ASSERT_EQ(view.row_count, 19u);
  XStatsRow first, user;
  std::memcpy(&first, buffer.data() + view.rows, sizeof first);
  // Index 9 is the middle of the 19 rows, where the player's own row must land.
  std::memcpy(&user, buffer.data() + view.rows + 9 * sizeof(XStatsRow), sizeof user);
  EXPECT_EQ(first.rank, 11u);
  EXPECT_EQ(user.xuid, kPlayer);
  // Columns 3 and 4 are asked for but the row lacks them, and they are left out rather than filled
  // with zeros: only column 2 remains.
  EXPECT_EQ(user.column_count, 1u);  // column 9 is not asked for
  // The second call ends the enumeration.
  EXPECT_EQ(reads.EnumerateItems(handle, buffer.data(), size, nullptr, &request), kErrorIoPending);
  fake_.Pump();
  EXPECT_EQ(static_cast<uint32_t>(GetAsyncExtendedError(&request)), kErrorNoMoreItems);

  std::vector<uint8_t> damaged = EncodeStatsTable(rows);
  // Flipping the bits of one byte keeps the file's length, so the damage has to be noticed from
  // the content.
  damaged[40] ^= 0xFF;
  WriteTable(1, damaged);
  // The same service object opens view 1 again, so this also needs the table to be read afresh.
  // The open still succeeds: damage shows as an empty view, not as an error.
  ASSERT_EQ(reads.OpenStatsEnumeratorA(0, 1, 10, 1, &query, &size, &handle), 0u);
  buffer = Enumerate(reads, handle, size, &request);
  std::memcpy(&view, buffer.data() + sizeof(XStatsResults), sizeof view);
  EXPECT_EQ(view.row_count, 0u);
  EXPECT_EQ(view.total_rows, 0u);
}

TEST_F(OnlineReadsTest, TableFilesRejectWhatTheyDoNotHold) {
  // The gamertag uses all 16 bytes allowed, leaving no terminator to rely on, and the negative
  // rating shows that the sign survives the round trip.
  const std::vector<StatsEntry> rows = {{kPlayer, 1, -5, "sixteen_chars_ab", {{2, 7}, {3, -1}}}};
  const std::vector<uint8_t> file = EncodeStatsTable(rows);
  auto back = ParseStatsTable(file);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].gamertag, "sixteen_chars_ab");
  EXPECT_EQ((*back)[0].rating, -5);
  EXPECT_EQ((*back)[0].columns.size(), 2u);
  // A payload cut short or one with a count it does not hold.
  std::vector<uint8_t> payload(4);
  // Announces two rows while the payload ends right after the count.
  rex::StoreLe32(payload.data(), 2);
  EXPECT_FALSE(ParseStatsTable(EncodeProfileRecord(kStatsTableKind, payload)).has_value());
  rex::StoreLe32(payload.data(), kMaxStatsTableRows + 1);
  EXPECT_FALSE(ParseStatsTable(EncodeProfileRecord(kStatsTableKind, payload)).has_value());
  EXPECT_FALSE(ParseStatsTable(EncodeProfileRecord(kProfileKindIdentity, payload)).has_value());
}

// A statistics read asks for its size first; players without a row come back unranked.
TEST_F(OnlineReadsTest, StatisticsOfPlayersAskForTheirSizeFirst) {
  OnlineReads reads("");
  // Only 0x77 has a row, and it has no columns.
  reads.tables[1] = {{0x77, 4, 50, "Friend", {}}};
  const XStatsQuery query = Query();
  const uint64_t xuids[2] = {kPlayer, 0x77};
  uint32_t size = 0;
  EXPECT_EQ(reads.ReadUserStatsRows(0, 2, xuids, 1, &query, &size, nullptr, nullptr), kErrorInsufficientBuffer);
  // 8 + 16 + 2 * 48 = 120 bytes. Both players take a row, ranked or not, and no column space is
  // added as neither has a column to return.
  EXPECT_EQ(size, sizeof(XStatsResults) + sizeof(XStatsView) + 2 * sizeof(XStatsRow));
  std::vector<uint8_t> buffer(size);
  XOverlapped request;
  ASSERT_EQ(reads.ReadUserStatsRows(0, 2, xuids, 1, &query, &size, buffer.data(), &request), kErrorIoPending);
  fake_.Pump();
  ASSERT_EQ(request.status, 0u);
  XStatsRow rows[2];
  std::memcpy(rows, buffer.data() + sizeof(XStatsResults) + sizeof(XStatsView), sizeof rows);
  // Rows come back in the order of the xuids list, not by rank, so a caller can match them by
  // index.
  EXPECT_EQ(rows[0].xuid, kPlayer);
  EXPECT_EQ(rows[0].rank, 0u);
  EXPECT_EQ(rows[1].rank, 4u);
}

TEST_F(OnlineReadsTest, FriendsOfNobodyEndAtOnceAndTheUserMustBeSignedIn) {
  OnlineReads reads("");
  uint32_t size = 0, handle = 0;
  EXPECT_EQ(reads.InvokeOnlineServiceB(2, 0, 100, &size, &handle), kErrorNoSuchUser);
  // A user index far out of range must be refused like an empty slot.
  EXPECT_EQ(reads.InvokeOnlineServiceB(0xFFFFFFFF, 0, 100, &size, &handle), kErrorNoSuchUser);
  ASSERT_EQ(reads.InvokeOnlineServiceB(0, 0, 100, &size, &handle), 0u);
  // The size follows the count asked for, 100 * 196 = 19600 bytes, although there are no friends
  // to fill it.
  EXPECT_EQ(size, 100 * sizeof(XFriendRecord));
  XOverlapped request;
  Enumerate(reads, handle, size, &request);
  EXPECT_EQ(static_cast<uint32_t>(GetAsyncExtendedError(&request)), kErrorNoMoreItems);
  EXPECT_EQ(CloseObjectHandle(handle), 1u);
}

// Title storage on the local stand-in: one file per user and item, written whole; names that
// could leave the folder are refused.
TEST_F(OnlineReadsTest, TitleStorageKeepsOneFilePerUserAndItem) {
  OnlineReads reads(root_.string());
  char path[256];
  uint32_t length = sizeof path;
  for (const char* bad : {"", "..", "a/b", "a\\b", "c:d", "x\x01"}) {
    // The length word is both input and output, so it is set to the full capacity again before
    // each attempt.
    length = sizeof path;
    EXPECT_EQ(reads.BuildStorageServerPath(0, kStorageFacilityPerUser, nullptr, 0, bad, path, &length),
              kErrorInvalidParameter)
        << bad;
  }
  length = 4;
  EXPECT_EQ(reads.BuildStorageServerPath(0, kStorageFacilityPerUser, nullptr, 0, "block", path, &length),
            kErrorInsufficientBuffer);
  // The failed call above left the needed length here instead of the buffer's capacity.
  length = sizeof path;
  EXPECT_EQ(reads.BuildStorageServerPath(1, kStorageFacilityPerUser, nullptr, 0, "block", path, &length),
            kErrorNoSuchUser);
  ASSERT_EQ(reads.BuildStorageServerPath(0, kStorageFacilityPerUser, nullptr, 0, "block", path, &length), 0u);

  uint8_t buffer[8] = {};
  XStorageDownloadResults results;
  XOverlapped request;
  ASSERT_EQ(reads.StartStorageDownload(0, path, sizeof buffer, buffer, sizeof results, &results, &request),
            kErrorIoPending);
  fake_.Pump();
  // A missing item is not refused at the call: the request is accepted and the error arrives with
  // its completion.
  EXPECT_EQ(static_cast<uint32_t>(GetAsyncExtendedError(&request)), kErrorStorageItemNotFound);

  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(reads.StartStorageUpload(0, path, sizeof data, data, &request), kErrorIoPending);
  fake_.Pump();
  ASSERT_EQ(request.status, 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "title_storage" / "0009000000000001" / "block"));
  ASSERT_EQ(reads.StartStorageDownload(0, path, sizeof buffer, buffer, sizeof results, &results, &request),
            kErrorIoPending);
  fake_.Pump();
  ASSERT_EQ(request.status, 0u);
  // The size reported is the stored item's 5 bytes, not the 8 of the buffer.
  EXPECT_EQ(results.total_bytes, 5u);
  EXPECT_EQ(std::memcmp(buffer, data, 5), 0);
  // A path that is not one the service made is refused.
  EXPECT_EQ(reads.StartStorageDownload(0, "/title_storage/0009000000000001/../x", sizeof buffer, buffer, 0,
                                       nullptr, &request),
            kErrorInvalidParameter);
}

// Each system interface shows a box of its own, saying what the screen is for, with the one
// button that closes it; the system UI is up until the box is answered, and one interface at a
// time (the one-UI rule). The achievements box lists the title's awards and which are earned.
TEST_F(OnlineReadsTest, SystemInterfacesShowABoxOfTheirOwnUntilItIsAnswered) {
  // Opened before any dialog so that the notification of the first box going up is queued for it.
  const uint32_t listener = fake_.OpenNotificationListener(kAreaSystem);
  uint32_t id = 0, parameter = 0;
  EXPECT_EQ(ShowGamerCardDialog(1, 5), kErrorNoSuchUser);
  EXPECT_TRUE(fake_.dialogs().opened.empty());

  // Awards 3 and 7 earned.
  std::vector<uint8_t> records(16);
  // Two 8-byte records, each with its award number big-endian in the second word, hence offsets 4
  // and 12.
  rex::StoreBe32(records.data() + 4, 3);
  rex::StoreBe32(records.data() + 12, 7);
  XOverlapped award;
  ASSERT_EQ(SendUserServiceRequestA(2, records.data(), &award), kErrorIoPending);
  // The awards have to be completed before the dialog opens, since its text is expected to count
  // them.
  fake_.Pump();
  ASSERT_EQ(award.status, 0u);

  ASSERT_EQ(ShowAchievementsDialog(0), 0u);
  ASSERT_EQ(fake_.dialogs().opened.size(), 1u);
  const MessageBoxContent& box = fake_.dialogs().opened.back();
  EXPECT_EQ(box.title, "Achievements");
  EXPECT_NE(box.text.find("Local has earned: 2 of 12."), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("Earned: 3, 7."), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("Not yet earned: 1, 2, 4, 5, 6, 8, 9, 10, 11, 12."), std::string::npos) << box.text;
  EXPECT_EQ(box.buttons, (std::vector<std::string>{"OK"}));
  EXPECT_TRUE(fake_.SystemUiShowing());
  ASSERT_EQ(fake_.XNotifyGetNext(listener, 0, &id, &parameter), 1u);
  EXPECT_EQ(id, kNotifySystemUi);
  // The parameter tells the direction: 1 when the system UI goes up, 0 when it comes down.
  EXPECT_EQ(parameter, 1u);
  EXPECT_EQ(ShowFriendsDialog(0), kErrorBusy);
  // The box stays until it is answered.
  fake_.Pump();
  fake_.Pump();
  EXPECT_TRUE(fake_.SystemUiShowing());
  // Setting the answer closes nothing by itself; the next pump delivers it, takes the UI down and
  // queues the second notification.
  fake_.dialogs().answer = MessageBoxAnswer{};
  fake_.Pump();
  EXPECT_FALSE(fake_.SystemUiShowing());
  ASSERT_EQ(fake_.XNotifyGetNext(listener, 0, &id, &parameter), 1u);
  EXPECT_EQ(parameter, 0u);

  // The other interfaces: each its own title and a text of what it is for.
  fake_.dialogs().auto_answer = MessageBoxAnswer{};
  const std::vector<std::pair<std::function<uint32_t()>, std::string>> others = {
      {[] { return ShowGamerCardDialog(0, 5); }, "Player card"},
      {[] { return ShowPlayerReviewDialog(0, 5); }, "Review a player"},
      {[] { return ShowFriendsDialog(0); }, "Friends"},
      {[] { return CallBoundSystemExportD(0, 1); }, "Online party"},
  };
  for (const auto& [open, title] : others) {
    SCOPED_TRACE(title);
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(fake_.dialogs().opened.back().title, title);
    // A loose lower bound: the box must explain itself, but its wording may change without
    // breaking the test.
    EXPECT_GT(fake_.dialogs().opened.back().text.size(), 20u);
    // Without this pump the box would still be up and the next dialog in the list would be refused
    // as busy.
    fake_.Pump();
    EXPECT_FALSE(fake_.SystemUiShowing());
  }
  // Taken before the scripted failure, to show that a failing call neither opens a box nor leaves
  // the system UI marked as showing.
  const size_t shown = fake_.dialogs().opened.size();
  fake_.ScriptNext("CallBoundSystemExportD", test::xam::FakeServices::Fail(1627));
  EXPECT_EQ(CallBoundSystemExportD(0, 1), 1627u);
  EXPECT_FALSE(fake_.SystemUiShowing());
  EXPECT_EQ(fake_.dialogs().opened.size(), shown);
}

}  // namespace
}  // namespace platform::xam
