#include "platform/net/peer_link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/datagram_keys.h"
#include "testing/net/fake_network.h"
#include "testing/net/net_test_util.h"

namespace platform::net {
namespace {

constexpr uint32_t kHostIp = 0xC0000201;    // fake network only
constexpr uint32_t kClientIp = 0xC0000202;
constexpr uint32_t kTimeoutMs = 400;

struct Got {
  uint32_t kind = 0, sub_kind = 0, connection = 0, context = 0, status = 0;
  int32_t result = 0;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

enum class Wire { kFake, kLoopback };

// A host and a client instance over the fake network or over real loopback sockets.
class PeerLinkTest : public ::testing::TestWithParam<Wire> {
 protected:
  void SetUp() override {
    NetConfig hc, cc;
    hc.link_timeout_ms = cc.link_timeout_ms = kTimeoutMs;
    if (GetParam() == Wire::kFake) {
      clock_.emplace(uint64_t{5'000'000} * 50'000);
      fake_ = std::make_unique<test::net::FakeNetwork>(3);
      hc.bind_addr = kHostIp;
      cc.bind_addr = kClientIp;
      hc.port_base = 3000;
      cc.port_base = 3100;
      host_backend_ = &fake_->AddHost(kHostIp);
      client_backend_ = &fake_->AddHost(kClientIp);
    } else {
      uint16_t base = test::net::FindFreePortBlock(6);
      ASSERT_NE(base, 0);
      hc.bind_addr = cc.bind_addr = 0x7F000001;
      hc.port_base = base;
      cc.port_base = static_cast<uint16_t>(base + 3);
      host_backend_ = &linux_;
      client_backend_ = &linux_;
    }
    host_net_ = std::make_unique<NetStack>(*host_backend_, hc);
    client_net_ = std::make_unique<NetStack>(*client_backend_, cc);
    host_ = std::make_unique<PeerLinks>(*host_net_);
    client_ = std::make_unique<PeerLinks>(*client_net_);
    PeerEndpointParams params{0, kGuestLinkPort};
    ASSERT_EQ(host_->CreatePeerEndpoint(&params, 0, &host_ep_), 0);
    ASSERT_EQ(client_->CreatePeerEndpoint(&params, 0, &client_ep_), 0);
    ASSERT_EQ(host_->SetPeerEndpointAccepting(host_ep_, 1), 0);
    XnKid kid = Kid();
    ASSERT_EQ(client_net_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &host_net_->OwnXnAddr(), &kid, &host_token_), 0);
  }
  static XnKid Kid() {
    XnKid kid;
    kid.bytes[0] = 0x42;
    return kid;
  }
  // A network address of the client's machine other than its stack's (the n-th).
  XnAddr ClientAddress(int n) const {
    XnAddrFields f = ReadXnAddr(client_net_->OwnXnAddr());
    f.nonce[0] ^= static_cast<uint8_t>(0x80 | n);
    return MakeXnAddr(f);
  }
  void TearDown() override {
    if (HasFailure() && fake_) std::cout << fake_->TrafficLog();
  }

  void Step() {
    if (clock_) {
      clock_->Advance(50'000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Drains one endpoint's queue, copying each event and releasing it.
  static void Drain(PeerLinks& links, uint32_t ep, std::vector<Got>* out) {
    PeerEvent* e = nullptr;
    int32_t r;
    while ((r = links.PumpPeerObject(ep, 0, &e)) == 0) {
      Got g{e->kind, e->sub_kind, e->connection, e->context, e->status, e->result,
            std::vector<uint8_t>(e->payload, e->payload + e->payload_size)};
      out->push_back(std::move(g));
      EXPECT_EQ(links.ReleasePeerEvent(e), 0);
    }
    EXPECT_EQ(r, 1);
  }
  // Pumps both ends until `done` holds, at most `steps` steps of 1 ms.
  bool PumpUntil(const std::function<bool()>& done, int steps = 3000) {
    for (int i = 0; i < steps; ++i) {
      Drain(*host_, host_ep_, &host_events_);
      Drain(*client_, client_ep_, &client_events_);
      if (done()) return true;
      Step();
    }
    return false;
  }
  static const Got* Find(const std::vector<Got>& events, uint32_t kind, uint32_t sub_kind = 0) {
    for (const auto& g : events) {
      if (g.kind == kind && (sub_kind == 0 || g.sub_kind == sub_kind)) return &g;
    }
    return nullptr;
  }
  // Client opens with the payload; returns the client's connection (the buffer is freed at once).
  uint32_t Open(const std::string& text, uint32_t context) {
    auto buffer = std::make_unique<std::vector<uint8_t>>(Bytes(text));
    PeerAddress address{host_token_, kGuestLinkPort};
    ChannelLayout layout;
    uint32_t connection = 0;
    EXPECT_EQ(client_->OpenPeerConnection(client_ep_, &address, buffer->data(), static_cast<uint32_t>(buffer->size()),
                                          &layout, context, context, &connection),
              0);
    buffer.reset();
    return connection;
  }
  // Host answers the next request (from an event it keeps) by accepting it.
  uint32_t AcceptNext(const std::string& reply, uint32_t context) {
    PeerEvent* e = nullptr;
    for (int i = 0; i < 3000 && e == nullptr; ++i) {
      if (host_->PumpPeerObject(host_ep_, 0, &e) != 0) {
        e = nullptr;
        Drain(*client_, client_ep_, &client_events_);
        Step();
      }
    }
    if (e == nullptr || e->kind != kPeerEventRequest) return 0;
    host_events_.push_back(Got{e->kind, 0, e->connection, 0, 0, 0, std::vector<uint8_t>(e->payload, e->payload + e->payload_size)});
    auto buffer = std::make_unique<std::vector<uint8_t>>(Bytes(reply));
    ChannelLayout layout;
    uint32_t connection = 0;
    EXPECT_EQ(host_->AcceptPeerRequest(e, buffer->data(), static_cast<uint32_t>(buffer->size()), &layout, context,
                                       context, &connection),
              0);
    buffer.reset();
    host_->ReleasePeerEvent(e);
    return connection;
  }
  int32_t SendText(PeerLinks& links, uint32_t connection, uint32_t target, const std::string& text) {
    auto buffer = std::make_unique<std::vector<uint8_t>>(Bytes(text));
    PeerBuffer b{buffer->data(), static_cast<uint32_t>(buffer->size())};
    return links.SendPeerData(connection, target, &b, 1, 0, 0, 1);
  }

  std::optional<rex::FakeClockSource> clock_;
  std::unique_ptr<test::net::FakeNetwork> fake_;
  LinuxNetBackend linux_;
  NetBackend* host_backend_ = nullptr;
  NetBackend* client_backend_ = nullptr;
  std::unique_ptr<NetStack> host_net_, client_net_;
  std::unique_ptr<PeerLinks> host_, client_;
  uint32_t host_ep_ = 0, client_ep_ = 0, host_token_ = 0;
  std::vector<Got> host_events_, client_events_;
};

TEST_P(PeerLinkTest, RequestAcceptAndOrderedDataOnBothChannels) {
  uint32_t c = Open("join me", 7);
  uint32_t state = 99;
  EXPECT_EQ(client_->GetPeerConnectionState(c, &state), 0);
  EXPECT_EQ(state, kPeerStatePending);
  uint32_t h = AcceptNext("roster", 9);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(host_events_.at(0).payload, Bytes("join me"));
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection) != nullptr; }));
  const Got* connected = Find(client_events_, kPeerEventConnection);
  EXPECT_EQ(connected->sub_kind, kPeerConnected);
  EXPECT_EQ(connected->payload, Bytes("roster"));
  EXPECT_EQ(connected->context, 7u);
  EXPECT_EQ(connected->connection, c);

  for (int i = 0; i < 60; ++i) {
    uint32_t target = i % 3 == 0 ? kPeerTargetBlocks : kPeerTargetControl;
    ASSERT_EQ(SendText(*client_, c, target, "c" + std::to_string(i)), 0);
    ASSERT_EQ(SendText(*host_, h, target, "h" + std::to_string(i)), 0);
  }
  auto messages = [](const std::vector<Got>& v) {
    std::vector<std::string> m;
    for (const auto& g : v) {
      if (g.kind == kPeerEventMessage) m.emplace_back(g.payload.begin(), g.payload.end());
    }
    return m;
  };
  ASSERT_TRUE(PumpUntil([&] { return messages(host_events_).size() == 60 && messages(client_events_).size() == 60; }));
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(messages(host_events_)[i], "c" + std::to_string(i));
    EXPECT_EQ(messages(client_events_)[i], "h" + std::to_string(i));
  }
  EXPECT_EQ(Find(host_events_, kPeerEventMessage)->context, 9u);
  EXPECT_EQ(Find(client_events_, kPeerEventMessage)->context, 7u);
  // Quiet links stay up on their keep-alives.
  if (clock_) {
    ASSERT_FALSE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerLost) != nullptr; }, 3 * kTimeoutMs));
  }
}

TEST_P(PeerLinkTest, ADrainPollsTheNetworkOnceSoAFloodingPeerCannotHoldItOpen) {
  if (!fake_) GTEST_SKIP() << "needs the fake network's exact delivery";
  uint32_t c = Open("join", 1);
  uint32_t h = AcceptNext("ok", 2);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerConnected) != nullptr; }));
  host_events_.clear();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(SendText(*client_, c, kPeerTargetControl, "first"), 0);
  PeerEvent* e = nullptr;
  int in_drain = 0;
  ASSERT_EQ(host_->PumpPeerObject(host_ep_, 0, &e), 0);
  ++in_drain;
  host_->ReleasePeerEvent(e);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(SendText(*client_, c, kPeerTargetControl, "later"), 0);
  while (host_->PumpPeerObject(host_ep_, 0, &e) == 0) {
    EXPECT_EQ(std::string(e->payload, e->payload + e->payload_size), "first");
    ++in_drain;
    host_->ReleasePeerEvent(e);
  }
  EXPECT_EQ(in_drain, 5);
  Drain(*host_, host_ep_, &host_events_);
  EXPECT_EQ(host_events_.size(), 5u);  // the next drain
}

TEST_P(PeerLinkTest, ARefusalReachesTheClientWithItsCode) {
  uint32_t c = Open("join", 5);
  PeerEvent* e = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return host_->PumpPeerObject(host_ep_, 0, &e) == 0; }));
  ASSERT_EQ(e->kind, kPeerEventRequest);
  uint8_t code[4] = {0, 0, 0, 4};
  EXPECT_EQ(host_->SendToPeer(e, code, 4), 0);
  host_->ReleasePeerEvent(e);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection) != nullptr; }));
  const Got* refused = Find(client_events_, kPeerEventConnection);
  EXPECT_EQ(refused->sub_kind, kPeerRefused);
  EXPECT_EQ(refused->status, 0u);
  EXPECT_EQ(refused->payload, std::vector<uint8_t>(code, code + 4));
  EXPECT_EQ(refused->connection, c);
  ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == 0; }));
}

TEST_P(PeerLinkTest, LossGivesSubKindThreeOnBothEndsWithinTheTimeOut) {
  uint32_t c = Open("join", 1);
  uint32_t h = AcceptNext("ok", 2);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerConnected) != nullptr; }));
  if (fake_) {
    fake_->Partition(kHostIp, kClientIp, true);  // a cut cable: both ends fall silent
  } else {
    ASSERT_EQ(client_->ClosePeerObject(c), 0);  // the client goes away: the host sees the end
  }
  int steps = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        ++steps;
        bool host_lost = Find(host_events_, kPeerEventConnection, kPeerLost) != nullptr;
        return host_lost && (!fake_ || Find(client_events_, kPeerEventConnection, kPeerLost) != nullptr);
      },
      static_cast<int>(kTimeoutMs) + 200));
  EXPECT_EQ(Find(host_events_, kPeerEventConnection, kPeerLost)->connection, h);
  EXPECT_EQ(Find(host_events_, kPeerEventConnection, kPeerLost)->context, 2u);
  uint32_t state = 0;
  EXPECT_EQ(host_->GetPeerConnectionState(h, &state), 0);
  EXPECT_EQ(state, kPeerStateClosed);
  EXPECT_EQ(host_->ClosePeerObject(h), 0);
  EXPECT_EQ(host_->ClosePeerObject(h), kPeerErrorNothingToClose);
}

TEST_P(PeerLinkTest, DisconnectIsGracefulAndEndsBothSides) {
  uint32_t c = Open("join", 1);
  uint32_t h = AcceptNext("ok", 2);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerConnected) != nullptr; }));
  ASSERT_EQ(SendText(*client_, c, kPeerTargetControl, "last words"), 0);
  ASSERT_EQ(client_->DisconnectPeerConnection(c), 0);
  uint32_t state = 0;
  client_->GetPeerConnectionState(c, &state);
  if (state != kPeerStateClosed) {
    EXPECT_EQ(state, kPeerStateDisconnecting);
  }
  EXPECT_EQ(SendText(*client_, c, kPeerTargetControl, "too late"), kPeerErrorNotConnected);
  ASSERT_TRUE(PumpUntil([&] {
    return Find(host_events_, kPeerEventConnection, kPeerLost) && Find(client_events_, kPeerEventConnection, kPeerLost);
  }));
  ASSERT_NE(Find(host_events_, kPeerEventMessage), nullptr);
  EXPECT_EQ(Find(host_events_, kPeerEventMessage)->payload, Bytes("last words"));
  (void)h;
}

TEST_P(PeerLinkTest, CallsOnUnknownHandlesAndBadArguments) {
  PeerEvent* e = nullptr;
  EXPECT_EQ(host_->ClosePeerObject(0x1234), kPeerErrorNothingToClose);
  EXPECT_LT(host_->PumpPeerObject(0x1234, 0, &e), 0);
  EXPECT_EQ(host_->PumpPeerObject(host_ep_, 0, &e), 1);
  EXPECT_EQ(e, nullptr);
  uint32_t state = 0;
  EXPECT_EQ(host_->GetPeerConnectionState(0x1234, &state), kPeerErrorNothingToClose);
  PeerEndpointParams wrong{0, 999};
  uint32_t ep = 0;
  EXPECT_EQ(host_->CreatePeerEndpoint(&wrong, 0, &ep), kPeerErrorInvalidArgument);
  PeerEndpointParams again{0, kGuestLinkPort};
  EXPECT_LT(host_->CreatePeerEndpoint(&again, 0, &ep), 0);  // the port is taken
  PeerAddress not_a_token{0x7F000001, kGuestLinkPort};
  uint32_t c = 0;
  EXPECT_LT(client_->OpenPeerConnection(client_ep_, &not_a_token, nullptr, 0, nullptr, 0, 0, &c), 0);

  uint32_t ok = Open("join", 1);
  AcceptNext("ok", 2);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerConnected) != nullptr; }));
  EXPECT_EQ(SendText(*client_, ok, 0x7FFFFFFC, "x"), kPeerErrorInvalidArgument);
  std::vector<uint8_t> big(kMaxFramePayload + 1);
  PeerBuffer b{big.data(), static_cast<uint32_t>(big.size())};
  EXPECT_EQ(client_->SendPeerData(ok, kPeerTargetControl, &b, 1, 0, 0, 0), kPeerErrorInvalidArgument);
  EXPECT_EQ(client_->ReleasePeerEvent(reinterpret_cast<PeerEvent*>(&big[0])), kPeerErrorInvalidArgument);

  // With accepting off, requests go unanswered and the connect fails.
  ASSERT_EQ(host_->SetPeerEndpointAccepting(host_ep_, 0), 0);
  client_events_.clear();
  host_events_.clear();
  Open("join", 3);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerRefused) != nullptr; }));
  EXPECT_EQ(Find(host_events_, kPeerEventRequest), nullptr);
}

// A raw TCP peer that speaks bytes of the test's choosing to the host's link port.
TEST_P(PeerLinkTest, HostileFramesCloseTheConnectionAndNeverCrash) {
  const NetConfig& cfg = host_net_->config();
  HostEndpoint link{cfg.bind_addr, static_cast<uint16_t>(cfg.port_base + 1)};
  auto frame = [](uint32_t length, uint8_t type, uint8_t channel, size_t payload) {
    std::vector<uint8_t> f(8 + payload, 0xAB);
    rex::StoreBe32(f.data(), length);
    f[4] = type;
    f[5] = channel;
    f[6] = f[7] = 0;
    return f;
  };
  auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.reserve(a.size() + b.size());
    for (uint8_t x : b) a.push_back(x);
    return a;
  };
  const std::vector<uint8_t> bare_request = frame(12, 1, 0, 4);
  const std::vector<uint8_t> keys = test::net::ConnectingKeysFrame(ClientAddress(1), Kid());
  const std::vector<uint8_t> request = concat(keys, bare_request);
  // Keys frames that claim what they should not: the payload at offset 8 (version, public key,
  // network address, session).
  auto keys_with = [&](size_t at, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> k = keys;
    std::copy(bytes.begin(), bytes.end(), k.begin() + 8 + static_cast<ptrdiff_t>(at));
    return concat(k, bare_request);
  };
  XnAddrFields elsewhere = ReadXnAddr(ClientAddress(1));
  elsewhere.ip ^= 0x00000100u;
  const XnAddr other_machine = MakeXnAddr(elsewhere);
  const XnAddr& host_own = host_net_->OwnXnAddr();
  std::vector<uint8_t> short_keys = keys;
  rex::StoreBe32(short_keys.data(), static_cast<uint32_t>(short_keys.size() - 1));
  short_keys.pop_back();
  std::vector<uint8_t> garbage(1 << 20);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool request_reaches_caller = false;
  };
  std::vector<Case> cases{
      {"length 0xFFFFFFFF", frame(0xFFFFFFFFu, 4, 0, 0)},
      {"length below the header", frame(4, 4, 0, 0)},
      {"unknown type", frame(8, 9, 0, 0)},
      {"data before the request", frame(8, 4, 0, 0)},
      {"accept from the joiner", frame(8, 2, 0, 0)},
      {"unknown channel", concat(request, frame(9, 4, 7, 1)), true},
      {"a second request", concat(request, bare_request), true},
      {"1 MB of garbage", garbage},
      {"a request without keys", bare_request},
      {"keys for an address of another machine",
       keys_with(33, std::vector<uint8_t>(other_machine.bytes, other_machine.bytes + kXnAddrSize))},
      {"keys for the host's own address", keys_with(33, std::vector<uint8_t>(host_own.bytes, host_own.bytes + kXnAddrSize))},
      {"a public key that gives no secret", keys_with(1, std::vector<uint8_t>(32, 0))},
      {"keys of another version", keys_with(0, {2})},
      {"keys one byte short", concat(short_keys, bare_request)},
      {"keys twice", concat(keys, request)},
      {"the accepting side's keys from the joiner", concat(frame(8 + 33, 7, 0, 33), bare_request)},
      {"a pair key from the joiner", concat(request, frame(8 + 93, 8, 0, 93)), true},
  };
  NetBackend& raw = *client_backend_;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    host_events_.clear();
    int s = raw.Connect(link);
    ASSERT_GE(s, 0);
    bool ended = false;
    size_t sent = 0;
    for (int i = 0; i < 3000 && !ended; ++i) {
      if (raw.ConnectResult(s) == 0 && sent < k.bytes.size()) {
        int64_t n = raw.Send(s, rex::ByteView(k.bytes.data() + sent, k.bytes.size() - sent));
        if (n > 0) sent += static_cast<size_t>(n);
        if (n < 0 && n != -EAGAIN) ended = true;
      }
      Drain(*host_, host_ep_, &host_events_);
      uint8_t buf[256];
      int64_t r = raw.ConnectResult(s) == 0 ? raw.Recv(s, rex::MutableByteView(buf, sizeof buf)) : -EAGAIN;
      if (r == 0 || (r < 0 && r != -EAGAIN)) ended = true;
      Step();
    }
    EXPECT_TRUE(ended) << "the host kept the connection";
    for (const auto& g : host_events_) EXPECT_NE(g.kind, kPeerEventMessage);
    if (!k.request_reaches_caller) {
      EXPECT_EQ(Find(host_events_, kPeerEventRequest), nullptr);
    }
    raw.Close(s);
    ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == 0; }));
  }

  // Keys for the address of a console whose link stands: refused, and that link keeps its keys.
  Open("join", 1);
  ASSERT_NE(AcceptNext("ok", 2), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerConnected) != nullptr; }));
  const XnAddr& client_own = client_net_->OwnXnAddr();
  const std::vector<uint8_t> taken =
      keys_with(33, std::vector<uint8_t>(client_own.bytes, client_own.bytes + kXnAddrSize));
  host_events_.clear();
  int s = raw.Connect(link);
  for (int i = 0; i < 5 && raw.ConnectResult(s) == -EINPROGRESS; ++i) Step();
  ASSERT_EQ(raw.Send(s, rex::ByteView(taken.data(), taken.size())), static_cast<int64_t>(taken.size()));
  ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == 1; }));
  EXPECT_EQ(Find(host_events_, kPeerEventRequest), nullptr);
  EXPECT_TRUE(host_net_->HasDatagramKeys(client_own, Kid()));
  raw.Close(s);
}

// The link agrees the datagram keys of its two consoles: each side has them for the other's
// address in the session once connected (the host from its accept), a datagram sealed by one
// is taken by the other, and the keys are gone when the link ends.
TEST_P(PeerLinkTest, TheLinkAgreesTheDatagramKeysOfItsConsolesAndForgetsThemAtItsEnd) {
  const XnAddr& host_addr = host_net_->OwnXnAddr();
  const XnAddr& client_addr = client_net_->OwnXnAddr();
  uint32_t c = Open("join", 1);
  ASSERT_TRUE(PumpUntil([&] { return Find(host_events_, kPeerEventRequest) != nullptr || host_->ConnectionRecords(host_ep_) > 0; }));
  EXPECT_FALSE(host_net_->HasDatagramKeys(client_addr, Kid())) << "before the accept";
  EXPECT_FALSE(client_net_->HasDatagramKeys(host_addr, Kid()));
  host_events_.clear();
  uint32_t h = AcceptNext("ok", 2);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(host_net_->HasDatagramKeys(client_addr, Kid()));
  ASSERT_TRUE(PumpUntil([&] { return Find(client_events_, kPeerEventConnection, kPeerConnected) != nullptr; }));
  EXPECT_TRUE(client_net_->HasDatagramKeys(host_addr, Kid()));
  XnKid other = Kid();
  other.bytes[1] = 1;
  EXPECT_FALSE(client_net_->HasDatagramKeys(host_addr, other)) << "only for the link's session";

  // A datagram each way on the game port.
  auto open = [](NetStack& n) {
    uint32_t sock = n.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoVdp);
    XSockAddrIn local;
    local.family = kAfInet;
    local.port = kGuestGamePort;
    EXPECT_EQ(n.NetDll_bind(kCallerTitle, sock, &local, sizeof local), 0);
    return sock;
  };
  const uint32_t hs = open(*host_net_), cs = open(*client_net_);
  uint32_t client_token = 0;
  XnKid kid = Kid();
  ASSERT_EQ(host_net_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &client_addr, &kid, &client_token), 0);
  auto exchange = [&](NetStack& from, uint32_t from_socket, uint32_t token, NetStack& to, uint32_t to_socket) {
    XSockAddrIn dest;
    dest.family = kAfInet;
    dest.port = kGuestGamePort;
    dest.address = token;
    const uint8_t bytes[3] = {1, 2, 3};
    if (from.NetDll_sendto(kCallerTitle, from_socket, bytes, 3, 0, &dest, sizeof dest) != 3) return false;
    for (int i = 0; i < 1000; ++i) {
      uint8_t in[64];
      XSockAddrIn source;
      int32_t source_length = sizeof source;
      if (to.NetDll_recvfrom(kCallerTitle, to_socket, in, sizeof in, 0, &source, &source_length) == 3) return true;
      Step();
    }
    return false;
  };
  EXPECT_TRUE(exchange(*client_net_, cs, host_token_, *host_net_, hs));
  EXPECT_TRUE(exchange(*host_net_, hs, client_token, *client_net_, cs));

  ASSERT_EQ(client_->DisconnectPeerConnection(c), 0);
  ASSERT_TRUE(PumpUntil([&] {
    return Find(host_events_, kPeerEventConnection, kPeerLost) != nullptr &&
           Find(client_events_, kPeerEventConnection, kPeerLost) != nullptr;
  }));
  EXPECT_FALSE(host_net_->HasDatagramKeys(client_addr, Kid()));
  EXPECT_FALSE(client_net_->HasDatagramKeys(host_addr, Kid()));
  EXPECT_FALSE(exchange(*client_net_, cs, host_token_, *host_net_, hs));
}

// Incoming connections that never send their request hold at most 8 places apart from the 16
// of connections past the handshake; each is closed once the handshake time is up, and those
// waiting in the listen queue take the freed places. Past the handshake (accepted) there are 16
// places: the seventeenth's request is refused.
TEST_P(PeerLinkTest, SilentConnectionsHoldEightPlacesAndAcceptedOnesSixteen) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  const NetConfig& cfg = host_net_->config();
  HostEndpoint link{cfg.bind_addr, static_cast<uint16_t>(cfg.port_base + 1)};
  NetBackend& raw = *client_backend_;
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(raw.Connect(link));
  ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == kMaxPeerHandshakes; }, 200));
  // None of them sends a request: each is closed once the handshake time is up (here the link
  // time-out, the shorter), and those waiting take the places, never more than eight at once.
  size_t most = 0;
  PumpUntil([&] {
    most = std::max(most, host_->ConnectionRecords(host_ep_));
    return false;
  }, static_cast<int>(kTimeoutMs) * 4);
  EXPECT_EQ(most, kMaxPeerHandshakes);
  if (fake_) {
    EXPECT_GE(fake_->Count(test::net::TrafficKind::kStreamClosed), 20u);
  }
  EXPECT_TRUE(host_events_.empty());
  for (int s : silent) raw.Close(s);
  ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == 0; }, static_cast<int>(kTimeoutMs) * 4));
  // The silent ones' lines: one per kind and second from this sender, not one each.
  EXPECT_LE(capture.sink().Count("net", rex::log::Level::kInfo), 8u);

  // Seventeen that send their keys and a request, each accepted as it comes: sixteen are
  // connected, the seventeenth's request is refused and its connection closed.
  std::vector<int> asking;
  size_t accepted = 0;
  auto accept_all = [&] {
    PeerEvent* e = nullptr;
    while (host_->PumpPeerObject(host_ep_, 0, &e) == 0) {
      if (e->kind == kPeerEventRequest && host_->AcceptPeerRequest(e, nullptr, 0, nullptr, 1, 1, nullptr) == 0) {
        ++accepted;
      }
      host_->ReleasePeerEvent(e);
    }
  };
  for (int i = 0; i < 17; ++i) {
    std::vector<uint8_t> request = test::net::ConnectingKeysFrame(ClientAddress(i), Kid());
    AppendFrame(&request, FrameType::kRequest, 0, 0, rex::ByteView());
    asking.push_back(raw.Connect(link));
    for (int k = 0; k < 5 && raw.ConnectResult(asking.back()) == -EINPROGRESS; ++k) Step();
    raw.Send(asking.back(), rex::ByteView(request.data(), request.size()));
    for (int k = 0; k < 5; ++k) {
      accept_all();
      Step();
    }
  }
  for (int i = 0; i < 100; ++i) {
    accept_all();
    Step();
  }
  EXPECT_EQ(accepted, kMaxPeerConnections);
  EXPECT_EQ(host_->ConnectionRecords(host_ep_), kMaxPeerConnections);
  for (int s : asking) raw.Close(s);
}

// Handshakes that are refused, again and again, whichever end closes first and whenever: every
// record of them is erased, so the endpoint holds none once they are gone, its polls walk no
// more than it holds, and a few lines a second are logged in all.
TEST_P(PeerLinkTest, RefusedHandshakesLeaveNoRecordsAndFewLines) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  const NetConfig& cfg = host_net_->config();
  HostEndpoint link{cfg.bind_addr, static_cast<uint16_t>(cfg.port_base + 1)};
  NetBackend& raw = *client_backend_;
  const uint8_t code[4] = {0, 0, 0, 3};
  size_t refused = 0;
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> request = test::net::ConnectingKeysFrame(ClientAddress(i), Kid());
    AppendFrame(&request, FrameType::kRequest, 0, 0, rex::ByteView(code, 4));
    int s = raw.Connect(link);
    for (int k = 0; k < 5 && raw.ConnectResult(s) == -EINPROGRESS; ++k) Step();
    ASSERT_EQ(raw.Send(s, rex::ByteView(request.data(), request.size())), static_cast<int64_t>(request.size()));
    // The host refuses the request in the drain that hands it out.
    bool answered = false;
    for (int k = 0; k < 500 && !answered; ++k) {
      PeerEvent* e = nullptr;
      while (host_->PumpPeerObject(host_ep_, 0, &e) == 0) {
        if (e->kind == kPeerEventRequest) {
          EXPECT_EQ(host_->SendToPeer(e, code, sizeof code), 0);
          answered = true;
        }
        host_->ReleasePeerEvent(e);
      }
      if (!answered) Step();
    }
    ASSERT_TRUE(answered);
    // Mostly the peer reads its refusal and closes before the host's next poll; now and then it
    // closes before it has read it, or lingers a few polls.
    if (i % 3 != 1) {
      uint8_t in[64];
      for (int k = 0; k < 500 && raw.Recv(s, rex::MutableByteView(in, sizeof in)) == -EAGAIN; ++k) Step();
    }
    if (i % 3 == 2) {
      for (int k = 0; k < 3; ++k) {
        Drain(*host_, host_ep_, &host_events_);
        Step();
      }
    }
    raw.Close(s);
    Step();
    ++refused;
  }
  ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == 0; }, 500))
      << host_->ConnectionRecords(host_ep_) << " records of " << refused << " refused handshakes are left";
  EXPECT_LE(capture.sink().Count("net", rex::log::Level::kInfo), 12u);
}

// Connections that come and go before their request was answered: one line per sender and
// second, however many there are.
TEST_P(PeerLinkTest, ConnectionsThatComeAndGoAreLoggedOnceASecond) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  const NetConfig& cfg = host_net_->config();
  HostEndpoint link{cfg.bind_addr, static_cast<uint16_t>(cfg.port_base + 1)};
  NetBackend& raw = *client_backend_;
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> request = test::net::ConnectingKeysFrame(ClientAddress(i), Kid());
    AppendFrame(&request, FrameType::kRequest, 0, 0, rex::ByteView());
    int s = raw.Connect(link);
    for (int k = 0; k < 5 && raw.ConnectResult(s) == -EINPROGRESS; ++k) Step();
    if (i % 2 == 1) raw.Send(s, rex::ByteView(request.data(), request.size()));
    Drain(*host_, host_ep_, &host_events_);
    raw.Close(s);
    Drain(*host_, host_ep_, &host_events_);
    Step();
  }
  ASSERT_TRUE(PumpUntil([&] { return host_->ConnectionRecords(host_ep_) == 0; }, 500));
  EXPECT_LE(capture.sink().Count("net", rex::log::Level::kInfo), 2u);
}

INSTANTIATE_TEST_SUITE_P(Wires, PeerLinkTest, ::testing::Values(Wire::kFake, Wire::kLoopback),
                         [](const auto& info) { return info.param == Wire::kFake ? "FakeNetwork" : "Loopback"; });

// Consoles of one fake network, each a stack and a peer-link endpoint with a game socket; the
// pump answers every request with an accept and notes the connections that reach the connected
// state and the other connection events.
struct Console {
  Console(test::net::FakeNetwork& net, uint32_t ip, uint16_t base) {
    NetConfig c;
    c.bind_addr = ip;
    c.port_base = base;
    c.link_timeout_ms = kTimeoutMs;
    stack = std::make_unique<NetStack>(net.AddHost(ip), c);
    links = std::make_unique<PeerLinks>(*stack);
    PeerEndpointParams params{0, kGuestLinkPort};
    EXPECT_EQ(links->CreatePeerEndpoint(&params, 0, &endpoint), 0);
    game = stack->NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoVdp);
    XSockAddrIn local;
    local.family = kAfInet;
    local.port = kGuestGamePort;
    EXPECT_EQ(stack->NetDll_bind(kCallerTitle, game, &local, sizeof local), 0);
  }
  uint32_t Token(const XnAddr& addr, XnKid kid) {
    uint32_t token = 0;
    EXPECT_EQ(stack->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &addr, &kid, &token), 0);
    return token;
  }
  uint32_t Token(const Console& other, XnKid kid) { return Token(other.stack->OwnXnAddr(), kid); }
  void Pump() {
    PeerEvent* e = nullptr;
    while (links->PumpPeerObject(endpoint, 0, &e) == 0) {
      if (e->kind == kPeerEventRequest) {
        ++requests;
        EXPECT_EQ(links->AcceptPeerRequest(e, nullptr, 0, nullptr, 1, 1, nullptr), 0);
      } else if (e->kind == kPeerEventConnection && e->sub_kind == kPeerConnected) {
        connected.push_back(e->connection);
      } else if (e->kind == kPeerEventConnection) {
        ended.push_back(Got{e->kind, e->sub_kind, e->connection, e->context, e->status, e->result, {}});
      }
      links->ReleasePeerEvent(e);
    }
  }
  std::unique_ptr<NetStack> stack;
  std::unique_ptr<PeerLinks> links;
  uint32_t endpoint = 0, game = 0;
  size_t requests = 0;
  std::vector<uint32_t> connected;  // connections that reached the connected state
  std::vector<Got> ended;           // the refusals, failures and losses
};

// Consoles linked only through the host: when the host accepts a console, each other console
// of the same session that is linked to it and the new one get a pair secret of their own, so
// that their datagrams pass between them and no console of another session has their keys.
// With three consoles in the session the first one's link carries two pair-key frames (for the
// second and the third), numbered one after the other.
TEST(PeerLinkPairs, TheHostHandsEachPairOfItsConsolesTheirOwnKeys) {
  rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
  test::net::FakeNetwork net(11);
  Console host(net, 0xC0000201, 3000), one(net, 0xC0000202, 3100), two(net, 0xC0000203, 3200),
      three(net, 0xC0000205, 3400), stranger(net, 0xC0000204, 3300);
  ASSERT_EQ(host.links->SetPeerEndpointAccepting(host.endpoint, 1), 0);
  XnKid session, other_session;
  session.bytes[0] = 0x51;
  other_session.bytes[0] = 0x52;
  std::vector<Console*> all{&host, &one, &two, &three, &stranger};
  auto pump = [&] {
    for (Console* c : all) c->Pump();
    clock.Advance(50'000);
  };
  auto join = [&](Console& c, XnKid kid) {
    PeerAddress address{c.Token(host, kid), kGuestLinkPort};
    uint32_t connection = 0;
    EXPECT_EQ(c.links->OpenPeerConnection(c.endpoint, &address, nullptr, 0, nullptr, 1, 1, &connection), 0);
    for (int i = 0; i < 2000 && c.connected.empty(); ++i) pump();
    EXPECT_EQ(c.connected.size(), 1u);
    for (int i = 0; i < 50; ++i) pump();  // the pair keys that follow
    return connection;
  };
  auto passes = [&](Console& from, Console& to, XnKid kid) {
    const uint32_t token = from.Token(to, kid);
    to.Token(from, kid);
    XSockAddrIn dest;
    dest.family = kAfInet;
    dest.port = kGuestGamePort;
    dest.address = token;
    const uint8_t bytes[2] = {4, 2};
    if (from.stack->NetDll_sendto(kCallerTitle, from.game, bytes, 2, 0, &dest, sizeof dest) != 2) return false;
    for (int i = 0; i < 100; ++i) {
      uint8_t in[32];
      XSockAddrIn source;
      int32_t length = sizeof source;
      if (to.stack->NetDll_recvfrom(kCallerTitle, to.game, in, sizeof in, 0, &source, &length) == 2) return true;
      pump();
    }
    return false;
  };

  const uint32_t one_link = join(one, session);
  EXPECT_FALSE(one.stack->HasDatagramKeys(two.stack->OwnXnAddr(), session));
  join(two, session);
  join(stranger, other_session);
  EXPECT_TRUE(one.stack->HasDatagramKeys(two.stack->OwnXnAddr(), session));
  EXPECT_TRUE(two.stack->HasDatagramKeys(one.stack->OwnXnAddr(), session));
  EXPECT_FALSE(one.stack->HasDatagramKeys(stranger.stack->OwnXnAddr(), other_session));
  EXPECT_FALSE(stranger.stack->HasDatagramKeys(one.stack->OwnXnAddr(), session));
  EXPECT_FALSE(host.stack->HasDatagramKeys(one.stack->OwnXnAddr(), other_session));
  EXPECT_TRUE(passes(one, two, session));
  EXPECT_TRUE(passes(two, one, session));
  EXPECT_TRUE(passes(host, two, session));
  EXPECT_TRUE(passes(one, host, session));
  EXPECT_FALSE(passes(stranger, one, session)) << "the stranger has no keys with the first console";

  // The third console: the first's and the second's links each take their second pair key.
  join(three, session);
  for (Console* c : {&one, &two}) {
    SCOPED_TRACE(c == &one ? "the first console" : "the second console");
    EXPECT_TRUE(c->stack->HasDatagramKeys(three.stack->OwnXnAddr(), session));
    EXPECT_TRUE(three.stack->HasDatagramKeys(c->stack->OwnXnAddr(), session));
    EXPECT_TRUE(c->stack->HasDatagramKeys(host.stack->OwnXnAddr(), session)) << "its link to the host stands";
    EXPECT_TRUE(c->ended.empty()) << "its link to the host ended";
    EXPECT_TRUE(passes(*c, three, session));
    EXPECT_TRUE(passes(three, *c, session));
  }
  EXPECT_TRUE(passes(one, two, session));

  // The first console's link to the host ends: the keys it brought go with it, on both sides.
  ASSERT_EQ(one.links->DisconnectPeerConnection(one_link), 0);
  for (int i = 0; i < 200; ++i) pump();
  EXPECT_FALSE(one.stack->HasDatagramKeys(two.stack->OwnXnAddr(), session));
  EXPECT_FALSE(one.stack->HasDatagramKeys(three.stack->OwnXnAddr(), session));
  EXPECT_FALSE(one.stack->HasDatagramKeys(host.stack->OwnXnAddr(), session));
  EXPECT_FALSE(host.stack->HasDatagramKeys(one.stack->OwnXnAddr(), session));
}

// The key of the console a connection reaches must be the one the address it was opened to
// names: a relay that the route leads to in the host's place answers with a link key of its own
// and is refused (no keys, no accept), an address that names no key is not connected to at all,
// and the real host, whose key its address names, is taken.
TEST(PeerLinkHostKey, OnlyTheKeyTheHostsAddressNamesIsTaken) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
  test::net::FakeNetwork net(13);
  Console host(net, 0xC0000201, 3000), relay(net, 0xC0000206, 3600), joiner(net, 0xC0000202, 3100);
  ASSERT_EQ(host.links->SetPeerEndpointAccepting(host.endpoint, 1), 0);
  ASSERT_EQ(relay.links->SetPeerEndpointAccepting(relay.endpoint, 1), 0);
  XnKid session;
  session.bytes[0] = 0x61;
  auto pump = [&] {
    for (Console* c : {&host, &relay, &joiner}) c->Pump();
    clock.Advance(50'000);
  };
  // The host's address as its record names it, with the relay's machine and ports in place of
  // the host's: the route to the host leads to the relay.
  XnAddrFields redirected = ReadXnAddr(relay.stack->OwnXnAddr());
  std::memcpy(redirected.link_key_print, ReadXnAddr(host.stack->OwnXnAddr()).link_key_print,
              sizeof redirected.link_key_print);
  const XnAddr to_relay = MakeXnAddr(redirected);
  PeerAddress address{joiner.Token(to_relay, session), kGuestLinkPort};
  uint32_t connection = 0;
  ASSERT_EQ(joiner.links->OpenPeerConnection(joiner.endpoint, &address, nullptr, 0, nullptr, 1, 1, &connection), 0);
  for (int i = 0; i < 2000 && joiner.ended.empty() && joiner.connected.empty(); ++i) pump();
  EXPECT_EQ(relay.requests, 1u) << "the relay speaks the link as a host does";
  EXPECT_TRUE(joiner.connected.empty()) << "the relay's accept was taken";
  ASSERT_EQ(joiner.ended.size(), 1u);
  EXPECT_EQ(joiner.ended[0].sub_kind, kPeerRefused);
  EXPECT_EQ(joiner.ended[0].result, kPeerErrorWrongKey);
  EXPECT_EQ(joiner.ended[0].connection, connection);
  EXPECT_FALSE(joiner.stack->HasDatagramKeys(to_relay, session));
  const auto said = capture.sink().Messages("net");
  EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& m) {
    return m.find("answered with a link key that its network address does not name") != std::string::npos;
  }));
  for (int i = 0; i < 100 && relay.ended.empty(); ++i) pump();
  ASSERT_EQ(relay.ended.size(), 1u);
  EXPECT_EQ(relay.ended[0].sub_kind, kPeerLost) << "the relay's link ends";
  ASSERT_EQ(joiner.links->ClosePeerObject(connection), 0);

  // An address that names no key: nothing is opened.
  XnAddrFields unnamed = ReadXnAddr(host.stack->OwnXnAddr());
  std::memset(unnamed.link_key_print, 0, sizeof unnamed.link_key_print);
  const XnAddr no_key = MakeXnAddr(unnamed);
  PeerAddress nowhere{joiner.Token(no_key, session), kGuestLinkPort};
  uint32_t none = 0;
  EXPECT_EQ(joiner.links->OpenPeerConnection(joiner.endpoint, &nowhere, nullptr, 0, nullptr, 1, 1, &none),
            kPeerErrorWrongKey);
  EXPECT_EQ(joiner.links->ConnectionRecords(joiner.endpoint), 0u);

  // The real host.
  PeerAddress real{joiner.Token(host, session), kGuestLinkPort};
  ASSERT_EQ(joiner.links->OpenPeerConnection(joiner.endpoint, &real, nullptr, 0, nullptr, 1, 1, &connection), 0);
  for (int i = 0; i < 2000 && joiner.connected.empty(); ++i) pump();
  EXPECT_EQ(joiner.connected.size(), 1u);
  EXPECT_EQ(host.requests, 1u);
  EXPECT_TRUE(joiner.stack->HasDatagramKeys(host.stack->OwnXnAddr(), session));
  EXPECT_TRUE(host.stack->HasDatagramKeys(joiner.stack->OwnXnAddr(), session));
}

// A flood of handshakes from four other machines, sixteen connectors that each send a keys
// frame and a request, read the refusal the host's caller gives every request but the joiner's,
// close and begin again: the joiner's request still reaches the caller and is accepted, the
// handshakes never hold more than their eight places, and once the flood ends the endpoint
// holds the joiner's link only. The log holds a few lines a second, not one per handshake.
TEST(PeerLinkFlood, RefusedHandshakesNeitherPileUpNorTakeAJoinersPlace) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
  test::net::FakeNetwork net(17);
  Console host(net, kHostIp, 3000), joiner(net, kClientIp, 3100);
  ASSERT_EQ(host.links->SetPeerEndpointAccepting(host.endpoint, 1), 0);
  std::vector<NetBackend*> machines;
  for (uint32_t i = 0; i < 4; ++i) machines.push_back(&net.AddHost(0xC0000210 + i));
  const HostEndpoint link{kHostIp, 3001};
  struct Connector {
    NetBackend* machine = nullptr;
    int socket = -1;
    bool sent = false;
    int n = 0;
  };
  std::vector<Connector> flood(16);
  for (size_t i = 0; i < flood.size(); ++i) flood[i].machine = machines[i % machines.size()];
  uint64_t handshakes = 0;
  auto flood_step = [&] {
    for (Connector& f : flood) {
      if (f.socket < 0) {
        f.socket = f.machine->Connect(link);
        f.sent = false;
        continue;
      }
      if (f.machine->ConnectResult(f.socket) == -EINPROGRESS) continue;
      if (!f.sent) {
        XnAddrFields own;
        own.ip = static_cast<uint32_t>(0xC0000210 + (&f - flood.data()) % machines.size());
        own.game_port = 5000;
        own.link_port = 5001;
        own.qos_port = 5002;
        own.nonce[0] = static_cast<uint8_t>(++f.n);
        own.nonce[1] = static_cast<uint8_t>(&f - flood.data());
        XnKid kid;
        kid.bytes[0] = static_cast<uint8_t>(f.n);
        std::vector<uint8_t> bytes = test::net::ConnectingKeysFrame(MakeXnAddr(own), kid);
        const uint8_t junk[6] = {9, 8, 7, 6, 5, static_cast<uint8_t>(f.n)};
        AppendFrame(&bytes, FrameType::kRequest, 0, 0, rex::ByteView(junk, sizeof junk));
        f.sent = f.machine->Send(f.socket, rex::ByteView(bytes.data(), bytes.size())) > 0;
        ++handshakes;
        continue;
      }
      uint8_t in[256];
      const int64_t r = f.machine->Recv(f.socket, rex::MutableByteView(in, sizeof in));
      if (r != -EAGAIN) {  // the refusal (or the end): close and begin again
        f.machine->Close(f.socket);
        f.socket = -1;
      }
    }
  };
  const uint8_t hello[4] = {'j', 'o', 'i', 'n'};
  const uint8_t code[4] = {0, 0, 0, 3};
  bool requested = false;
  size_t most = 0;
  auto host_step = [&] {
    PeerEvent* e = nullptr;
    while (host.links->PumpPeerObject(host.endpoint, 0, &e) == 0) {
      if (e->kind == kPeerEventRequest) {
        if (e->payload_size == sizeof hello && std::memcmp(e->payload, hello, sizeof hello) == 0) {
          requested = true;
          EXPECT_EQ(host.links->AcceptPeerRequest(e, hello, sizeof hello, nullptr, 1, 1, nullptr), 0);
        } else {
          EXPECT_EQ(host.links->SendToPeer(e, code, sizeof code), 0);
        }
      }
      host.links->ReleasePeerEvent(e);
    }
    most = std::max(most, host.links->ConnectionRecords(host.endpoint));
  };
  auto step = [&] {
    flood_step();
    host_step();
    joiner.Pump();
    clock.Advance(50'000);
  };
  for (int ms = 0; ms < 1000; ++ms) step();
  EXPECT_LE(most, kMaxPeerHandshakes);
  EXPECT_GE(handshakes, 500u) << "the flood hardly flowed";

  PeerAddress address{joiner.Token(host, XnKid{}), kGuestLinkPort};
  ASSERT_EQ(joiner.links->OpenPeerConnection(joiner.endpoint, &address, hello, sizeof hello, nullptr, 9, 9, nullptr), 0);
  int ms = 0;
  for (; ms < 2000 && joiner.connected.empty() && joiner.ended.empty(); ++ms) step();
  EXPECT_TRUE(requested);
  EXPECT_EQ(joiner.connected.size(), 1u) << "after " << ms << " ms";
  EXPECT_TRUE(joiner.ended.empty());
  EXPECT_LT(ms, 200) << "the joiner waited behind the flood";
  for (int i = 0; i < 1000; ++i) step();
  EXPECT_LE(most, kMaxPeerHandshakes + 1);

  for (Connector& f : flood) {
    if (f.socket >= 0) f.machine->Close(f.socket);
    f.socket = -1;
  }
  for (int i = 0; i < 100; ++i) {
    host_step();
    joiner.Pump();
    clock.Advance(50'000);
  }
  EXPECT_EQ(host.links->ConnectionRecords(host.endpoint), 1u) << "of " << handshakes << " handshakes";
  EXPECT_TRUE(joiner.ended.empty()) << "the joiner's link ended";
  // Some 2 s of flooding from four machines: a few lines a second, not one per handshake.
  EXPECT_LE(capture.sink().Count("net", rex::log::Level::kInfo), 40u);
}

// One address holds at most four of the eight handshake places while others wait: a joiner
// whose request is slow to come keeps its place while a crowd from one other machine holds the
// rest, though its handshake is the oldest, for the crowd's oldest give way first.
TEST(PeerLinkFlood, AnAddressThatHoldsMoreThanItsShareGivesWayFirst) {
  rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
  test::net::FakeNetwork net(19);
  NetConfig hc;
  hc.bind_addr = kHostIp;
  hc.port_base = 3000;
  hc.link_timeout_ms = 10'000;  // the handshake time is then its own 2 s
  NetStack host_net(net.AddHost(kHostIp), hc);
  PeerLinks host(host_net);
  PeerEndpointParams params{0, kGuestLinkPort};
  uint32_t ep = 0;
  ASSERT_EQ(host.CreatePeerEndpoint(&params, 0, &ep), 0);
  ASSERT_EQ(host.SetPeerEndpointAccepting(ep, 1), 0);
  NetBackend& slow = net.AddHost(kClientIp);
  NetBackend& crowd = net.AddHost(0xC0000220);
  const HostEndpoint link{kHostIp, 3001};
  bool requested = false;
  auto step = [&] {
    PeerEvent* e = nullptr;
    while (host.PumpPeerObject(ep, 0, &e) == 0) {
      requested = requested || e->kind == kPeerEventRequest;
      host.ReleasePeerEvent(e);
    }
    clock.Advance(50'000);
  };
  const int joiner = slow.Connect(link);
  for (int i = 0; i < 20 && host.ConnectionRecords(ep) == 0; ++i) step();
  ASSERT_EQ(host.ConnectionRecords(ep), 1u);
  std::vector<int> crowding;
  for (int i = 0; i < 12; ++i) crowding.push_back(crowd.Connect(link));
  for (int i = 0; i < 20; ++i) step();
  ASSERT_EQ(host.ConnectionRecords(ep), kMaxPeerHandshakes);
  // Past the grace the waiting crowd takes the places of the crowd's oldest, not the joiner's.
  for (int i = 0; i < 600; ++i) step();
  EXPECT_EQ(host.ConnectionRecords(ep), kMaxPeerHandshakes);
  std::vector<uint8_t> request = test::net::ConnectingKeysFrame(
      MakeXnAddr(XnAddrFields{kClientIp, 3100, 3101, 3102, {7}, {}}), XnKid{});
  AppendFrame(&request, FrameType::kRequest, 0, 0, rex::ByteView());
  // (a send on a connection the host has closed fails, and no request comes)
  (void)slow.ConnectResult(joiner);
  (void)slow.Send(joiner, rex::ByteView(request.data(), request.size()));
  for (int i = 0; i < 20 && !requested; ++i) step();
  EXPECT_TRUE(requested) << "the joiner's handshake gave way to the crowd";
  for (int s : crowding) crowd.Close(s);
  slow.Close(joiner);
}

// Forty connections to the host's link port that never speak and reconnect as soon as they are
// closed, from another machine or from the joiner's own: the real joiner still gets its
// request through and is accepted, with the default time-outs, and the host's log stays short.
TEST(PeerLinkCrowd, IdleConnectionsThatReconnectCannotCrowdOutAJoiner) {
  constexpr uint32_t kCrowdIp = 0xC0000203;
  for (bool same_machine : {false, true}) {
    SCOPED_TRACE(same_machine ? "the crowd on the joiner's machine" : "the crowd on another machine");
    rex::log::ScopedCapture capture(rex::log::Level::kInfo);
    rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
    test::net::FakeNetwork net(5);
    NetConfig hc, cc;
    hc.bind_addr = kHostIp;
    hc.port_base = 3000;
    cc.bind_addr = kClientIp;
    cc.port_base = 3100;
    NetBackend& host_backend = net.AddHost(kHostIp);
    NetBackend& client_backend = net.AddHost(kClientIp);
    NetBackend& crowd = same_machine ? client_backend : net.AddHost(kCrowdIp);
    NetStack host_net(host_backend, hc), client_net(client_backend, cc);
    PeerLinks host(host_net), client(client_net);
    PeerEndpointParams params{0, kGuestLinkPort};
    uint32_t host_ep = 0, client_ep = 0, token = 0;
    ASSERT_EQ(host.CreatePeerEndpoint(&params, 0, &host_ep), 0);
    ASSERT_EQ(client.CreatePeerEndpoint(&params, 0, &client_ep), 0);
    ASSERT_EQ(host.SetPeerEndpointAccepting(host_ep, 1), 0);
    XnKid kid;
    kid.bytes[0] = 0x42;
    ASSERT_EQ(client_net.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &host_net.OwnXnAddr(), &kid, &token), 0);

    const HostEndpoint link{kHostIp, 3001};
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(crowd.Connect(link));
    auto keep_crowding = [&] {
      for (int& s : idle) {
        uint8_t byte;
        int64_t n = crowd.ConnectResult(s) == -EINPROGRESS ? -EAGAIN : crowd.Recv(s, rex::MutableByteView(&byte, 1));
        if (n != -EAGAIN) {
          crowd.Close(s);
          s = crowd.Connect(link);
        }
      }
    };
    // The crowd is in place before the joiner comes.
    for (int ms = 0; ms < 3000; ++ms) {
      keep_crowding();
      PeerEvent* e = nullptr;
      while (host.PumpPeerObject(host_ep, 0, &e) == 0) host.ReleasePeerEvent(e);
      clock.Advance(50'000);
    }

    const uint8_t hello[5] = {'j', 'o', 'i', 'n', 0};
    ChannelLayout layout;
    uint32_t connection = 0;
    PeerAddress address{token, kGuestLinkPort};
    ASSERT_EQ(client.OpenPeerConnection(client_ep, &address, hello, sizeof hello, &layout, 9, 9, &connection), 0);
    bool requested = false, connected = false, refused = false;
    int ms = 0;
    for (; ms < 10'000 && !connected && !refused; ++ms) {
      keep_crowding();
      PeerEvent* e = nullptr;
      while (host.PumpPeerObject(host_ep, 0, &e) == 0) {
        if (e->kind == kPeerEventRequest) {
          EXPECT_EQ(std::vector<uint8_t>(e->payload, e->payload + e->payload_size),
                    std::vector<uint8_t>(hello, hello + sizeof hello));
          requested = true;
          EXPECT_EQ(host.AcceptPeerRequest(e, hello, sizeof hello, &layout, 1, 1, nullptr), 0);
        }
        host.ReleasePeerEvent(e);
      }
      while (client.PumpPeerObject(client_ep, 0, &e) == 0) {
        if (e->kind == kPeerEventConnection && e->sub_kind == kPeerConnected) connected = true;
        if (e->kind == kPeerEventConnection && e->sub_kind != kPeerConnected) refused = true;
        client.ReleasePeerEvent(e);
      }
      EXPECT_LE(host.ConnectionRecords(host_ep), kMaxPeerHandshakes + 1);
      clock.Advance(50'000);
    }
    EXPECT_TRUE(requested);
    EXPECT_TRUE(connected) << "after " << ms << " ms";
    EXPECT_FALSE(refused);
    // Some 13 s of crowding: a few lines a second, not one per connection.
    EXPECT_LE(capture.sink().Count("net", rex::log::Level::kInfo), 60u);
    for (int s : idle) crowd.Close(s);
  }
}

}  // namespace
}  // namespace platform::net
