#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "platform/xam/online_reads.h"
#include "testing/live/reads_fixture.h"

namespace title::live {
namespace {

using platform::xam::StatsEntry;
using platform::xam::StatsViewRows;
using Script = test::xam::FakeOnline::Script;

constexpr uint64_t kUser = 0x0009000000000100ull;

uint64_t Player(uint32_t n) { return 0x0009000000001000ull + n; }

class LeaderboardTest : public ReadsTest {
 protected:
  void SetUp() override {
    ReadsTest::SetUp();
    SignIn(0, kUser);
    for (int i = 0; i < 3; ++i) Frame();  // the sign-in notifications
  }
  LeaderboardTask& task() { return *LeaderboardTaskObject(); }

  // Runs one read to its end; nothing may stay allocated or open afterwards. The results, or
  // null when the read did not succeed.
  const LeaderboardResults* Read(uint32_t flags, uint32_t rows, int32_t start_rank) {
    const uint32_t blocks = BlocksInUse();
    const size_t handles = xam().OpenHandleCount();
    EXPECT_TRUE(StartLeaderboardRead(2, flags, rows, start_rank));
    EXPECT_LT(RunUntilIdle(task()), 20);
    EXPECT_EQ(BlocksInUse(), blocks);
    EXPECT_EQ(xam().OpenHandleCount(), handles);
    uint8_t succeeded = 0xAA;
    EXPECT_TRUE(IsLeaderboardReady(&succeeded));
    EXPECT_EQ(succeeded, GetLeaderboardResults() != nullptr ? 1 : 0);
    return GetLeaderboardResults();
  }
  // A board of `n` players ranked 1..n with ratings 1000 - rank; `user_rank` is the user's.
  void Board(uint32_t n, uint32_t user_rank) {
    for (uint32_t r = 1; r <= n; ++r) {
      online().AddRow(1, r == user_rank ? kUser : Player(r), r, 1000 - r, "P" + std::to_string(r),
                      {{2, static_cast<int32_t>(r)}});
    }
  }
  // Raw results of one view of `n` rows (ranks from 1), as the platform would lay them out.
  static std::vector<uint8_t> RawView(uint32_t view_id, uint32_t n, uint32_t view_count = 1) {
    std::vector<StatsViewRows> views(view_count);
    for (StatsViewRows& v : views) {
      v.view_id = view_id;
      v.total_rows = 500;
      for (uint32_t r = 1; r <= n; ++r) v.rows.push_back(StatsEntry{Player(r), r, 1000 - r, "R", {}});
    }
    std::vector<uint8_t> raw(platform::xam::StatsResultsSize(views));
    platform::xam::WriteStatsResults(views, raw.data(), static_cast<uint32_t>(raw.size()));
    return raw;
  }
  static void SetViewRowCount(std::vector<uint8_t>& raw, uint32_t count) {
    std::memcpy(raw.data() + sizeof(platform::xam::XStatsResults) + offsetof(platform::xam::XStatsView, row_count),
                &count, 4);
  }
};

TEST_F(LeaderboardTest, AroundTheUserAndFromRankOne) {
  Board(40, 25);
  const LeaderboardResults* r = Read(0, 19, -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->total_rows, 40u);
  EXPECT_EQ(r->row_count, 19);
  EXPECT_EQ(r->user_row, 9);
  EXPECT_EQ(r->entries[9].xuid, kUser);
  EXPECT_EQ(r->entries[0].rank, 16u);
  EXPECT_EQ(r->entries[19].rank, 0xFFFFFFFFu);  // not filled
  EXPECT_EQ(r->top_entry.rank, 0xFFFFFFFFu);    // rank 1 is not among the rows

  // Start rank 0 reads around the user as -1 does; from rank 1 the first row is also the top.
  EXPECT_EQ(Read(0, 19, 0)->user_row, 9);
  r = Read(0, 100, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->row_count, 40);
  EXPECT_EQ(r->entries[0].rank, 1u);
  EXPECT_EQ(r->top_entry.rank, 1u);
  EXPECT_EQ(r->top_entry.xuid, r->entries[0].xuid);
  EXPECT_EQ(r->user_row, 24);
  // An empty board succeeds with no rows.
  online().tables.clear();
  r = Read(0, 19, -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->row_count, 0);
  EXPECT_EQ(r->user_row, -1);
}

TEST_F(LeaderboardTest, EntriesTakeTheColumnsAskedForAndAShortGamertag) {
  online().AddRow(1, kUser, 1, -7, "ABCDEFGHIJKLMNOP", {{2, 20}, {3, 30}, {4, 40}, {5, 50}, {2, 21}});
  online().AddRow(1, Player(2), 2, -8, "B", {{5, 5}});
  const LeaderboardResults* r = Read(0, 100, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->entries[0].gamertag, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(r->entries[0].rating, -7);
  // The stand-in hands back the columns the query asks for; the later column 2 wins.
  EXPECT_EQ(r->entries[0].column2, 21);
  EXPECT_EQ(r->entries[0].column3, 30);
  EXPECT_EQ(r->entries[0].column4, 40);
  EXPECT_EQ(r->entries[1].column2, 0);
  EXPECT_EQ(r->entries[1].column4, 0);

  // Column 5 handed back anyway is ignored.
  platform::xam::StatsViewRows v{1, 1, {StatsEntry{kUser, 1, 0, "X", {{5, 9}, {3, 3}}}}};
  std::vector<uint8_t> raw(platform::xam::StatsResultsSize({v}));
  platform::xam::WriteStatsResults({v}, raw.data(), static_cast<uint32_t>(raw.size()));
  online().ScriptNext("OpenStatsEnumeratorA", test::xam::FakeOnline::Raw(raw));
  r = Read(0, 100, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->entries[0].column2, 0);
  EXPECT_EQ(r->entries[0].column3, 3);
}

// Results that are not one view of the query's id leave the block as the start made it; counts
// beyond the entries or beyond the buffer are clamped.
TEST_F(LeaderboardTest, ResultsOutsideTheRequestAndCountsAboveWhatIsHeld) {
  struct Case {
    const char* what;
    std::vector<uint8_t> raw;
    uint16_t row_count;
  };
  std::vector<uint8_t> overstated = RawView(1, 30);
  SetViewRowCount(overstated, 150);
  const Case cases[] = {
      {"two views", RawView(1, 5, 2), 0},
      {"view 2", RawView(2, 5), 0},
      {"150 rows", RawView(1, 150), 101},
      {"150 rows announced, 30 held", overstated, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    online().ScriptNext("OpenStatsEnumeratorA", test::xam::FakeOnline::Raw(c.raw));
    const LeaderboardResults* r = Read(0, 100, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->row_count, c.row_count);
    EXPECT_EQ(r->total_rows, c.row_count != 0 ? 500u : 0xFFFFFFFFu);
    EXPECT_EQ(r->entries[0].rank, c.row_count != 0 ? 1u : 0xFFFFFFFFu);
    EXPECT_EQ(r->entries[100].rank, c.row_count == 101 ? 101u : 0u);
  }
}

TEST_F(LeaderboardTest, FriendsRankedAmongThemselves) {
  const int64_t kLowest = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> friends;         // player, state
    std::vector<std::tuple<uint64_t, uint32_t, int64_t>> rows;  // xuid, rank, rating
    std::vector<uint64_t> order;                                // the entries' XUIDs
    int16_t user_row;
    bool succeeded;
  };
  const Case cases[] = {
      {"pending and sent requests left out",
       {{1, 0x40000000}, {2, 0x80000001}, {3, 0x1}},
       {{kUser, 9, 10}, {Player(1), 1, 90}, {Player(2), 2, 80}, {Player(3), 5, 50}},
       {Player(3), kUser},
       1,
       true},
      {"equal ratings adjacent, the higher first",
       {{1, 0}, {2, 0}, {3, 0}},
       {{kUser, 3, 40}, {Player(1), 4, 40}, {Player(2), 1, 99}, {Player(3), 7, 5}},
       {Player(2), 0, 0, Player(3)},
       -2,
       true},
      {"the lowest rating negates to itself",
       {{1, 0}},
       {{kUser, 3, 0}, {Player(1), 9, kLowest}},
       {Player(1), kUser},
       1,
       true},
      {"only the user ranked", {{1, 0}}, {{kUser, 3, 0}, {Player(1), 0, 100}}, {kUser}, 0, true},
      {"nobody ranked", {{1, 0}}, {{kUser, 0, 0}}, {}, -1, false},
      {"no friends at all", {}, {{kUser, 12, 7}}, {kUser}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    online().tables.clear();
    online().friends.clear();
    for (const auto& [n, state] : c.friends) online().AddFriend(0, Player(n), state);
    for (const auto& [xuid, rank, rating] : c.rows) online().AddRow(1, xuid, rank, rating, "F");
    const LeaderboardResults* r = Read(2, 0, 0);
    ASSERT_EQ(r != nullptr, c.succeeded);
    if (r == nullptr) continue;
    ASSERT_EQ(r->row_count, c.order.size());
    for (size_t k = 0; k < c.order.size(); ++k) {
      if (c.order[k] != 0) {
        EXPECT_EQ(r->entries[k].xuid, c.order[k]) << k;
      }
    }
    if (c.user_row >= 0) {
      EXPECT_EQ(r->user_row, c.user_row);
    }
    if (c.user_row == -2) {
      // The two equal ratings take entries 1 and 2 in either order.
      EXPECT_TRUE((r->entries[1].xuid == kUser && r->entries[2].xuid == Player(1)) ||
                  (r->entries[1].xuid == Player(1) && r->entries[2].xuid == kUser));
    }
    // The entry keeps the player's rank on the whole board.
    EXPECT_EQ(r->entries[0].rank, std::get<1>(*std::find_if(c.rows.begin(), c.rows.end(), [&](const auto& row) {
                return std::get<0>(row) == c.order[0];
              })));
  }
}

TEST_F(LeaderboardTest, ReadsThatAreRefusedOrFail) {
  Board(5, 3);
  // Only kind 2, one read at a time; flags 3 reads the friends board.
  EXPECT_FALSE(StartLeaderboardRead(1, 0, 19, -1));
  EXPECT_FALSE(base::IsTaskListed(task()));
  ASSERT_TRUE(StartLeaderboardRead(2, 3, 19, 5));
  EXPECT_EQ(task().read_state, kBoardFriends);
  EXPECT_FALSE(StartLeaderboardRead(2, 0, 19, -1));
  EXPECT_EQ(task().read_state, kBoardFriends);
  RunUntilIdle(task());

  struct Case {
    const char* what;
    const char* call;
    Script script;
  };
  const Case cases[] = {
      {"the enumerator is refused", "OpenStatsEnumeratorB", test::xam::FakeOnline::CallResult(1627)},
      {"the enumeration does not start", "EnumerateItems", test::xam::FakeOnline::CallResult(87)},
      {"the enumeration completes with a failure", "EnumerateItems",
       test::xam::FakeOnline::CompletesWith(static_cast<int32_t>(0x80150001u))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    online().ScriptNext(c.call, c.script);
    EXPECT_EQ(Read(0, 19, -1), nullptr);
  }
  // The friends' statistics read fails after the friends enumeration: its handle is closed.
  online().AddFriend(0, Player(1));
  online().ScriptNext("ReadUserStatsRows", test::xam::FakeOnline::CallResult(1627));
  EXPECT_EQ(Read(2, 0, 0), nullptr);
  // No active user: the task ends during its start.
  ClaimActiveUser(-1);
  EXPECT_EQ(Read(0, 19, -1), nullptr);
  uint8_t untouched = 0x5A;
  EXPECT_TRUE(IsLeaderboardReady(nullptr));
  EXPECT_TRUE(IsLeaderboardReady(&untouched));
  EXPECT_EQ(untouched, 0);
}

TEST_F(LeaderboardTest, ASignOutDuringARequestEndsTheRunAfterItsCompletion) {
  Board(5, 3);
  ASSERT_TRUE(StartLeaderboardRead(2, 2, 0, 0));
  for (int i = 0; i < 5 && task().request_pending == 0; ++i) Frame();  // the friends enumeration is issued
  ASSERT_EQ(task().request_pending, 1);
  ASSERT_EQ(task().read_state, kBoardFriends);
  GetSigninState().signed_in_mask = 0;  // the user signed out
  Frame();  // completes at this pump: handled
  EXPECT_EQ(task().request_pending, 0);
  EXPECT_EQ(task().read_state, kBoardFriendStats);
  const uint32_t blocks = BlocksInUse();
  EXPECT_LE(RunUntilIdle(task()), 3);  // no statistics read is issued
  EXPECT_LT(BlocksInUse(), blocks);
  EXPECT_EQ(GetLeaderboardResults(), nullptr);
}

TEST_F(LeaderboardTest, AStopInTheMiddleCancelsTheRequestAndClosesTheEnumeration) {
  Board(5, 3);
  const uint32_t blocks = BlocksInUse();
  const size_t handles = xam().OpenHandleCount();
  online().ScriptNext("EnumerateItems", test::xam::FakeOnline::Never());
  ASSERT_TRUE(StartLeaderboardRead(2, 0, 19, -1));
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(task().request.status, platform::xam::kErrorIoPending);
  EXPECT_EQ(xam().OpenHandleCount(), handles + 1);
  StopLeaderboardRead();
  RunUntilIdle(task());
  EXPECT_EQ(task().request.status, platform::xam::kErrorOperationAborted);
  EXPECT_EQ(xam().OpenHandleCount(), handles);
  EXPECT_EQ(BlocksInUse(), blocks);
  EXPECT_EQ(GetLeaderboardResults(), nullptr);
}

}  // namespace
}  // namespace title::live
