/*
 * Checks the LAN beacon from both ends: a host that answers probes and a searcher that collects
 * replies. The first group of tests drives one beacon over scripted sockets, with a fake clock and
 * fixed random bytes, so that datagrams, failures and times are chosen by the test. A test puts
 * bytes in the inbox, pumps the beacon, then reads the sent list or the results. The second group
 * runs a host and a searcher against each other on a simulated network with settable loss and
 * delay. A beacon must be initialised with its sockets before it is started, and stopped before it
 * can be started again.
 */
#include "title/net/lan/lan_beacon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "rex/kernel/kernel.h"
#include "testing/kernel/kernel_fake.h"
#include "testing/net/fake_network.h"
#include "testing/net_title/scripted_sockets.h"
#include "testing/net_title/wire_builder.h"

namespace title::net {
namespace {

using test::net_title::HexDump;
using test::net_title::ScriptedSockets;
using test::net_title::Wire;

// The fixture hands these out as random bytes, so a search started there holds them as its nonce
// and accepts a Reply built with them.
constexpr uint8_t kNonce[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
// Factor from milliseconds to ticks of the fake clock: SetMs(10'000) sets it to 500'000'000.
constexpr uint64_t kTicksPerMs = 50'000;

// Builds 16 bytes: magic (4), word (4) and nonce (8). A reply opens with the same header but word
// 0, so a non-zero word is what makes this a probe.
std::vector<uint8_t> Probe(const uint8_t* nonce, uint32_t word = 1) {
  Wire w;
  w.Be32(kBeaconMagic).Be32(word).Bytes(nonce, 8);
  return w.bytes();
}

// A reply for session `id` with `players` players, written from the datagram's table.
std::vector<uint8_t> Reply(const uint8_t* nonce, uint8_t id, uint32_t players, const std::u16string& name = u"Ann") {
  // The parts add up to 168 bytes: header 16, name 32, session information 60 (8 + 36 + 16) and 60
  // for the rest. They are written field by field, not with the production packer, so an error
  // made alike in packing and unpacking still shows.
  Wire w;
  w.Be32(kBeaconMagic).Be32(0).Bytes(nonce, 8);
  // A short name is padded with zeros to 16 units; one of 16 units fills the field and leaves no
  // terminator.
  for (uint32_t i = 0; i < 16; ++i) w.Be16(i < name.size() ? name[i] : 0);
  w.Fill(id, 8).Ramp(0x40, 36).Fill(0x77, 16);  // session id, host address, key
  // The leading 2 is read back as publicSlots, the player count as filledSlots and the lone 1 near
  // the end as latencySettled.
  w.Be32(2).Be32(0).Be32(players).Be32(0).Fill(0, 16).Be32(2).Ramp(1, 8).Fill(0, 8).U8(1).Fill(0, 7);
  return w.bytes();
}

// Lays out the same 60 bytes as Reply does: the id in 0-7, a ramp from 0x40 to 0x63 in 8-43 and
// the key in 44-59. What a host sends for Info(9) can thus be compared with bytes written by hand.
LiveSessionInfo Info(uint8_t id) {
  uint8_t bytes[60];
  std::memset(bytes, id, 8);
  for (int i = 0; i < 36; ++i) bytes[8 + i] = static_cast<uint8_t>(0x40 + i);
  std::memset(bytes + 44, 0x77, 16);
  return UnpackSessionInfo(bytes);
}

// Match settings: 2 slots, 1 extra slot, options 1..8 in bytes 4..11.
std::vector<uint8_t> Settings(uint8_t slots = 2, uint8_t extra = 1) {
  // The two counts are added when a host starts: the defaults 2 and 1 are advertised as 3 public
  // slots.
  std::vector<uint8_t> s(34, 0);
  s[1] = slots;
  s[2] = extra;
  for (int i = 0; i < 8; ++i) s[4 + i] = static_cast<uint8_t>(1 + i);
  return s;
}

class LanBeaconTest : public ::testing::Test {
 protected:
  // The random bytes must be set before a search starts, since the start draws the nonce from
  // them.
  void SetUp() override {
    kernel_->random_bytes = std::vector<uint8_t>(kNonce, kNonce + 8);
    SetMs(10'000);
    InitLanBeacon(beacon_, sockets_);
  }
  void SetMs(uint64_t ms) { clock_.Set(ms * kTicksPerMs); }
  void AdvanceMs(uint64_t ms) { clock_.Advance(ms * kTicksPerMs); }
  // Tells the beacon's datagrams apart by length alone: 16 bytes is a probe, 168 a reply.
  size_t SentOfSize(size_t n) const {
    size_t c = 0;
    for (const auto& s : sockets_.sent) c += s.bytes.size() == n;
    return c;
  }
  // The settings die when this returns, while the tests pump afterwards, so they rely on
  // StartBeaconHost having taken what it needs from them during the call.
  int32_t Host(uint32_t players, uint8_t slots = 2, uint8_t extra = 1) {
    auto s = Settings(slots, extra);
    return StartBeaconHost(beacon_, Info(9), players, u"Host", s.data());
  }

  // Members are destroyed in reverse order, so the clock, the kernel fake and the sockets outlive
  // the beacon that uses them.
  rex::FakeClockSource clock_;
  rex::kernel::ScopedKernelFake kernel_;
  ScriptedSockets sockets_;
  LanBeacon beacon_;
};

TEST_F(LanBeaconTest, AHostAnswersAProbeWithItsAdvertisementByBroadcast) {
  ASSERT_EQ(Host(1), 0);
  EXPECT_EQ(beacon_.state, LanBeaconState::kHosting);
  ASSERT_EQ(sockets_.bound.size(), 1u);
  EXPECT_EQ(sockets_.bound[0].port, 1002);
  EXPECT_EQ(sockets_.bound[0].address, 0u);

  sockets_.Deliver(Probe(kNonce));
  EXPECT_EQ(PumpLanBeacon(beacon_), 0);
  ASSERT_EQ(sockets_.sent.size(), 1u);
  Wire expected;
  expected.Be32(kBeaconMagic).Be32(0).Bytes(kNonce, 8);
  for (char16_t c : std::u16string(u"Host")) expected.Be16(c);
  // "Host" takes 8 of the name's 32 bytes; these zeros fill the other 24.
  expected.Fill(0, 24);
  expected.Fill(9, 8).Ramp(0x40, 36).Fill(0x77, 16);
  expected.Be32(3).Be32(0).Be32(1).Be32(0).Fill(0, 16).Be32(2).Ramp(1, 8).Fill(0, 8).U8(1).Fill(0, 7);
  EXPECT_EQ(sockets_.sent[0].bytes, expected.bytes()) << HexDump(sockets_.sent[0].bytes);
  // The reply goes to the broadcast address and not to the prober, so any searcher may receive it;
  // the echoed nonce is how the right one knows it.
  EXPECT_EQ(sockets_.sent[0].to.address, 0xFFFFFFFFu);
  EXPECT_EQ(sockets_.sent[0].to.port, 1002);
}

TEST_F(LanBeaconTest, ProbesAreAnsweredOnlyByAHostWithRoom) {
  struct Case {
    const char* what;
    bool host;
    uint32_t players;
    uint32_t probe_word;
    size_t replies;
  };
  // Room means fewer players than both slot counts together: with 2 + 1 slots, 2 players still get
  // an answer and 3 do not.
  const Case cases[] = {
      {"host with room", true, 2, 1, 1},
      {"probe word 2 counts as a probe", true, 1, 2, 1},
      {"full host (3 of 2 + 1)", true, 3, 1, 0},
      {"searching console", false, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sockets_.sent.clear();
    // A beacon that is already running refuses a start, so the one from the previous case has to
    // be stopped first.
    StopLanBeacon(beacon_);
    ASSERT_EQ(c.host ? Host(c.players) : StartBeaconSearch(beacon_), 0);
    // Starting a search sends a probe at once; it is cleared so that the list holds what the pump
    // sends.
    sockets_.sent.clear();
    sockets_.Deliver(Probe(kNonce, c.probe_word));
    EXPECT_EQ(PumpLanBeacon(beacon_), 0);
    EXPECT_EQ(SentOfSize(168), c.replies);
  }
  // A full host answers again once a player leaves.
  StopLanBeacon(beacon_);
  ASSERT_EQ(Host(3), 0);
  EXPECT_EQ(SetLanBeaconPlayerCount(beacon_, 2), 0);
  sockets_.Deliver(Probe(kNonce));
  PumpLanBeacon(beacon_);
  EXPECT_EQ(SentOfSize(168), 1u);
  // An idle beacon reads nothing, even with datagrams waiting.
  StopLanBeacon(beacon_);
  sockets_.Deliver(Probe(kNonce));
  EXPECT_EQ(PumpLanBeacon(beacon_), 0);
  // A count of 1 also shows that the earlier pumps had taken their datagrams from the inbox.
  EXPECT_EQ(sockets_.inbox.size(), 1u);
  EXPECT_EQ(SetLanBeaconPlayerCount(beacon_, 1), kEFail);
}

TEST_F(LanBeaconTest, ReprobeAndExpiryBoundariesHoldAcrossTheTickWrap) {
  // The tick count has 32 bits. The second start wraps 501 ms in, between the first probe and the
  // re-probe; the third wraps 3001 ms in, between the reply and its expiry. Comparing absolute
  // times instead of unsigned differences would fail in these two runs.
  for (uint64_t start : {uint64_t{20'000}, uint64_t{0xFFFFFFFFu} - 500, uint64_t{0xFFFFFFFFu} - 3'000}) {
    SCOPED_TRACE(start);
    StopLanBeacon(beacon_);
    sockets_.sent.clear();
    SetMs(start);
    ASSERT_EQ(StartBeaconSearch(beacon_), 0);
    EXPECT_EQ(SentOfSize(16), 1u);
    // The limit is exclusive: a re-probe needs more than 1000 ms since the last one.
    SetMs(start + 1000);
    PumpLanBeacon(beacon_);
    EXPECT_EQ(SentOfSize(16), 1u) << "exactly 1000 ms after the probe";
    SetMs(start + 1001);
    PumpLanBeacon(beacon_);
    EXPECT_EQ(SentOfSize(16), 2u) << "1001 ms after the probe";

    SetMs(start + 1500);
    sockets_.Deliver(Reply(kNonce, 1, 1));
    PumpLanBeacon(beacon_);
    ASSERT_EQ(beacon_.results.size(), 1u);
    // The cast keeps the low 32 bits: for the second start, 0xFFFFFFFF - 500 + 1500 becomes 999.
    EXPECT_EQ(beacon_.results[0].receivedAt, static_cast<uint32_t>(start + 1500));
    // The reply came at 1500, so its age here is exactly 5000 ms, which still counts as fresh; one
    // millisecond more removes it.
    SetMs(start + 6500);
    PumpLanBeacon(beacon_);
    EXPECT_EQ(beacon_.results.size(), 1u) << "heard exactly 5000 ms ago";
    SetMs(start + 6501);
    PumpLanBeacon(beacon_);
    EXPECT_TRUE(beacon_.results.empty()) << "heard 5001 ms ago";
  }
}

TEST_F(LanBeaconTest, RepliesCountOnlyForTheOwnNonceAndRefreshAKnownSession) {
  ASSERT_EQ(StartBeaconSearch(beacon_), 0);
  EXPECT_EQ(std::memcmp(beacon_.nonce, kNonce, 8), 0);
  const uint8_t foreign[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  sockets_.Deliver(Reply(foreign, 1, 1));
  PumpLanBeacon(beacon_);
  EXPECT_TRUE(beacon_.results.empty());

  sockets_.Deliver(Reply(kNonce, 1, 1, u"Ann"));
  PumpLanBeacon(beacon_);
  ASSERT_EQ(beacon_.results.size(), 1u);
  EXPECT_EQ(std::u16string(beacon_.results[0].hostName), u"Ann");
  EXPECT_EQ(beacon_.results[0].publicSlots, 2u);
  EXPECT_EQ(beacon_.results[0].latencySettled, 1);

  // Moves the clock so that the refreshed receivedAt differs from the first one, yet stays below
  // the re-probe interval.
  AdvanceMs(300);
  sockets_.Deliver(Reply(kNonce, 1, 2, u"Bob"));  // the same session: time and players only
  PumpLanBeacon(beacon_);
  ASSERT_EQ(beacon_.results.size(), 1u);
  EXPECT_EQ(beacon_.results[0].filledSlots, 2u);
  EXPECT_EQ(beacon_.results[0].receivedAt, rex::kernel::KeQueryTickCountMs());
  // The refresh took the player count from the second reply but left the name, so sessions are
  // matched by id and not by name.
  EXPECT_EQ(std::u16string(beacon_.results[0].hostName), u"Ann");

  sockets_.Deliver(Reply(kNonce, 2, 1, u"Cy"));
  PumpLanBeacon(beacon_);
  ASSERT_EQ(beacon_.results.size(), 2u);
  EXPECT_EQ(std::u16string(beacon_.results[1].hostName), u"Cy");
}

TEST_F(LanBeaconTest, AnAnswerBehindTheOwnProbeIsReadInTheSameFrame) {
  ASSERT_EQ(StartBeaconSearch(beacon_), 0);
  sockets_.Deliver(Probe(kNonce));  // the own probe, broadcast back
  sockets_.Deliver(Reply(kNonce, 1, 1));
  // A searcher's broadcast probe can come back to itself. If that echo used up the frame's
  // receive, the reply behind it would wait a frame, so one pump must get through both.
  PumpLanBeacon(beacon_);
  EXPECT_EQ(beacon_.results.size(), 1u);
  // Another console's probe still takes the frame's receive.
  const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  sockets_.Deliver(Probe(other));
  sockets_.Deliver(Reply(kNonce, 2, 1));
  // This pump spends its receive on the foreign probe, which leaves the reply queued for the next
  // pump.
  PumpLanBeacon(beacon_);
  EXPECT_EQ(beacon_.results.size(), 1u);
  PumpLanBeacon(beacon_);
  EXPECT_EQ(beacon_.results.size(), 2u);
}

TEST_F(LanBeaconTest, MalformedDatagramsAreDropped) {
  ASSERT_EQ(StartBeaconSearch(beacon_), 0);
  auto wrong_magic = Reply(kNonce, 1, 1);
  wrong_magic[0] ^= 0xFF;
  auto short_reply = Reply(kNonce, 1, 1);
  // One byte short, 167 in place of 168: the length has to be complete even when the header is
  // right.
  short_reply.pop_back();
  std::vector<uint8_t> big(500, 0);
  auto prefix = Reply(kNonce, 1, 1);
  // The first 168 bytes are a valid reply with the right nonce, so the excess length is the one
  // reason left to drop it.
  std::copy(prefix.begin(), prefix.end(), big.begin());
  // The lengths run from 3 and 7 bytes, too short for the 16-byte header, through 168 with a bad
  // magic and 167, to 500.
  const std::vector<uint8_t> dropped[] = {{0x01, 0x33, 0x05}, std::vector<uint8_t>(prefix.begin(), prefix.begin() + 7),
                                          wrong_magic, short_reply, big};
  for (const auto& d : dropped) {
    SCOPED_TRACE(d.size());
    sockets_.Deliver(d);
    EXPECT_EQ(PumpLanBeacon(beacon_), 0);
    EXPECT_TRUE(beacon_.results.empty());
  }
  // A name that fills all 32 bytes is kept with a zero in its last unit.
  sockets_.Deliver(Reply(kNonce, 3, 1, std::u16string(16, u'A')));
  PumpLanBeacon(beacon_);
  ASSERT_EQ(beacon_.results.size(), 1u);
  // Sixteen units arrive and fifteen survive: index 14 is the last letter and index 15 is
  // overwritten with the terminator.
  EXPECT_EQ(beacon_.results[0].hostName[14], u'A');
  EXPECT_EQ(beacon_.results[0].hostName[15], 0);

  // A host ignores a probe shorter than 16 bytes.
  StopLanBeacon(beacon_);
  ASSERT_EQ(Host(1), 0);
  auto short_probe = Probe(kNonce);
  short_probe.pop_back();
  sockets_.Deliver(short_probe);
  PumpLanBeacon(beacon_);
  EXPECT_EQ(SentOfSize(168), 0u);
}

TEST_F(LanBeaconTest, AtMost32SessionsAreKept) {
  ASSERT_EQ(StartBeaconSearch(beacon_), 0);
  // Ids run from 1 to 40, and the clock stands still, so no result can expire and make room.
  for (int i = 0; i < 40; ++i) {
    sockets_.Deliver(Reply(kNonce, static_cast<uint8_t>(i + 1), 1));
    PumpLanBeacon(beacon_);
  }
  ASSERT_EQ(beacon_.results.size(), 32u);
  // Index 31 holds id 32: sessions 33 to 40 were turned away and did not push out older ones.
  EXPECT_EQ(beacon_.results[31].sessionInfo.sessionId.bytes[0], 32);
  // A known session is still refreshed.
  sockets_.Deliver(Reply(kNonce, 5, 2));
  PumpLanBeacon(beacon_);
  // Id 5 sits at index 4. A full list must still be searched for a match before the limit turns a
  // reply away.
  EXPECT_EQ(beacon_.results[4].filledSlots, 2u);
}

TEST_F(LanBeaconTest, FailuresCloseWhatTheyOpenedAndKeepTheState) {
  struct StartCase {
    const char* what;
    // A pointer to member lets one loop set a different failure field of the scripted sockets in
    // each case.
    int32_t ScriptedSockets::*fail;
    int32_t code;
  };
  const StartCase starts[] = {
      {"socket", &ScriptedSockets::fail_socket, 10024},
      {"bind", &ScriptedSockets::fail_bind, 10048},
      {"broadcast option", &ScriptedSockets::fail_setsockopt, 10042},
      {"non-blocking mode", &ScriptedSockets::fail_ioctl, 10022},
      {"first probe", &ScriptedSockets::fail_send, 10051},
  };
  for (const auto& c : starts) {
    SCOPED_TRACE(c.what);
    // Fresh sockets and a fresh beacon per case keep one scripted failure from reaching the next.
    ScriptedSockets sockets;
    sockets.*c.fail = c.code;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    EXPECT_EQ(StartBeaconSearch(beacon), SocketErrorStatus(c.code));
    EXPECT_EQ(beacon.state, LanBeaconState::kIdle);
    EXPECT_EQ(beacon.socket, platform::net::kInvalidSocket);
    EXPECT_TRUE(sockets.open.empty()) << "the socket must be closed again";
  }

  // A receive error is no status: one stray datagram cannot end a session.
  ASSERT_EQ(StartBeaconSearch(beacon_), 0);
  sockets_.receive_error = 10054;
  EXPECT_EQ(PumpLanBeacon(beacon_), 0);
  EXPECT_EQ(beacon_.state, LanBeaconState::kSearching);
  // A failed re-probe is.
  sockets_.receive_error = platform::net::kWsaEWouldBlock;
  sockets_.fail_send = 10065;
  // 1001 ms is just past the re-probe interval, so the next pump has to send and meets the
  // scripted failure.
  AdvanceMs(1001);
  EXPECT_EQ(PumpLanBeacon(beacon_), SocketErrorStatus(10065));
  EXPECT_EQ(beacon_.state, LanBeaconState::kSearching);
  sockets_.fail_send = 0;
  EXPECT_EQ(StartBeaconSearch(beacon_), kEFail);
  // The temporary settings vector lives until the end of the full expression, so its pointer is
  // valid for the whole call.
  EXPECT_EQ(StartBeaconHost(beacon_, Info(1), 1, u"X", Settings().data()), kEFail);

  // A short reply send is reported.
  StopLanBeacon(beacon_);
  ASSERT_EQ(Host(1), 0);
  // The send now reports 100 of the 168 bytes, which must count as a failure although no socket
  // error is set.
  sockets_.short_send = 100;
  sockets_.fail_send = 0;
  sockets_.Deliver(Probe(kNonce));
  EXPECT_LT(PumpLanBeacon(beacon_), 0);
  sockets_.short_send = -1;

  // A second host call leaves the advertisement it sends alone.
  const SessionAdvert before = beacon_.advertisement;
  EXPECT_EQ(StartBeaconHost(beacon_, Info(7), 2, u"Other", Settings(4, 0).data()), kEFail);
  EXPECT_EQ(std::memcmp(&beacon_.advertisement.sessionInfo, &before.sessionInfo, sizeof before.sessionInfo), 0);
  EXPECT_EQ(std::u16string(beacon_.advertisement.hostName), u"Host");
  // Settings(4, 0) would have given 4 here; 3 is the first host's 2 + 1.
  EXPECT_EQ(beacon_.advertisement.publicSlots, 3u);

  // Stops: a failed close gives -1 and forgets the socket; no socket gives 0.
  sockets_.fail_close = 10038;
  // Unlike a failed start, a failed close gives plain -1 and not a status made from the socket
  // error.
  EXPECT_EQ(StopLanBeacon(beacon_), -1);
  EXPECT_EQ(beacon_.socket, platform::net::kInvalidSocket);
  EXPECT_EQ(beacon_.state, LanBeaconState::kIdle);
  // The close is still scripted to fail, so 0 shows that no second close was tried on the
  // forgotten socket.
  EXPECT_EQ(StopLanBeacon(beacon_), 0);
}

// Statuses the beacon gives of its own: a failed call whose socket error reads 0 is E_FAIL, not
// success; the error of a failed set-up is read before the close can replace it; a random
// source that fails in any way is E_FAIL, before any socket is opened.
TEST_F(LanBeaconTest, FailuresWithoutAnErrorCodeAndTheErrorBeforeTheClose) {
  {
    SCOPED_TRACE("a short first probe with no socket error");
    ScriptedSockets sockets;
    sockets.short_send = 4;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    EXPECT_EQ(StartBeaconSearch(beacon), kEFail);
    EXPECT_EQ(beacon.state, LanBeaconState::kIdle);
  }
  {
    SCOPED_TRACE("a short reply with no socket error");
    ScriptedSockets sockets;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    ASSERT_EQ(StartBeaconHost(beacon, Info(9), 1, u"Host", Settings().data()), 0);
    // Set after the start, so that the shortened send is the reply.
    sockets.short_send = 100;
    sockets.Deliver(Probe(kNonce));
    EXPECT_EQ(PumpLanBeacon(beacon), kEFail);
  }
  {
    SCOPED_TRACE("a bind failure, then a close failure of its own");
    ScriptedSockets sockets;
    sockets.fail_bind = 10048;
    sockets.fail_close = 10038;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    // Had the error been read after the close, this would be the status for 10038.
    EXPECT_EQ(StartBeaconSearch(beacon), SocketErrorStatus(10048));
    EXPECT_EQ(beacon.socket, platform::net::kInvalidSocket);
  }
  {
    SCOPED_TRACE("the random source fails");
    ScriptedSockets sockets;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    kernel_->fail_random = true;
    EXPECT_EQ(StartBeaconSearch(beacon), kEFail);
    // The kernel fake belongs to the fixture, so the failure is switched off again before the
    // remaining checks.
    kernel_->fail_random = false;
    EXPECT_EQ(sockets.sockets_made, 0);
    EXPECT_EQ(beacon.state, LanBeaconState::kIdle);
  }
}

TEST_F(LanBeaconTest, AHostNameLongerThan15UnitsIsAdvertisedEmpty) {
  auto s = Settings();
  const std::u16string sixteen(16, u'N');
  ASSERT_EQ(StartBeaconHost(beacon_, Info(1), 1, sixteen.c_str(), s.data()), 0);
  // The field has 16 units including the terminator, so 15 letters are the most that fit. A longer
  // name is dropped whole rather than cut, and the start still succeeds.
  EXPECT_EQ(beacon_.advertisement.hostName[0], 0);
  StopLanBeacon(beacon_);
  const std::u16string fifteen(15, u'N');
  ASSERT_EQ(StartBeaconHost(beacon_, Info(1), 1, fifteen.c_str(), s.data()), 0);
  EXPECT_EQ(std::u16string(beacon_.advertisement.hostName), fifteen);
}

// Two instances on the fake network, pumped once per 16 ms frame.
class LanBeaconNetworkTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHostIp = 0xC0000201;
  static constexpr uint32_t kSearchIp = 0xC0000202;
  static platform::net::NetConfig Config(uint32_t ip, uint16_t base) {
    platform::net::NetConfig c;
    c.bind_addr = ip;
    c.port_base = base;
    c.beacon_port = 3002;
    c.beacon_addr = 0xC00002FF;
    return c;
  }
  void SetUp() override {
    host_stack_ = std::make_unique<platform::net::NetStack>(net_.AddHost(kHostIp), Config(kHostIp, 2000));
    search_stack_ = std::make_unique<platform::net::NetStack>(net_.AddHost(kSearchIp), Config(kSearchIp, 2100));
    InitLanBeacon(host_, *host_stack_);
    InitLanBeacon(search_, *search_stack_);
    settings_ = Settings();
  }
  void TearDown() override {
    // The traffic log is printed for a failed test alone, to keep passing runs quiet.
    if (HasFailure()) std::cout << net_.TrafficLog();
  }
  // Frames until the searcher holds a result (at most `frames`).
  void SearchUntilFound(int frames) {
    // Each frame moves the clock, then pumps both stacks, then the host before the searcher. The
    // loop ends early once a result is there, so callers must check the results themselves.
    for (int f = 0; f < frames && search_.results.empty(); ++f) {
      clock_.Advance(16 * kTicksPerMs);
      host_stack_->Pump();
      search_stack_->Pump();
      EXPECT_EQ(PumpLanBeacon(host_), 0);
      EXPECT_EQ(PumpLanBeacon(search_), 0);
    }
  }
  rex::FakeClockSource clock_{1'000 * kTicksPerMs};
  test::net::FakeNetwork net_{7};
  // Declared after the network and before the beacons, so the stacks are destroyed between the
  // two.
  std::unique_ptr<platform::net::NetStack> host_stack_, search_stack_;
  LanBeacon host_, search_;
  std::vector<uint8_t> settings_;
};

TEST_F(LanBeaconNetworkTest, TheHostIsFoundByTheFirstProbe) {
  ASSERT_EQ(StartBeaconHost(host_, Info(4), 1, u"Host", settings_.data()), 0);
  ASSERT_EQ(StartBeaconSearch(search_), 0);
  // 30 frames are 480 ms, less than the re-probe interval, so a host missed by the first probe
  // would not be found here.
  SearchUntilFound(30);
  ASSERT_EQ(search_.results.size(), 1u);
  EXPECT_EQ(std::u16string(search_.results[0].hostName), u"Host");
  // The clock starts at 1000 ms and the search starts before it moves, so an unchanged 1000 means
  // one probe.
  EXPECT_EQ(search_.lastProbeTime, 1'000u) << "no second probe was needed";
}

TEST_F(LanBeaconNetworkTest, WithLossAndDelayTheHostIsFoundWithinThreeProbes) {
  test::net::LinkRules rules;
  rules.loss = 0.05;
  rules.delay_ms = 50;
  net_.SetLinkBoth(kHostIp, kSearchIp, rules);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    StopLanBeacon(host_);
    StopLanBeacon(search_);
    ASSERT_EQ(StartBeaconHost(host_, Info(4), 1, u"Host", settings_.data()), 0);
    ASSERT_EQ(StartBeaconSearch(search_), 0);
    const uint32_t started = rex::kernel::KeQueryTickCountMs();
    // 250 frames are 4000 ms, enough for a fourth probe, so a late find shows up in the check
    // below rather than as an empty list.
    SearchUntilFound(250);
    ASSERT_EQ(search_.results.size(), 1u);
    // Re-probes fall on the first 16 ms frame past 1000 ms, so they go out at 1008, 2016 and 3024
    // ms after the start. The limit of 2100 lets the third probe through and rejects the fourth.
    EXPECT_LE(search_.lastProbeTime - started, 2'100u) << "found within three probes";
  }
}

TEST_F(LanBeaconNetworkTest, ADatagramTooLargeForTheReceiveBufferIsDropped) {
  ASSERT_EQ(StartBeaconSearch(search_), 0);
  // This fixture sets no random bytes of its own, so the nonce is taken from the searcher. With it
  // the reply would be accepted were it not for its length.
  auto big = Reply(search_.nonce, 1, 1);
  big.resize(500);
  uint32_t s = host_stack_->NetDll_socket(1, 2, 2, 17);
  uint8_t one = 1;
  // Sockets refuse to send to a broadcast address until this option is set.
  host_stack_->NetDll_setsockopt(1, s, platform::net::kSolSocket, platform::net::kSoBroadcast, &one, 1);
  platform::net::XSockAddrIn to;
  to.family = 2;
  // The port and broadcast address are those the beacon itself uses, not the ones in Config.
  to.port = 1002;
  to.address = platform::net::kInAddrBroadcast;
  // The full count is asserted so that an empty result list cannot come from a failed send.
  ASSERT_EQ(host_stack_->NetDll_sendto(1, s, big.data(), 500, 0, &to, sizeof to), 500);
  for (int i = 0; i < 5; ++i) {
    clock_.Advance(16 * kTicksPerMs);
    EXPECT_EQ(PumpLanBeacon(search_), 0);
  }
  EXPECT_TRUE(search_.results.empty());
  host_stack_->NetDll_closesocket(1, s);
}

}  // namespace
}  // namespace title::net
