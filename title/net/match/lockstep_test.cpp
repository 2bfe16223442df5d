#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "testing/net_title/match_pair.h"
#include "testing/title_values/net_values.h"
#include "testing/memory/memory_fixture.h"

namespace title::net {
namespace {

using test::net_title::MatchConsole;
using test::net_title::MatchPair;

class LockstepTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    memory::MemoryTest::SetUp();
    memory::InitMemoryManager();
  }
  ScopedNetTitleValues net_values_{&test::title_values::StandardNetValues()};
};

// The applied frames of both consoles agree frame by frame, and each player's byte is what
// that player's console recorded for the frame.
void ExpectSameInputs(const MatchPair& pair) {
  const size_t n = std::min(pair.a.applied.size(), pair.b.applied.size());
  ASSERT_GT(n, 0u);
  std::map<int32_t, uint8_t> recorded[2];
  for (const auto& r : pair.a.recorded) recorded[0][r.frame] = r.bits;
  for (const auto& r : pair.b.recorded) recorded[1][r.frame] = r.bits;
  for (size_t i = 0; i < n; ++i) {
    const AppliedFrame& x = pair.a.applied[i];
    const AppliedFrame& y = pair.b.applied[i];
    ASSERT_EQ(x.frame, y.frame) << "applied frame " << i;
    ASSERT_EQ(x.bits[0], y.bits[0]) << "frame " << x.frame;
    ASSERT_EQ(x.bits[1], y.bits[1]) << "frame " << x.frame;
    if (i > 0) {
      ASSERT_EQ(x.frame, pair.a.applied[i - 1].frame + 1);
    }
    for (int p = 0; p < 2; ++p) {
      auto it = recorded[p].find(x.frame);
      ASSERT_NE(it, recorded[p].end()) << "frame " << x.frame << " was never recorded by player " << p;
      ASSERT_EQ(it->second, x.bits[p]) << "frame " << x.frame << " player " << p;
    }
  }
}

TEST_F(LockstepTest, SameInputsOnBothSidesOverABadLink) {
  struct Case {
    const char* what;
    uint64_t seed;
    test::net::LinkRules rules;
    uint32_t min_applied;
  };
  for (const Case& c : {Case{"plain", 1, {}, 2900},
                        Case{"loss", 2, {0.2, 0, 0, 10}, 2000},
                        Case{"loss, duplication, reordering", 3, {0.1, 0.1, 0.2, 20}, 2000},
                        Case{"heavy", 4, {0.35, 0.2, 0.3, 30}, 1000}}) {
    SCOPED_TRACE(c.what);
    MatchPair pair(c.seed, c.rules);
    pair.Start();
    for (int f = 0; f < 3000; ++f) pair.Frame();
    EXPECT_EQ(pair.a.state.breakOffs + pair.b.state.breakOffs, 0u) << pair.network.TrafficLog(40);
    EXPECT_GE(pair.a.applied.size(), c.min_applied);
    ExpectSameInputs(pair);
    if (c.rules.loss > 0) {
      EXPECT_GT(pair.a.held + pair.b.held, 0u);  // the game held for missing inputs
    }
    // The consoles stay within the delay and the rate-matching margin of each other.
    EXPECT_LE(std::abs(static_cast<int64_t>(pair.a.applied.size()) - static_cast<int64_t>(pair.b.applied.size())), 80);
  }
}

TEST_F(LockstepTest, ACutLinkBreaksOffAtTheWatchdog) {
  // After frames have been applied: 180 frames after the last one.
  MatchPair pair(5, {0.05, 0.05, 0.05, 10});
  pair.Start();
  for (int f = 0; f < 900; ++f) pair.Frame();
  ASSERT_GT(pair.a.applied.size(), 200u);
  pair.network.Partition(MatchPair::kIpA, MatchPair::kIpB, true);
  size_t seen[2] = {pair.a.applied.size(), pair.b.applied.size()};
  int last_apply[2] = {-1, -1}, broken[2] = {-1, -1};  // frame -1: the one before the cut
  for (int f = 0; f < 400; ++f) {
    pair.Frame();
    MatchConsole* consoles[2] = {&pair.a, &pair.b};
    for (int i = 0; i < 2; ++i) {
      if (consoles[i]->applied.size() != seen[i]) {
        seen[i] = consoles[i]->applied.size();
        last_apply[i] = f;
      }
      if (consoles[i]->flow_kills == 1 && broken[i] < 0) broken[i] = f;
    }
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(broken[i], 0);
    EXPECT_EQ(broken[i] - last_apply[i], 179) << "console " << i;  // the apply frame's own clock counts
  }
  EXPECT_EQ(pair.a.flow_kills, 1u);
  EXPECT_TRUE(frontend::IsWindowHidden(pair.a.state.noticeWindow));  // the notice came and went
  ExpectSameInputs(pair);

  // Before the first frame: 600 frames after the restart.
  MatchPair cut(6);
  cut.network.Partition(MatchPair::kIpA, MatchPair::kIpB, true);
  cut.Start();
  int frames = 0;
  for (; cut.a.flow_kills == 0 && frames < 700; ++frames) cut.Frame();
  EXPECT_EQ(frames, 600);
  EXPECT_EQ(cut.b.flow_kills, 1u);
  EXPECT_TRUE(cut.a.applied.empty());
}

TEST_F(LockstepTest, HandshakeSurvivesMoreThanThirtyOneRestarts) {
  // Without loss: a lost notice or acknowledgement waits for its resend (300 frames), which
  // the lossy runs above cover.
  MatchPair pair(7, {0, 0.1, 0.2, 10});
  pair.Start();
  // Each console passes the versus set-up point after the same number of applied frames of a
  // generation (on its own display frame), as the board program does.
  MatchConsole* consoles[2] = {&pair.a, &pair.b};
  size_t mark[2] = {0, 0};
  int restarts[2] = {0, 0};
  for (int f = 0; f < 40 * 700 && (restarts[0] < 40 || restarts[1] < 40); ++f) {
    pair.Frame();
    for (int i = 0; i < 2; ++i) {
      if (restarts[i] < 40 && consoles[i]->applied.size() >= mark[i] + 30) {
        RestartMatchInputs(consoles[i]->state, 0);
        mark[i] = consoles[i]->applied.size();
        ++restarts[i];
      }
    }
  }
  ASSERT_EQ(restarts[0], 40);
  ASSERT_EQ(restarts[1], 40);
  ASSERT_TRUE(pair.FramesUntil([&] { return pair.a.applied.size() >= mark[0] + 30 && pair.b.applied.size() >= mark[1] + 30; },
                               700));
  EXPECT_EQ(pair.a.state.localGeneration, 41);
  EXPECT_EQ(pair.a.state.breakOffs + pair.b.state.breakOffs, 0u);
  const size_t n = std::min(pair.a.applied.size(), pair.b.applied.size());
  EXPECT_GE(n, 41u * 30u);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(pair.a.applied[i].frame, pair.b.applied[i].frame) << i;
    ASSERT_EQ(pair.a.applied[i].bits[0], pair.b.applied[i].bits[0]) << i;
    ASSERT_EQ(pair.a.applied[i].bits[1], pair.b.applied[i].bits[1]) << i;
  }
}

TEST_F(LockstepTest, PlayerZeroSteersTheDelayByTheRoundTrip) {
  struct Case {
    uint32_t delay_ms;
    int32_t min_delay, max_delay;
  };
  int32_t plain = 0;
  for (const Case c : {Case{0, 2, 2}, {50, 4, 7}}) {
    SCOPED_TRACE(c.delay_ms);
    MatchPair pair(8, {0, 0, 0, c.delay_ms});
    pair.Start();
    for (int f = 0; f < 1200; ++f) pair.Frame();
    EXPECT_GE(pair.a.state.inputDelay, c.min_delay);
    EXPECT_LE(pair.a.state.inputDelay, c.max_delay);
    EXPECT_EQ(pair.b.state.inputDelay, pair.a.state.inputDelay);  // carried by the state blocks
    EXPECT_EQ(pair.a.state.breakOffs + pair.b.state.breakOffs, 0u);
    ExpectSameInputs(pair);
    if (c.delay_ms == 0) {
      plain = pair.a.state.inputDelay;
    } else {
      EXPECT_GT(pair.a.state.inputDelay, plain);
    }
  }
}

}  // namespace
}  // namespace title::net
