// The board session's entry points on the title's own task manager, events, board sides and
// storage: which side takes the player's pad and own buttons when a match starts and stops, the
// received blocks that reach the match task, and the resume and sync of a running match.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "title/core/app/app.h"
#include "rex/base/byte_order.h"
#include "testing/frontend/frontend_harness.h"
#include "title/board/board.h"
#include "title/core/app/app.h"
#include "title/live/live.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net.h"
#include "title/net/session/match_session.h"

namespace title::net {
namespace {

struct Buttons {
  int32_t preset = 0;
  std::array<uint16_t, 8> codes{};
  uint8_t flag = 0;
  bool operator==(const Buttons&) const = default;
};

Buttons SideButtons(uint32_t side) {
  Buttons b;
  board::GetSideButtonConfig(side, &b.preset, b.codes.data(), &b.flag);
  return b;
}

Buttons PresetButtons(int32_t preset, uint8_t flag) {
  Buttons b;
  b.preset = preset;
  board::ApplyButtonPreset(b.codes.data(), preset);
  b.flag = flag;
  return b;
}

// Records what the match logic tells the rest of the title while it resumes and syncs.
class WatchingEnvironment final : public TitleEnvironment {
 public:
  std::vector<std::string> calls;
  void SetLinkUpFlag(uint8_t value) override { calls.push_back(value != 0 ? "link up" : "link down"); }
  void ClearInputReceivedFlag() override { calls.push_back("clear received"); }
  void OnFrameSync() override { calls.push_back("frame sync"); }
};

class BoardSessionTest : public test::frontend::FrontEndHarness {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    FrontEndHarness::SetUp();
    InitNetGameGlobals();
    InstallBoardNetServices();
    InitBoardSessionGlobals();
    SetActiveUser(2, true);  // the player holds controller 2
    // The player's stored layout: preset 3 with its first button moved, side flag 0.
    stored_ = PresetButtons(3, 0);
    stored_.codes[0] = 41;
    live::SideButtonSettings settings = live::DefaultSideButtonSettings();
    settings.preset = stored_.preset;
    settings.side_flag = stored_.flag;
    std::copy(stored_.codes.begin(), stored_.codes.end(), settings.codes);
    live::GetStorageState().slots[0].SetButtons(settings);
    // Both sides still hold what an earlier game left: preset 5.
    for (uint32_t side : {0u, 1u}) {
      const Buttons left = PresetButtons(5, 1);
      board::SetSideButtonConfig(side, left.preset, left.codes.data(), &left.flag);
    }
    defaults_ = PresetButtons(0, 1);
  }
  void TearDown() override {
    if (GetMatchFrameState() != nullptr) {
      StopBoardSession();
      Frames(2);
      State().env = &TitleMatchEnvironment();
    }
    DestroyBoardSessionGlobals();
    DestroyNetGameGlobals();
    FrontEndHarness::TearDown();
  }
  static MatchFrameState& State() { return *GetMatchFrameState(); }

  // A received block as its event record carries it: slot, 0, length, body address.
  void Receive(uint32_t channel, const std::vector<uint8_t>& body, uint16_t length) {
    const uint32_t block = memory::OperatorNew(static_cast<uint32_t>(std::max<size_t>(body.size(), 4)));
    ASSERT_NE(block, 0u);
    std::copy(body.begin(), body.end(), memory::HostPointer(block));
    std::vector<uint8_t> record(8, 0);
    rex::StoreBe16(record.data() + 2, length);
    rex::StoreBe32(record.data() + 4, block);
    RaiseSessionEvent(channel, record);
    memory::OperatorDelete(block);
  }
  // Player 0's blocks for `frame`, its newest input `bits` (generation 0, no ping, no delay).
  static std::vector<uint8_t> InputBlock(int32_t frame, uint8_t bits) {
    std::vector<uint8_t> b(kInputBlockBytes, 0xFF);
    rex::StoreBe32(b.data(), static_cast<uint32_t>(frame));
    rex::StoreBe16(b.data() + 4, 0);
    b[6] = bits;
    return b;
  }
  static std::vector<uint8_t> StateBlock(int32_t frame, uint8_t bits) {
    std::vector<uint8_t> b(kStateBlockBytes, 0xFF);
    rex::StoreBe32(b.data(), static_cast<uint32_t>(frame));
    rex::StoreBe32(b.data() + 4, 0);
    b[8] = bits;
    return b;
  }
  // What player 0's ring holds for the frame (kNoInputBits when nothing arrived for it).
  static uint16_t PeerInput(int32_t frame) {
    const InputHistoryEntry& e = GetInputRing(State(), 0, 0)[RingIndex(frame)];
    return e.frame == frame ? e.bits : kNoInputBits;
  }

  Buttons stored_;
  Buttons defaults_;
};

// The side this console plays takes the player's controller and stored buttons, the other side
// the defaults, and slot 1's awards stop being recorded; a player number past the two sides plays
// on side 0. Stopping gives side 0 the pad and the stored buttons back.
TEST_F(BoardSessionTest, TheLocalSideTakesThePadAndTheStoredButtons) {
  struct Case {
    uint32_t local_player;
    uint32_t side;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 0}}) {
    SCOPED_TRACE(c.local_player);
    live::GetStorageState().award_recording[1] = 1;
    StartBoardSession(c.local_player, 2);
    EXPECT_EQ(State().localPlayer, c.local_player);
    EXPECT_EQ(State().playerCount, 2u);
    EXPECT_EQ(board::GetSidePadIndex(c.side), 2);
    EXPECT_EQ(board::GetSidePadIndex(1 - c.side), -1);
    EXPECT_EQ(SideButtons(c.side), stored_);
    EXPECT_EQ(SideButtons(1 - c.side), defaults_);
    EXPECT_EQ(live::GetStorageState().award_recording[1], 0);
    Frame();
    EXPECT_NE(base::IsTaskAlive(State()), 0);

    StopBoardSession();
    EXPECT_EQ(board::GetSidePadIndex(0), 2);
    EXPECT_EQ(board::GetSidePadIndex(1), -1);
    EXPECT_EQ(SideButtons(0), stored_);
    EXPECT_EQ(SideButtons(1), defaults_);
    Frames(2);
    EXPECT_EQ(base::IsTaskListed(State()), 0);
  }
}

// Channel 10 carries both kinds of block and tells them apart by length; channel 11 takes state
// blocks only. Any other length is dropped.
TEST_F(BoardSessionTest, ReceivedBlocksReachTheRingByTheirLength) {
  StartBoardSession(1, 2);
  Frame();
  ASSERT_NE(base::IsTaskAlive(State()), 0);
  struct Case {
    uint32_t channel;
    bool state_block;
    uint16_t length;
    bool stored;
  };
  const Case cases[] = {
      {kEventInputBlock, false, kInputBlockBytes, true},
      {kEventInputBlock, true, kStateBlockBytes, true},
      {kEventInputBlock, false, kInputBlockBytes - 1, false},
      {kEventInputBlock, false, kInputBlockBytes + 1, false},
      {kEventInputBlock, true, kStateBlockBytes + 1, false},
      {kEventStateBlock, true, kStateBlockBytes, true},
      {kEventStateBlock, false, kInputBlockBytes, false},
  };
  int32_t frame = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " length " << c.length);
    const auto bits = static_cast<uint8_t>(0x10 + frame);
    std::vector<uint8_t> body = c.state_block ? StateBlock(frame, bits) : InputBlock(frame, bits);
    body.resize(std::max<size_t>(body.size(), c.length), 0);
    Receive(c.channel, body, c.length);
    EXPECT_EQ(PeerInput(frame), c.stored ? bits : kNoInputBits);
    ++frame;
  }
}

// Resume starts a new input generation and reports the link up; sync starts a new generation that
// resets the board when the session asks for it, else starts the match over.
TEST_F(BoardSessionTest, ResumeAndSyncRestartOrResetTheRunningMatch) {
  WatchingEnvironment watch;
  State().env = &watch;
  ResumeBoardSession();  // no match task: nothing
  SyncBoardSession();
  EXPECT_TRUE(watch.calls.empty());

  StartBoardSession(1, 2);
  Frame();
  MatchFrameState& s = State();
  s.resetPending = 0;
  const uint8_t generation = s.localGeneration;
  ResumeBoardSession();
  EXPECT_EQ(s.localGeneration, generation + 1);
  EXPECT_EQ(s.watchdogArmed, 1);
  EXPECT_EQ(s.resetPending, 0);
  EXPECT_EQ(watch.calls, (std::vector<std::string>{"link up"}));

  watch.calls.clear();
  GetMatchSession()->core.sessionSettings.flags |= 0x40;
  SyncBoardSession();
  EXPECT_EQ(s.localGeneration, generation + 2);
  EXPECT_EQ(s.resetPending, 1);
  EXPECT_TRUE(watch.calls.empty());

  GetMatchSession()->core.sessionSettings.flags &= static_cast<uint8_t>(~0x40);
  s.resetPending = 0;
  SyncBoardSession();
  EXPECT_EQ(s.localGeneration, 0);
  EXPECT_EQ(s.resetPending, 1);
  EXPECT_EQ(watch.calls, (std::vector<std::string>{"clear received", "frame sync"}));

  // Without the match task's globals both do nothing (and say so once in the log).
  StopBoardSession();
  Frames(2);
  State().env = &TitleMatchEnvironment();
  DestroyBoardSessionGlobals();
  ResumeBoardSession();
  SyncBoardSession();
  EXPECT_EQ(GetMatchFrameState(), nullptr);
}

}  // namespace
}  // namespace title::net
