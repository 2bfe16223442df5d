#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/title_values/net_values.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/match/match_frame_state.h"

namespace title::net {
namespace {

// One console's environment: what it sends is kept, the clock is a pair of numbers.
class RecordingEnv final : public MatchEnvironment {
 public:
  uint8_t IsMatchTaskAlive(const MatchFrameState&) override { return alive; }
  void StoreTimingFactor(float factor) override { stored = factor; }
  float GetStageAverage() override { return running_speed; }
  board::SideInputBlock* GetSideUserRecord(uint32_t side) override { return side < 2 ? &sides[side] : nullptr; }
  void ReloadSidePlayerData(int32_t player) override { reloads.push_back(player); }
  uint64_t GetElapsedTicks() override { return ticks; }
  void SendFrameData(const uint32_t* word) override { notices.push_back(*word); }
  void SendInputBlock(const uint8_t* block, uint16_t length) override { inputs.emplace_back(block, block + length); }
  void SendStateBlock(const uint8_t* block, uint16_t length) override { states.emplace_back(block, block + length); }
  void OnFrameSync() override { ++frame_syncs; }
  void ClearInputReceivedFlag() override { ++input_flag_clears; }
  uint8_t IsPeerLinkFlagSet() override { return peer_link; }
  uint32_t GetLinkMaxima(uint32_t* first, uint32_t* second) override {
    if (first != nullptr) *first = 0;
    if (second != nullptr) *second = link_time;
    return 1;
  }
  void RequestMatchEnd() override { ++end_requests; }
  uint8_t HasEndReason() override { return end_reason; }
  void SetLinkUpFlag(uint8_t) override {}
  void KillFlowTask() override { ++flow_kills; }

  uint8_t alive = 1;
  float stored = -1.0f;
  float running_speed = 1.0f;
  board::SideInputBlock sides[2] = {};
  std::vector<int32_t> reloads;
  uint64_t ticks = 1000;
  std::vector<uint32_t> notices;
  std::vector<std::vector<uint8_t>> inputs, states;
  uint32_t frame_syncs = 0, input_flag_clears = 0, end_requests = 0, flow_kills = 0;
  uint8_t peer_link = 0;
  uint32_t link_time = 0;
  uint8_t end_reason = 0;
};

class MatchTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    memory::MemoryTest::SetUp();
    memory::InitMemoryManager();
    s.env = &env;
  }
  void TearDown() override {
    MatchTaskEnd(s);
    memory::MemoryTest::TearDown();
  }
  // A started match of two players whose generation 1 is confirmed and recording.
  void StartRecording(uint32_t local) {
    s.localPlayer = local;
    s.playerCount = 2;
    MatchTaskStart(s);
    RestartMatchInputs(s, 0);
    UpdateMatchFrameLogic(s);  // the notice
    const uint8_t notice[4] = {1, static_cast<uint8_t>(1 - local), 0, 0};
    AcceptGenerationNotice(s, notice);
    OnFrameDataAck(s);
    UpdateMatchClock(s);  // running
    s.restartHoldCount = 0;
    env.inputs.clear();
    env.states.clear();
  }
  static std::vector<uint8_t> InputBlock(int32_t frame, uint32_t sender, uint32_t generation, uint8_t ping,
                                         std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b(16, 0xFF);
    rex::StoreBe32(b.data(), static_cast<uint32_t>(frame));
    rex::StoreBe16(b.data() + 4, static_cast<uint16_t>((sender << 13) | ((generation & 31) << 8) | ping));
    for (size_t k = 0; k < bytes.size(); ++k) b[6 + k] = bytes[k];
    return b;
  }
  static std::vector<uint8_t> StateBlock(int32_t frame, uint32_t sender, uint32_t generation, uint32_t delay_bits) {
    std::vector<uint8_t> b(68, 0x11);
    rex::StoreBe32(b.data(), static_cast<uint32_t>(frame));
    rex::StoreBe32(b.data() + 4, (sender << 29) | ((generation & 31) << 24) | delay_bits);
    return b;
  }

  ScopedNetTitleValues net_values_{&test::title_values::StandardNetValues()};
  RecordingEnv env;
  MatchFrameState s;
};

TEST_F(MatchTest, OnlineInputByteTravelsArcadeBitsTwoToNine) {
  struct Case {
    uint64_t arcade;
    uint8_t online;
  };
  for (const Case c : {Case{1u << 9, 0x01}, {1u << 7, 0x02}, {1u << 8, 0x04}, {1u << 2, 0x08}, {1u << 6, 0x80},
                       {0x3FCu, 0xFF}, {0x3u | (1ull << 10) | (1ull << 63), 0x00}}) {
    board::InputBitSet set{{c.arcade, 0x5}};
    EXPECT_EQ(EncodeOnlineInput(set), c.online) << std::hex << c.arcade;
    board::InputBitSet back{};
    DecodeOnlineInput(c.online, back);
    EXPECT_EQ(back.words[0], c.arcade & 0x3FCu);
    EXPECT_EQ(back.words[1], 0u);
  }
}

TEST_F(MatchTest, RingsAndResets) {
  s.localPlayer = 0;
  MatchTaskStart(s);
  for (uint32_t p = 0; p < 2; ++p) {
    for (uint32_t set = 0; set < 2; ++set) {
      const InputHistoryEntry* ring = GetInputRing(s, p, set);
      ASSERT_NE(ring, nullptr);
      for (uint32_t i = 0; i < kInputRingEntries; i += 97) {
        EXPECT_EQ(ring[i].frame, -1);
        EXPECT_EQ(ring[i].bits, kNoInputBits);
      }
    }
  }
  EXPECT_EQ(GetCurrentInputRing(s, 2), nullptr);
  EXPECT_EQ(RingIndex(1024), 0u);
  EXPECT_EQ(RingIndex(1023), 1023u);

  // Start inputs: frame 10 alone with start frame 10, frames 2..10 with start frame 2.
  for (uint32_t p = 0; p < 2; ++p) GetCurrentInputRing(s, p)[10] = {10, 0};
  s.startFrame = 10;
  EXPECT_EQ(AreStartInputsComplete(s), 1);
  s.startFrame = 2;
  EXPECT_EQ(AreStartInputsComplete(s), 0);
  for (int32_t f = 2; f < 10; ++f) {
    for (uint32_t p = 0; p < 2; ++p) GetCurrentInputRing(s, p)[f] = {f, 3};
  }
  EXPECT_EQ(AreStartInputsComplete(s), 1);
  GetCurrentInputRing(s, 1)[5].bits = kNoInputBits;
  EXPECT_EQ(AreStartInputsComplete(s), 0);
  EXPECT_EQ(AreFrameInputsComplete(s, 5, 5), 1);  // frame numbers only
  EXPECT_EQ(AreFrameInputsComplete(s, 5 + 1024, 5), 1);
  EXPECT_EQ(AreFrameInputsComplete(s, 6, 5), 0);

  // A restart from generation 0 cleans set 0 and goes on in set 1.
  GetInputRing(s, 0, 1)[3] = {3, 1};
  RestartMatchInputs(s, 0);
  EXPECT_EQ(s.localGeneration, 1);
  EXPECT_EQ(GetInputRing(s, 0, 0)[10].frame, -1);
  EXPECT_EQ(GetCurrentInputRing(s, 0), GetInputRing(s, 0, 1));
  EXPECT_EQ(GetCurrentInputRing(s, 0)[3].frame, 3);
  EXPECT_EQ(s.watchdog, kWatchdogAfterRestart);
  EXPECT_EQ(s.announceTimer, kAnnounceAfterRestart);
  EXPECT_EQ(s.resetPending, 0);
  EXPECT_EQ(env.stored, 1.0f);

  // The full reset leaves the watchdog's fields alone.
  s.restartHoldCount = 7;
  ResetMatchFrameState(s);
  EXPECT_EQ(s.localGeneration, 0);
  EXPECT_EQ(s.resetPending, 1);
  EXPECT_EQ(s.watchdogArmed, 1);
  EXPECT_EQ(s.watchdog, kWatchdogAfterRestart);
  EXPECT_EQ(s.restartHoldCount, 7);
  EXPECT_EQ(GetInputRing(s, 0, 1)[3].frame, -1);
}

// The clock holds a started match until both players' inputs of every frame of the start
// window, from the start frame up to and including frame 10, are in the history; then it
// applies from the start frame. Each case fills the window but for what it names.
TEST_F(MatchTest, TheStartWindowAwaitsEveryFrameUpToTheTenth) {
  StartRecording(0);
  ASSERT_EQ(s.running, 1);
  struct Case {
    const char* name;
    int32_t start;
    uint32_t player;         // whose entry at `frame` is changed (2: none)
    int32_t frame;
    InputHistoryEntry entry;  // what stands there instead
    int32_t applied;          // the apply frame after the clock: -1 while it waits
  };
  const Case cases[] = {
      {"the whole window from 2", 2, 2, 0, {}, 2},
      {"the other player's frame 10 missing", 2, 1, 10, {-1, kNoInputBits}, -1},
      {"this player's frame 10 missing", 2, 0, 10, {-1, kNoInputBits}, -1},
      {"frame 10 known without its bits", 2, 1, 10, {10, kNoInputBits}, -1},
      {"frame 10's slot holding frame 1034", 2, 1, 10, {1034, 0}, -1},
      {"frame 10's slot holding frame 9", 2, 0, 10, {9, 0}, -1},
      {"the window's first frame missing", 2, 1, 2, {-1, kNoInputBits}, -1},
      {"frame 9 missing", 2, 0, 9, {-1, kNoInputBits}, -1},
      {"the frame before the window does not count", 2, 1, 1, {-1, kNoInputBits}, 2},
      {"a window of frame 10 alone", 10, 2, 0, {}, 10},
      {"a window of frame 10 alone, missing", 10, 1, 10, {-1, kNoInputBits}, -1},
      {"a start after frame 10 waits for nothing", 11, 0, 10, {-1, kNoInputBits}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetInputHistory(s, s.localGeneration & 1u);
    for (uint32_t p = 0; p < 2; ++p) {
      for (int32_t f = 0; f <= 10; ++f) GetCurrentInputRing(s, p)[RingIndex(f)] = {f, static_cast<uint16_t>(p + 1)};
    }
    if (c.player < 2) GetCurrentInputRing(s, c.player)[RingIndex(c.frame)] = c.entry;
    s.startFrame = c.start;
    s.applyFrame = -1;
    env.stored = -1.0f;
    UpdateMatchClock(s);
    EXPECT_EQ(s.applyFrame, c.applied);
    EXPECT_EQ(AreStartInputsComplete(s), c.applied >= 0 ? 1 : 0);
    if (c.applied < 0) {
      EXPECT_EQ(env.stored, 0.0f);  // the game waits
    }
  }
  // Over the link: the blocks up to frame 9 leave the match waiting; the block of frame 10 starts it.
  ResetInputHistory(s, s.localGeneration & 1u);
  for (int32_t f = 0; f <= 10; ++f) GetCurrentInputRing(s, 0)[RingIndex(f)] = {f, 0};
  s.startFrame = 2;
  s.applyFrame = -1;
  const std::vector<uint8_t> up_to_nine = InputBlock(9, 1, s.localGeneration, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  ReceiveInputBlock(s, up_to_nine.data());
  UpdateMatchClock(s);
  EXPECT_EQ(s.applyFrame, -1);
  const std::vector<uint8_t> up_to_ten = InputBlock(10, 1, s.localGeneration, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  ReceiveInputBlock(s, up_to_ten.data());
  UpdateMatchClock(s);
  EXPECT_EQ(s.applyFrame, 2);
}

TEST_F(MatchTest, RecordingAndSending) {
  StartRecording(0);
  env.sides[0].currentSet.words[0] = 1u << 9;
  UpdateMatchFrameLogic(s);
  // Frame 0 goes out in an input block (tag: player 0, generation 1) with nine empty frames.
  ASSERT_EQ(env.inputs.size(), 1u);
  EXPECT_EQ(env.inputs[0], (std::vector<uint8_t>{0, 0, 0, 0, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(env.sides[0].currentSet.Empty());  // the sides see only applied inputs
  for (int f = 1; f <= 60; ++f) UpdateMatchFrameLogic(s);
  EXPECT_EQ(env.inputs.size(), 61u);
  ASSERT_EQ(env.states.size(), 1u);  // the first state block at frame 60
  EXPECT_EQ(rex::LoadBe32(env.states[0].data()), 60u);
  EXPECT_EQ(s.localFrame, 61);

  // With the interval 4 an input block goes out every fourth frame, still carrying ten frames.
  env.inputs.clear();
  s.inputSendInterval = 4;
  for (int f = 61; f <= 68; ++f) UpdateMatchFrameLogic(s);
  ASSERT_EQ(env.inputs.size(), 2u);
  EXPECT_EQ(rex::LoadBe32(env.inputs[0].data()), 64u);
  EXPECT_EQ(rex::LoadBe32(env.inputs[1].data()), 68u);

  // While the restart hold runs nothing is recorded, and the sides are still cleared.
  env.inputs.clear();
  s.restartHoldCount = 3;
  env.sides[1].currentSet.words[0] = 0xFF;
  const int32_t frame = s.localFrame;
  UpdateMatchFrameLogic(s);
  EXPECT_EQ(s.localFrame, frame);
  EXPECT_TRUE(env.inputs.empty());
  EXPECT_TRUE(env.sides[1].currentSet.Empty());

  // A match task that is not alive leaves the pads to the offline game.
  env.alive = 0;
  env.sides[1].currentSet.words[0] = 0xFF;
  UpdateMatchFrameLogic(s);
  EXPECT_EQ(env.sides[1].currentSet.words[0], 0xFFu);
}

TEST_F(MatchTest, PingSequenceRunsOneTo255) {
  StartRecording(0);
  s.pingSequence = 254;
  std::vector<uint8_t> pings;
  for (int f = 0; f <= 120; ++f) {
    UpdateMatchFrameLogic(s);
    const uint8_t ping = env.inputs.back()[5];
    if (ping != 0) pings.push_back(ping);
  }
  EXPECT_EQ(pings, (std::vector<uint8_t>{254, 255, 1, 2}));
  // Echoes come back on player 0; three answered samples measure the mean.
  for (uint8_t p : {254, 255, 1}) {
    env.ticks = 1000 + 40'000;  // every sample was sent at 1000 us
    const auto echo = InputBlock(0, 1, 1, p, {});
    ReceiveInputBlock(s, echo.data());
  }
  EXPECT_EQ(MeasureRoundTrip(s), 40);  // ms
  s.pingSamples[0].echoTime = 0;
  s.pingSamples[1].echoTime = 0;
  EXPECT_EQ(MeasureRoundTrip(s), kNoLinkTime);
}

TEST_F(MatchTest, ReceivedBlocksFillThePeersRing) {
  StartRecording(0);
  InputHistoryEntry* peer = GetCurrentInputRing(s, 1);
  // Frame 3 stores frames 3..0 and stops.
  auto block = InputBlock(3, 1, 1, 0, {4, 3, 2, 1, 9, 9});
  ReceiveInputBlock(s, block.data());
  for (int32_t f = 0; f <= 3; ++f) EXPECT_EQ(peer[f].frame, f);
  EXPECT_EQ(peer[0].bits, 1);
  EXPECT_EQ(peer[3].bits, 4);
  EXPECT_EQ(peer[1023].frame, -1);
  // Never over the same or a newer frame.
  block = InputBlock(3, 1, 1, 0, {7, 7, 7, 7});
  ReceiveInputBlock(s, block.data());
  EXPECT_EQ(peer[3].bits, 4);
  // A block of the next generation goes to the other ring set.
  block = InputBlock(5, 1, 2, 0, {6});
  ReceiveInputBlock(s, block.data());
  EXPECT_EQ(GetInputRing(s, 1, 0)[5].bits, 6);
  EXPECT_EQ(peer[5].frame, -1);
}

TEST_F(MatchTest, ForeignBlocksAreDropped) {
  StartRecording(0);
  s.localFrame = 100;
  struct Case {
    const char* what;
    int32_t frame;
    uint32_t sender, generation;
    bool stored;
  };
  for (const Case c : {Case{"fits", 20, 1, 1, true},
                       {"own sender", 20, 0, 1, false},
                       {"sender 2", 20, 2, 1, false},
                       {"sender 7", 20, 7, 1, false},
                       {"older generation", 20, 1, 0, false},
                       {"two generations ahead", 20, 1, 3, false},
                       {"negative frame", -5, 1, 1, false},
                       {"far future", 100 + 513, 1, 1, false},
                       {"at the limit", 100 + 512, 1, 1, true}}) {
    ResetInputHistory(s, 0);
    ResetInputHistory(s, 1);
    const auto input = InputBlock(c.frame, c.sender, c.generation, 0, {5});
    ReceiveInputBlock(s, input.data());
    const auto state = StateBlock(c.frame, c.sender, c.generation, 0);
    const bool any = GetInputRing(s, 1, c.generation & 1)[RingIndex(c.frame)].frame == c.frame;
    EXPECT_EQ(any, c.stored) << c.what;
    ResetInputHistory(s, 0);
    ResetInputHistory(s, 1);
    ReceiveStateBlock(s, state.data());
    EXPECT_EQ(GetInputRing(s, 1, c.generation & 1)[RingIndex(c.frame)].frame == c.frame, c.stored) << c.what;
  }
}

TEST_F(MatchTest, GenerationsCompareModuloThirtyTwo) {
  StartRecording(1);
  // Generation 31, then 32: the field reads 31, then 0, and blocks of the peer keep being taken.
  for (uint8_t generation : {31, 32, 33, 63, 64}) {
    s.localGeneration = generation;
    for (uint32_t next : {0u, 1u}) {
      const uint32_t field = (generation + next) & 31;
      const auto block = InputBlock(7, 0, field, 0, {9});
      InputHistoryEntry* ring = GetInputRing(s, 0, field & 1);
      ring[7] = {-1, kNoInputBits};
      ReceiveInputBlock(s, block.data());
      EXPECT_EQ(ring[7].frame, 7) << int{generation} << "+" << next;
    }
    const auto stale = InputBlock(7, 0, (generation + 31) & 31, 0, {9});
    InputHistoryEntry* ring = GetInputRing(s, 0, ((generation + 31) & 31) & 1);
    ring[7] = {-1, kNoInputBits};
    ReceiveInputBlock(s, stale.data());
    EXPECT_EQ(ring[7].frame, -1) << int{generation};
  }
  // The sender's field is the generation modulo 32.
  s.localGeneration = 33;
  UpdateMatchFrameLogic(s);
  ASSERT_FALSE(env.inputs.empty());
  EXPECT_EQ((rex::LoadBe16(env.inputs.back().data() + 4) >> 8) & 31, 1);
}

TEST_F(MatchTest, GenerationNoticesAndAcknowledgements) {
  s.localPlayer = 0;
  s.playerCount = 2;
  MatchTaskStart(s);
  EXPECT_EQ(s.remotePlayerMask, 2u);
  struct Case {
    uint8_t generation, player;
    uint8_t confirmed;
  };
  for (const Case c : {Case{1, 0, 0}, {1, 2, 0}, {1, 255, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}, {3, 1, 3}, {2, 1, 3}}) {
    const uint8_t notice[4] = {c.generation, c.player, 0, 0};
    AcceptGenerationNotice(s, notice);
    EXPECT_EQ(s.confirmedGeneration, c.confirmed) << int{c.generation} << " from " << int{c.player};
    EXPECT_EQ(s.generationAckMask, 0u);
  }
  // The 8-bit sequence wraps: 0 after 255 is newer.
  s.confirmedGeneration = 255;
  const uint8_t wrapped[4] = {0, 1, 0, 0};
  AcceptGenerationNotice(s, wrapped);
  EXPECT_EQ(s.confirmedGeneration, 0);
  // With two players one acknowledgement makes the peers ready.
  OnFrameDataAck(s);
  EXPECT_EQ(s.peersReady, 1);
  EXPECT_EQ(s.ackCount, 0u);
}

TEST_F(MatchTest, StateBlockDelayOnPlayerOne) {
  StartRecording(1);
  struct Case {
    uint32_t bits;
    int32_t delay;
  };
  s.inputDelay = 5;
  for (const Case c : {Case{0x00800000u | (12u << 19), 10}, {0x00800000u | (1u << 19), 10}, {3u << 19, 10},
                       {0x00800000u | (4u << 19), 4}, {0x00800000u | (2u << 19), 2}}) {
    const auto block = StateBlock(60, 0, 1, c.bits);
    ReceiveStateBlock(s, block.data());
    EXPECT_EQ(s.inputDelay, c.delay) << std::hex << c.bits;
  }
}

TEST_F(MatchTest, DelayFromLinkTime) {
  struct Case {
    uint32_t link_ms;
    int32_t frames;
    int32_t delay;
  };
  for (const Case c : {Case{0, 2, 2}, {33, 2, 2}, {34, 3, 3}, {79, 4, 4}, {80, 4, 4}, {100, 5, 5}, {175, 10, 10},
                       {1000, 59, 10}, {0xFFFF, 3931, 10}}) {
    EXPECT_EQ(LinkTimeToDelayFrames(c.link_ms), c.frames) << c.link_ms;
    EXPECT_EQ(LinkTimeToInputDelay(c.link_ms), c.delay) << c.link_ms;
  }
}

// Another title's numbers: the round trip counts from one sample, in tenths of a millisecond
// less 2, and the delay rule is t / 10 + 1 below the knee and t / 10 + (t - 80) / 20 + 4 from it.
TEST_F(MatchTest, RoundTripAndDelayFollowTheTitlesValues) {
  NetTitleValues values = test::title_values::StandardNetValues();
  values.roundTripMinSamples = 1.0f;
  values.roundTripScale = 0.01f;
  values.roundTripOffset = 2.0f;
  values.delayFramesPerMs = 0.1f;
  values.delayBaseFrames = 1.0f;
  values.delayJitterPerMs = 0.05f;
  values.delayFarBaseFrames = 4.0f;
  ScopedNetTitleValues scoped(&values);
  s.pingSamples[0].sentTime = 1000;
  s.pingSamples[0].echoTime = 1000 + 4000;
  EXPECT_EQ(MeasureRoundTrip(s), 38);  // 4000 x 0.01 - 2
  for (const auto& [link_ms, frames] : {std::pair<uint32_t, int32_t>{0, 1}, {79, 8}, {80, 12}, {100, 15}}) {
    EXPECT_EQ(LinkTimeToDelayFrames(link_ms), frames) << link_ms;
  }
}

TEST_F(MatchTest, TaskStartTakesTheDelayFromTheLink) {
  struct Case {
    uint32_t local;
    uint8_t peer_link;
    uint32_t link_time;
    int32_t delay, start, interval;
    uint32_t remote_mask;
  };
  for (const Case c : {Case{0, 1, 500, 10, 10, 4, 2}, {1, 0, 0, 2, 2, 1, 1}, {0, 0, 100, 5, 5, 1, 2},
                       {3, 0, 0xFFFF, 10, 10, 1, 3}}) {
    s.localPlayer = c.local;
    env.peer_link = c.peer_link;
    env.link_time = c.link_time;
    MatchTaskStart(s);
    EXPECT_EQ(s.inputDelay, c.delay);
    EXPECT_EQ(s.startFrame, c.start);
    EXPECT_EQ(s.inputSendInterval, c.interval);
    EXPECT_EQ(s.remotePlayerMask, c.remote_mask);
    EXPECT_EQ(s.noticeTimer, -1);
    EXPECT_EQ(s.every_tick, 1);
    EXPECT_EQ(s.pingSequence, 1);
  }
  // Player 3 plays no side: nothing is recorded or sent.
  RestartMatchInputs(s, 0);
  for (int f = 0; f < 30; ++f) UpdateMatchFrameLogic(s);
  EXPECT_TRUE(env.notices.empty());
  EXPECT_TRUE(env.inputs.empty());
}

TEST_F(MatchTest, ApplicationAndLockstepRule) {
  StartRecording(0);
  s.inputDelay = 3;
  s.inputsLive = 1;
  for (int32_t f = 0; f < 12; ++f) {
    GetCurrentInputRing(s, 0)[f] = {f, static_cast<uint16_t>(f & 1 ? 0x01 : 0x03)};
    GetCurrentInputRing(s, 1)[f] = {f, 0x80};
  }
  s.localFrame = 10;
  s.applyFrame = 8;
  UpdateMatchClock(s);
  EXPECT_EQ(env.stored, 0.0f);  // 10 - 8 is below 3
  s.applyFrame = 7;
  UpdateMatchClock(s);
  EXPECT_EQ(env.stored, 1.0f);

  // With speed 0 the application does nothing, the watchdog included.
  s.speedFactor = 0.0f;
  s.watchdog = 5;
  ApplyMatchInputs(s);
  EXPECT_EQ(s.applyFrame, 7);
  EXPECT_EQ(s.watchdog, 5u);

  s.speedFactor = 1.0f;
  ApplyMatchInputs(s);  // frame 7: player 0 presses online bits 0 (arcade 9)
  EXPECT_EQ(s.watchdog, kWatchdogAfterFrame);
  EXPECT_EQ(env.sides[0].currentSet.words[0], 1u << 9);
  EXPECT_EQ(env.sides[0].pressedSet.words[0], 1u << 9);
  EXPECT_EQ(env.sides[1].currentSet.words[0], 1u << 6);
  ApplyMatchInputs(s);  // frame 8: online 0x03 adds arcade bit 7
  EXPECT_EQ(env.sides[0].pressedSet.words[0], 1u << 7);
  EXPECT_EQ(env.sides[0].releasedSet.words[0], 0u);
  EXPECT_EQ(env.sides[1].pressedSet.words[0], 0u);  // held, not pressed again
  ApplyMatchInputs(s);  // frame 9: back to 0x01
  EXPECT_EQ(env.sides[0].releasedSet.words[0], 1u << 7);
  EXPECT_EQ(env.reloads, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(s.applyFrame, 10);

  // An entry missing at application time breaks the match off at once, without a notice.
  GetCurrentInputRing(s, 1)[10] = {-1, kNoInputBits};
  ApplyMatchInputs(s);
  EXPECT_EQ(s.running, 0);
  EXPECT_EQ(s.noticeTimer, 0);
  EXPECT_EQ(env.end_requests, 1u);
  EXPECT_EQ(s.applyFrame, 10);
}

TEST_F(MatchTest, ClockTimersAndEvents) {
  StartRecording(0);
  // The notice is sent again when the generation has not started by the end of its timer.
  s.running = 0;
  s.announceTimer = 2;
  UpdateMatchClock(s);
  EXPECT_EQ(s.announceTimer, 1u);
  s.announcePending = 0;
  s.confirmedGeneration = 0;  // not confirmed: the clock does not set running
  UpdateMatchClock(s);
  EXPECT_EQ(s.announcePending, 1);
  EXPECT_EQ(s.announceTimer, kAnnounceResend);

  // The watchdog breaks the match off with the notice, once.
  s.watchdog = 1;
  UpdateMatchClock(s);
  EXPECT_EQ(env.flow_kills, 1u);
  EXPECT_EQ(env.end_requests, 1u);
  EXPECT_EQ(s.resetPending, 1);
  EXPECT_EQ(s.noticeTimer, kNoticeFrames);
  EXPECT_EQ(s.noticeWindow.drawSlot, 14);
  EXPECT_EQ(env.stored, 0.0f);  // held while the notice shows
  for (int i = 0; i < kNoticeFrames; ++i) UpdateMatchClock(s);
  EXPECT_EQ(env.flow_kills, 1u);
  EXPECT_EQ(s.noticeTimer, 0);
  EXPECT_EQ(env.stored, 1.0f);
  UpdateMatchClock(s);
  UpdateMatchClock(s);
  EXPECT_TRUE(frontend::IsWindowHidden(s.noticeWindow));
}

TEST_F(MatchTest, HeldAndResumedEventsOnTheChangeOnly) {
  memory::InitEventChannels();
  static std::vector<uint32_t> raised;
  raised.clear();
  memory::SubscribeEvent(kEventGameHeld, +[](uint32_t, uint32_t) { raised.push_back(kEventGameHeld); }, 0, 0);
  memory::SubscribeEvent(kEventGameResumed, +[](uint32_t, uint32_t) { raised.push_back(kEventGameResumed); }, 0, 0);
  StartRecording(0);
  raised.clear();
  s.inputsLive = 1;
  s.applyFrame = 0;
  s.inputDelay = 2;
  GetCurrentInputRing(s, 0)[0] = {0, 0};
  GetCurrentInputRing(s, 1)[0] = {0, 0};
  struct Step {
    int32_t local_frame;
    float running_speed;
  };
  // Running, then held (raise 4), held again, then running (raise 5).
  for (const Step st : {Step{5, 1.0f}, {1, 1.0f}, {1, 0.0f}, {5, 0.0f}, {5, 1.0f}}) {
    s.localFrame = st.local_frame;
    env.running_speed = st.running_speed;
    UpdateMatchClock(s);
  }
  EXPECT_EQ(raised, (std::vector<uint32_t>{kEventGameHeld, kEventGameResumed}));
  memory::ShutdownEventChannels();
}

}  // namespace
}  // namespace title::net
