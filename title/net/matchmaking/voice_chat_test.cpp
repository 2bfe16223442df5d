/*
 * Tests the voice functions in two groups. The first drives a VoiceChatHolder with a recording
 * engine and a fake clock, so flush timing, chunk packing, reading of received chunks and call
 * order can be checked to the exact byte and millisecond. The second builds a session world with
 * scripted privileges, friends and mutes, and asks the two permission functions about a friend and
 * a stranger. Most tests run a table of cases over one shared holder or core, so each case sets
 * again the fields it depends on.
 */
#include "title/net/matchmaking/voice_chat.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "rex/kernel/kernel.h"
#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/session_core.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// An engine that records its calls and hands out scripted voice.
class RecordingVoiceEngine final : public platform::voice::VoiceEngine {
 public:
  // Holds registrations, processing starts, priorities and the release in call order, so one
  // comparison checks both what was called and when. Reads and submitted voice are recorded
  // separately.
  std::vector<std::string> calls;
  // Bit u set means local user u has voice to read.
  uint32_t ready = 0;
  uint32_t bytes_per_read = 0;  // at most this many bytes (0xFF each) per read
  std::vector<std::vector<uint8_t>> submitted;
  // Filled by registration and handed out by GetRemoteTalkers. Unregistering logs the call but
  // does not shrink the list.
  std::vector<uint64_t> remotes;

  // Frees nothing, because the engine is a member of the fixture. The test can therefore still
  // read its calls after DestroyVoiceChat.
  uint32_t Release() override {
    calls.push_back("Release");
    released = true;
    return 0;
  }
  int32_t StartLocalProcessingModes(uint32_t u, const uint32_t*, uint32_t) override {
    calls.push_back(fmt::format("StartLocal {}", u));
    return 0;
  }
  int32_t StartRemoteProcessingModes(uint64_t x, const uint32_t*, uint32_t) override {
    calls.push_back(fmt::format("StartRemote {}", x));
    return 0;
  }
  int32_t RegisterLocalTalker(uint32_t u) override {
    calls.push_back(fmt::format("RegisterLocal {}", u));
    return 0;
  }
  int32_t UnregisterLocalTalker(uint32_t u) override {
    calls.push_back(fmt::format("UnregisterLocal {}", u));
    return 0;
  }
  int32_t RegisterRemoteTalker(uint64_t x, uint32_t, uint32_t, uint32_t) override {
    calls.push_back(fmt::format("RegisterRemote {}", x));
    remotes.push_back(x);
    return 0;
  }
  int32_t UnregisterRemoteTalker(uint64_t x) override {
    calls.push_back(fmt::format("UnregisterRemote {}", x));
    return 0;
  }
  int32_t GetRemoteTalkers(uint32_t* count, uint64_t* xuids) override {
    // The incoming count is the caller's capacity, so no more than that many ids are written.
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(remotes.size()));
    for (uint32_t i = 0; i < n; ++i) xuids[i] = remotes[i];
    *count = n;
    return 0;
  }
  uint32_t GetDataReadyFlags() override { return ready; }
  int32_t GetLocalChatData(uint32_t, uint8_t* data, uint32_t* size, uint32_t*) override {
    // Limited by the room the caller offers as well as by the script, so a read cannot overrun the
    // talker's buffer.
    const uint32_t n = std::min(*size, bytes_per_read);
    std::memset(data, 0xFF, n);
    *size = n;
    // Counted even when 0 bytes come back, which tells an empty read apart from a pump that did
    // not read.
    ++reads;
    return 0;
  }
  int32_t SetPlaybackPriority(uint64_t x, uint32_t u, uint32_t p) override {
    calls.push_back(fmt::format("Priority {} {} {}", x, u, p));
    return 0;
  }
  int32_t SubmitIncomingChatData(uint64_t, const uint8_t* data, uint32_t* size) override {
    // Copies the bytes, since the chunk is only a view into the payload.
    submitted.emplace_back(data, data + *size);
    return 0;
  }
  bool released = false;
  int reads = 0;
};

class VoiceChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine is put in directly, without CreateVoiceChat, so the flush time must be set by
    // hand as well.
    holder_.engine = &engine_;
    SetMs(10'000);
    // Equal to the clock's time, so each test starts with no time elapsed.
    holder_.lastFlushMs = 10'000;
  }
  // The fake clock runs at 50'000 units per millisecond, so 10'000 ms is set as 500'000'000.
  void SetMs(uint64_t ms) { clock_.Set(ms * 50'000); }
  rex::FakeClockSource clock_;
  RecordingVoiceEngine engine_;
  VoiceChatHolder holder_;
};

TEST_F(VoiceChatTest, FlushesByFillByRoomAndByTime) {
  VoiceRegisterLocalTalker(holder_, 0);
  engine_.ready = 1;
  struct Case {
    const char* what;
    uint16_t pending;
    uint32_t read;
    uint64_t since_flush_ms;
    uint32_t due;
    int reads;
  };
  // The rows sit on both sides of each limit. The buffer holds 420 bytes: 379 waiting leaves 41 of
  // room, so there is no read, while 378 leaves exactly 42 and is read. That row is still due
  // because 378 + 1 is above 294.
  const Case cases[] = {
      {"a read that reaches 294 bytes", 284, 10, 0, 0, 1},
      {"a read that reaches 295 bytes", 285, 10, 0, 1, 1},
      {"less than 42 bytes of room: no read, a flush", 379, 10, 0, 1, 0},
      {"42 bytes of room: read", 378, 1, 0, 1, 1},
      {"10 bytes waiting, 200 ms after the last flush", 10, 0, 200, 0, 1},
      {"10 bytes waiting, 201 ms after", 10, 0, 201, 1, 1},
      {"nothing waiting, however long", 0, 0, 5000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    holder_.pendingLength[0] = c.pending;
    engine_.bytes_per_read = c.read;
    engine_.reads = 0;
    // Counted from the fixed 10'000 of SetUp, since pumping does not change lastFlushMs.
    SetMs(10'000 + c.since_flush_ms);
    EXPECT_EQ(VoicePumpLocalData(holder_), c.due);
    EXPECT_EQ(engine_.reads, c.reads);
    // Without a read the length must not move, even though a flush is due.
    EXPECT_EQ(holder_.pendingLength[0], c.reads ? c.pending + c.read : c.pending);
  }
  // An unregistered user is neither read nor counted.
  engine_.ready = 2;
  holder_.pendingLength[0] = 0;
  // 400 bytes would be due by fill if user 1 were counted, so the 0 shows that the user is
  // skipped.
  holder_.pendingLength[1] = 400;
  EXPECT_EQ(VoicePumpLocalData(holder_), 0u);
}

// Each talker's voice goes as one chunk (its user index, the big-endian length, the bytes) while
// it fits; one that does not fit stays pending and the talkers after it are still tried. Only
// a collection that leaves nothing behind counts as a complete flush.
TEST_F(VoiceChatTest, CollectingPacksChunksThatFitAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::array<uint16_t, 4> pending;
    uint16_t capacity;
    uint16_t written;
    std::vector<std::pair<uint8_t, uint16_t>> chunks;  // user, length
    std::array<uint16_t, 4> left;
    bool complete;
  };
  // Each chunk costs its length plus 3. In the third row 420 needs 423 of 100 and stays, then 40
  // and 50 take 43 + 53 = 96. The last row needs 253 and has exactly 253, so a full fit is
  // accepted.
  const Case cases[] = {
      {"300 and 250 into 512", {300, 250, 0, 0}, 512, 303, {{0, 300}}, {0, 250, 0, 0}, false},
      {"300, 250 and 100 into 512: the third after the second did not fit", {300, 250, 100, 0}, 512, 406,
       {{0, 300}, {2, 100}}, {0, 250, 0, 0}, false},
      {"a first that never fits, then two that do", {420, 0, 40, 50}, 100, 96, {{2, 40}, {3, 50}}, {420, 0, 0, 0}, false},
      {"250 into exactly 253", {0, 250, 0, 0}, 253, 253, {{1, 250}}, {0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t u = 0; u < 4; ++u) {
      holder_.pendingLength[u] = c.pending[u];
      // A different first byte for each user shows whose buffer a chunk was copied from.
      holder_.pendingVoice[u][0] = static_cast<uint8_t>(0xA0 + u);
    }
    holder_.lastFlushMs = 10'000;
    // Set apart from the old flush time, so the last check can tell whether the collection moved
    // it.
    SetMs(20'000);
    uint8_t out[512] = {};
    ASSERT_EQ(VoiceCollectOutgoing(holder_, out, c.capacity), c.written);
    size_t at = 0;
    for (const auto& [user, length] : c.chunks) {
      EXPECT_EQ(out[at], user);
      EXPECT_EQ(rex::LoadBe16(out + at + 1), length);
      EXPECT_EQ(out[at + 3], 0xA0 + user) << "the talker's own bytes";
      at += 3u + length;
    }
    EXPECT_EQ(at, c.written);
    // A sent talker ends at 0 and a kept one at its full length, so no partial chunk was taken.
    for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(holder_.pendingLength[u], c.left[u]) << "user " << u;
    EXPECT_EQ(holder_.lastFlushMs, c.complete ? 20'000u : 10'000u);
  }
}

TEST_F(VoiceChatTest, ReceivedChunksAreSubmittedUntilOneRunsPastThePayload) {
  std::vector<uint8_t> payload;
  for (uint16_t n : {20, 30}) {
    // The user index, which receipt ignores. The next two bytes are the length, high byte first.
    payload.push_back(3);
    payload.push_back(static_cast<uint8_t>(n >> 8));
    payload.push_back(static_cast<uint8_t>(n));
    payload.insert(payload.end(), n, static_cast<uint8_t>(n));
  }
  ASSERT_EQ(payload.size(), 56u);
  VoiceProcessMessage(holder_, payload.data(), static_cast<uint16_t>(payload.size()), 9);
  ASSERT_EQ(engine_.submitted.size(), 2u);
  EXPECT_EQ(engine_.submitted[0].size(), 20u);
  EXPECT_EQ(engine_.submitted[1].size(), 30u);

  engine_.submitted.clear();
  // A header claiming 100 bytes, padded to 43 bytes in all, so only 40 follow it.
  std::vector<uint8_t> lying = {0, 0, 100};
  lying.resize(43, 1);
  lying.insert(lying.begin(), {0, 0, 2, 5, 5});  // a good chunk of 2 first
  VoiceProcessMessage(holder_, lying.data(), static_cast<uint16_t>(lying.size()), 9);
  ASSERT_EQ(engine_.submitted.size(), 1u) << "a chunk claiming 100 bytes of 40 stops the payload";
  // With a length of 0 there is no header to read, so the count stays at the one chunk from
  // before.
  VoiceProcessMessage(holder_, lying.data(), 0, 9);
  EXPECT_EQ(engine_.submitted.size(), 1u);
}

TEST_F(VoiceChatTest, TalkersAndTheOrderOfDestruction) {
  VoiceRegisterLocalTalker(holder_, 0);
  VoiceRegisterLocalTalker(holder_, 2);
  VoiceRegisterLocalTalker(holder_, 2);  // again: processing restarts, no second registration
  // Drops the registration calls of the local talkers, so the next comparison sees the remote
  // registration alone.
  engine_.calls.clear();
  VoiceRegisterRemoteTalker(holder_, 77);
  // Priorities go to users 0 and 2, the registered local talkers, and not to 1 or 3.
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"RegisterRemote 77", "StartRemote 77", "Priority 77 0 0",
                                                      "Priority 77 2 0"}));
  engine_.calls.clear();
  DestroyVoiceChat(holder_);
  // Remote talkers go first, then local ones in user order, and the release comes last.
  EXPECT_EQ(engine_.calls, (std::vector<std::string>{"UnregisterRemote 77", "UnregisterLocal 0", "UnregisterLocal 2",
                                                      "Release"}));
  EXPECT_EQ(holder_.engine, nullptr);
  DestroyVoiceChat(holder_);  // no engine: nothing
  EXPECT_EQ(VoicePumpLocalData(holder_), 0u);
  uint8_t out[8];
  // Collecting needs no engine. It returns 0 here because nothing is pending.
  EXPECT_EQ(VoiceCollectOutgoing(holder_, out, 8), 0);
}

class VoicePermissionTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    // The memory manager has to be ready before the world and its session core are built.
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    // The world owns the rig, so this pointer is good only until TearDown resets the world.
    rig_ = &world_->Add("Ann", true);
  }
  void TearDown() override {
    // The world goes before the memory it was built on is torn down.
    world_.reset();
    MemoryTest::TearDown();
  }
  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

TEST_F(VoicePermissionTest, PrivilegesFriendsAndTheMuteList) {
  MatchSessionCore& c = *rig_->core;
  const uint64_t friend_xuid = 0x111, stranger = 0x222;
  // Only this player becomes a friend, so the stranger differs from it in nothing else that the
  // rule asks about.
  rig_->users->AddFriend(friend_xuid);
  struct Case {
    const char* what;
    uint32_t mask;
    // For users 0 and 1, "full" is the answer for privilege 252 and "friends" the answer for 251.
    uint32_t full0, friends0, full1, friends1;
    bool friend_ok, stranger_ok;
  };
  // The first row grants no privilege yet allows both players, because users outside the mask are
  // not asked. The last row shows that user 1 alone can shut out voice for a fully privileged user
  // 0.
  const Case cases[] = {
      {"nobody signed in: only the mute list", 0, 0, 0, 0, 0, true, true},
      {"one user with every privilege", 1, 1, 1, 1, 1, true, true},
      {"one user with friends-only", 1, 0, 1, 1, 1, true, false},
      {"one user with neither", 1, 0, 0, 1, 1, false, false},
      {"two users, one without either", 3, 1, 1, 0, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto& services = world_->services();
    services.signed_in_mask = k.mask;
    // Values for user 1 matter only when bit 1 of the mask is set, which is the case in the last
    // row.
    services.privileges = {{{0, 252}, k.full0}, {{0, 251}, k.friends0}, {{1, 252}, k.full1}, {{1, 251}, k.friends1}};
    EXPECT_EQ(MayTalkWithSender(c, friend_xuid), k.friend_ok ? 1u : 0u);
    EXPECT_EQ(MayTalkWithSender(c, stranger), k.stranger_ok ? 1u : 0u);
  }
  world_->services().signed_in_mask = 1;
  // The friends-only setting, under which the friend passed above, so the refusal below must come
  // from the mute.
  world_->services().privileges = {{{0, 252}, 0}, {{0, 251}, 1}};
  rig_->users->Mute(friend_xuid);
  EXPECT_EQ(MayTalkWithSender(c, friend_xuid), 0u) << "a muted friend";

  // Sending voice also waits for the lobby.
  PeerDescription peer;
  peer.xuid = stranger;
  // With nobody signed in, the unmuted stranger passes the permission rule, which leaves matchStep
  // and gameMode to decide the checks below.
  world_->services().signed_in_mask = 0;
  PeerList list;
  PeerNode* node = AppendPeerNode(list, peer);
  EXPECT_EQ(MayTalkWithPeers(c, nullptr), 0u);
  c.matchStep = 3;
  EXPECT_EQ(MayTalkWithPeers(c, node), 0u);
  c.matchStep = 4;
  c.sessionSettings.gameMode = 0;
  EXPECT_EQ(MayTalkWithPeers(c, node), 0u);
  c.sessionSettings.gameMode = 1;
  EXPECT_EQ(MayTalkWithPeers(c, node), 1u);
  c.matchStep = 5;
  // Back to the gameMode that was refused at step 4, to show that it no longer matters from step
  // 5.
  c.sessionSettings.gameMode = 0;
  EXPECT_EQ(MayTalkWithPeers(c, node), 1u);
}

}  // namespace
}  // namespace title::net
