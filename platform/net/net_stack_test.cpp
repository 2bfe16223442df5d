#include "platform/net/net_stack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>

#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/datagram_keys.h"
#include "testing/net/fake_network.h"

namespace platform::net {
namespace {

constexpr uint32_t kHostA = 0xC0000201;  // 192.0.2.1 (fake network only)
constexpr uint32_t kHostB = 0xC0000202;
constexpr uint32_t kHostC = 0xC0000203;
constexpr uint16_t kBeacon = 3002;

XnKid Kid(uint8_t seed) {
  XnKid k;
  for (int i = 0; i < 8; ++i) k.bytes[i] = static_cast<uint8_t>(seed + i);
  return k;
}

XSockAddrIn Addr(uint32_t ip, uint16_t port) {
  XSockAddrIn a;
  a.family = kAfInet;
  a.port = port;
  a.address = ip;
  return a;
}

class NetStackTest : public ::testing::Test {
 protected:
  static NetConfig ConfigFor(uint32_t ip, uint16_t base) {
    NetConfig c;
    c.bind_addr = ip;
    c.port_base = base;
    c.beacon_port = kBeacon;
    c.beacon_addr = 0xC00002FF;  // the fake network's broadcast
    c.link_timeout_ms = 1000;
    c.qos_timeout_ms = 500;
    return c;
  }
  void SetUp() override {
    a_ = std::make_unique<NetStack>(net_.AddHost(kHostA), ConfigFor(kHostA, 2000));
    b_ = std::make_unique<NetStack>(net_.AddHost(kHostB), ConfigFor(kHostB, 2100));
    // Running instances pump every frame; their probe sockets are open from the first pump.
    a_->Pump();
    b_->Pump();
  }
  void TearDown() override {
    if (HasFailure()) std::cout << net_.TrafficLog();
  }
  // Moves the fake clock on in 1 ms steps, pumping both stacks after each.
  void Advance(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      clock_.Advance(50'000);
      a_->Pump();
      b_->Pump();
    }
  }
  static uint32_t Open(NetStack& n, int32_t protocol, uint16_t guest_port) {
    uint32_t s = n.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, protocol);
    XSockAddrIn local = Addr(0, guest_port);
    EXPECT_EQ(n.NetDll_bind(kCallerTitle, s, &local, sizeof local), 0) << n.NetDll_WSAGetLastError(kCallerTitle);
    uint8_t one = 1;
    if (protocol == kIpProtoUdp) n.NetDll_setsockopt(kCallerTitle, s, kSolSocket, kSoBroadcast, &one, 1);
    uint32_t nonblocking = 1;
    EXPECT_EQ(n.NetDll_ioctlsocket(kCallerTitle, s, kFionbio, &nonblocking), 0);
    return s;
  }
  static uint32_t Token(NetStack& from, NetStack& to, const XnKid& kid) {
    XnAddr addr;
    to.NetDll_DAzaGetTitleXnAddr(kCallerTitle, &addr);
    uint32_t token = 0;
    EXPECT_EQ(from.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &addr, &kid, &token), 0);
    return token;
  }
  static int32_t Send(NetStack& n, uint32_t s, const std::vector<uint8_t>& bytes, XSockAddrIn to) {
    return n.NetDll_sendto(kCallerTitle, s, bytes.data(), static_cast<int32_t>(bytes.size()), 0, &to, sizeof to);
  }
  static int32_t Receive(NetStack& n, uint32_t s, std::vector<uint8_t>* bytes, XSockAddrIn* from, size_t room = 1024) {
    bytes->assign(room, 0);
    int32_t from_length = sizeof(XSockAddrIn);
    int32_t r = n.NetDll_recvfrom(kCallerTitle, s, bytes->data(), static_cast<int32_t>(room), 0, from, &from_length);
    bytes->resize(r > 0 ? static_cast<size_t>(r) : 0);
    return r;
  }

  rex::FakeClockSource clock_{uint64_t{1'000'000} * 50'000};
  test::net::FakeNetwork net_{7};
  std::unique_ptr<NetStack> a_, b_;
};

TEST(NetErrors, ErrnoToPlatformCode) {
  struct Case {
    int error;
    int32_t code;
  };
  for (Case c : {Case{0, 0}, Case{EAGAIN, kWsaEWouldBlock}, Case{EINPROGRESS, kWsaEInProgress},
                 Case{ECONNRESET, kWsaEConnReset}, Case{EPIPE, kWsaEConnReset}, Case{EACCES, kWsaEAcces},
                 Case{EPERM, kWsaEAcces}, Case{EADDRINUSE, kWsaEAddrInUse}, Case{EADDRNOTAVAIL, kWsaEAddrNotAvail},
                 Case{EMSGSIZE, kWsaEMsgSize}, Case{ECONNREFUSED, kWsaEConnRefused}, Case{ENETUNREACH, kWsaENetUnreach},
                 Case{EHOSTUNREACH, kWsaEHostUnreach}, Case{ENOBUFS, kWsaENoBufs}, Case{EBADF, kWsaEBadf},
                 Case{ETIMEDOUT, kWsaETimedOut}, Case{ENOTSOCK, kWsaENotSock}, Case{9999, kWsaSysCallFailure}}) {
    EXPECT_EQ(WsaErrorFromErrno(c.error), c.code) << c.error;
  }
}

TEST_F(NetStackTest, GuestPortsMapToTheInstancesHostPorts) {
  // What each guest port binds to, seen from a datagram another host sends there.
  struct Case {
    uint16_t guest;
    uint32_t host_ip;
    uint16_t host_port;
  };
  for (Case c : {Case{kGuestGamePort, kHostA, 2000}, Case{kGuestLinkPort, kHostA, 2001},
                 Case{kGuestBeaconPort, kHostA, kBeacon}}) {
    uint32_t s = Open(*a_, kIpProtoUdp, c.guest);
    uint32_t sender = Open(*b_, kIpProtoUdp, 0);
    ASSERT_EQ(Send(*b_, sender, {1, 2, 3}, Addr(c.host_ip, c.host_port)), 3);
    std::vector<uint8_t> got;
    XSockAddrIn from;
    EXPECT_EQ(Receive(*a_, s, &got, &from), 3) << "guest port " << c.guest;
    EXPECT_EQ(from.address, kHostB);
    a_->NetDll_closesocket(kCallerTitle, s);
    b_->NetDll_closesocket(kCallerTitle, sender);
  }
  // The beacon port is shared on the host; the instance's own ports are not.
  uint32_t first = Open(*a_, kIpProtoUdp, kGuestBeaconPort);
  NetStack other(net_.AddHost(kHostA), ConfigFor(kHostA, 2200));
  Open(other, kIpProtoUdp, kGuestBeaconPort);
  uint32_t game = Open(*a_, kIpProtoVdp, kGuestGamePort);
  uint32_t again = a_->NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoVdp);
  XSockAddrIn local = Addr(0, kGuestGamePort);
  EXPECT_EQ(a_->NetDll_bind(kCallerTitle, again, &local, sizeof local), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEAddrInUse);
  // Other guest ports are not mapped; a socket binds once.
  local = Addr(0, 80);
  EXPECT_EQ(a_->NetDll_bind(kCallerTitle, again, &local, sizeof local), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEAddrNotAvail);
  local = Addr(0, kGuestGamePort);
  EXPECT_EQ(a_->NetDll_bind(kCallerTitle, game, &local, sizeof local), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEInval);
  (void)first;
}

TEST_F(NetStackTest, CallsRefuseBadArgumentsWithThePlatformsCodes) {
  struct Case {
    int32_t af, type, protocol, code;
  };
  for (Case c : {Case{23, kSockDgram, kIpProtoUdp, kWsaEAfNoSupport}, Case{kAfInet, kSockStream, kIpProtoTcp, kWsaESocktNoSupport},
                 Case{kAfInet, kSockDgram, 99, kWsaEProtoNoSupport}}) {
    EXPECT_EQ(a_->NetDll_socket(kCallerTitle, c.af, c.type, c.protocol), kInvalidSocket);
    EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), c.code);
  }
  uint8_t byte = 0;
  uint32_t value = 1;
  EXPECT_EQ(a_->NetDll_recvfrom(kCallerTitle, 0x55, &byte, 1, 0, nullptr, nullptr), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaENotSock);
  uint32_t s = Open(*a_, kIpProtoUdp, 0);
  EXPECT_EQ(a_->NetDll_setsockopt(kCallerTitle, s, kSolSocket, 0x7777, &value, 4), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaENoProtoOpt);
  EXPECT_EQ(a_->NetDll_ioctlsocket(kCallerTitle, s, 0x4004667F, &value), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEInval);
  EXPECT_EQ(a_->NetDll_sendto(kCallerTitle, s, &byte, 1, 0, nullptr, 0), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEDestAddrReq);
  EXPECT_EQ(a_->NetDll_closesocket(kCallerTitle, s), 0);
  EXPECT_EQ(a_->NetDll_closesocket(kCallerTitle, s), kSocketError);
}

TEST_F(NetStackTest, EmptySocketWouldBlockAndOversizedDatagramsAreDropped) {
  rex::log::ScopedCapture capture;
  uint32_t s = Open(*a_, kIpProtoUdp, kGuestGamePort);
  uint32_t sender = Open(*b_, kIpProtoUdp, 0);
  std::vector<uint8_t> got;
  XSockAddrIn from;
  EXPECT_EQ(Receive(*a_, s, &got, &from), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEWouldBlock);

  // A datagram larger than the caller's buffer is dropped and logged, never a size error; the
  // one behind it is read in the same call.
  Send(*b_, sender, std::vector<uint8_t>(200, 0xEE), Addr(kHostA, 2000));
  Send(*b_, sender, std::vector<uint8_t>(50, 0x11), Addr(kHostA, 2000));
  EXPECT_EQ(Receive(*a_, s, &got, &from, 168), 50);
  EXPECT_EQ(got[0], 0x11);
  EXPECT_EQ(a_->DroppedDatagrams(), 1u);
  EXPECT_EQ(capture.sink().Count("net", rex::log::Level::kInfo), 1u);
  // Only oversized ones waiting: would block, not 10040.
  Send(*b_, sender, std::vector<uint8_t>(169, 0xEE), Addr(kHostA, 2000));
  EXPECT_EQ(Receive(*a_, s, &got, &from, 168), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEWouldBlock);
  // At most 64 datagrams are read per call.
  for (int i = 0; i < 70; ++i) Send(*b_, sender, std::vector<uint8_t>(300, 0xEE), Addr(kHostA, 2000));
  Send(*b_, sender, std::vector<uint8_t>(10, 0x22), Addr(kHostA, 2000));
  EXPECT_EQ(Receive(*a_, s, &got, &from, 168), kSocketError);
  EXPECT_EQ(Receive(*a_, s, &got, &from, 168), 10);
}

TEST_F(NetStackTest, RepeatedDropsFromOneSenderAreLoggedOnceASecondWithACount) {
  rex::log::ScopedCapture capture;
  uint32_t s = Open(*a_, kIpProtoUdp, kGuestGamePort);
  uint32_t sender = Open(*b_, kIpProtoUdp, 0);
  NetBackend& c = net_.AddHost(kHostC);
  int c_socket = c.OpenDatagram();
  ASSERT_GE(c_socket, 0);
  const std::vector<uint8_t> big(300, 0xEE);
  auto drops = [&] { return capture.sink().Count("net", rex::log::Level::kInfo); };
  std::vector<uint8_t> got;
  XSockAddrIn from;
  // A flood from one sender within a second: one line. A second sender is still heard.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 50; ++i) Send(*b_, sender, big, Addr(kHostA, 2000));
    EXPECT_EQ(Receive(*a_, s, &got, &from, 168), kSocketError);
    Advance(20);
  }
  EXPECT_EQ(a_->DroppedDatagrams(), 500u);
  EXPECT_EQ(drops(), 1u);
  c.SendTo(c_socket, rex::ByteView(big.data(), big.size()), HostEndpoint{kHostA, 2000});
  EXPECT_EQ(Receive(*a_, s, &got, &from, 168), kSocketError);
  EXPECT_EQ(drops(), 2u);
  // A second on, the next drop from the first sender is logged with the count held back.
  Advance(1000);
  Send(*b_, sender, big, Addr(kHostA, 2000));
  EXPECT_EQ(Receive(*a_, s, &got, &from, 168), kSocketError);
  ASSERT_EQ(drops(), 3u);
  EXPECT_NE(capture.sink().Messages("net").back().find("(499 more like it since the last line)"), std::string::npos)
      << capture.sink().Messages("net").back();
  c.Close(c_socket);
}

// Senders beyond the table's places share one count, so that a flood from many addresses is
// bounded too; the places of quiet senders are given to new ones after a window.
TEST(RepeatLog, ManySendersShareOneCountBeyondTheTable) {
  RepeatLog log;
  size_t lines = 0;
  for (uint32_t ip = 1; ip <= 1000; ++ip) lines += log.Admit(1, ip, 5000).has_value() ? 1 : 0;
  EXPECT_EQ(lines, kRepeatLogSenders + 1);
  EXPECT_FALSE(log.Admit(1, 1, 5999).has_value());  // still inside the window
  EXPECT_EQ(log.Admit(1, 1, 6000), std::optional<uint64_t>(1));  // one held back since
  EXPECT_EQ(log.Admit(1, 5000, 6000), std::optional<uint64_t>(0));  // quiet places were freed
  EXPECT_EQ(log.Admit(1, 5001, 6000 + 1), std::optional<uint64_t>(0));
}

// Each line let through counts the lines held back since the one before it, not since the
// first: a steady flood gives about the same count every second.
TEST(RepeatLog, EachLineCountsOnlyWhatWasHeldSinceTheLastOne) {
  struct Case {
    const char* name;
    std::vector<uint32_t> times_ms;
    std::vector<uint64_t> notes;  // the counts of the lines let through, in order
  };
  std::vector<uint32_t> every_10_ms, every_250_ms;
  for (uint32_t t = 0; t <= 4000; t += 10) every_10_ms.push_back(t);
  for (uint32_t t = 0; t <= 4000; t += 250) every_250_ms.push_back(t);
  std::vector<uint32_t> burst_then_quiet;
  for (uint32_t t = 0; t < 50; ++t) burst_then_quiet.push_back(t);
  burst_then_quiet.insert(burst_then_quiet.end(), {3000, 3001, 5000});
  const Case cases[] = {
      {"a line every 10 ms", every_10_ms, {0, 99, 99, 99, 99}},
      {"a line every 250 ms", every_250_ms, {0, 3, 3, 3, 3}},
      {"a burst, quiet, then two more", burst_then_quiet, {0, 49, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeatLog log;
    std::vector<uint64_t> notes;
    for (uint32_t t : c.times_ms) {
      if (const std::optional<uint64_t> held = log.Admit(3, 0x0A000001, 10'000 + t)) notes.push_back(*held);
    }
    EXPECT_EQ(notes, c.notes);
  }
}

TEST_F(NetStackTest, VdpDatagramsNeedAnAssociationAndComeFromItsToken) {
  uint32_t sa = Open(*a_, kIpProtoVdp, kGuestGamePort);
  uint32_t sb = Open(*b_, kIpProtoVdp, kGuestGamePort);
  std::vector<uint8_t> got;
  XSockAddrIn from;
  // A send to a token without an association fails; nothing reaches the host's sockets.
  EXPECT_EQ(Send(*b_, sb, {9}, Addr(0xC6336405, kGuestGamePort)), kSocketError);
  EXPECT_EQ(b_->NetDll_WSAGetLastError(kCallerTitle), kWsaEHostUnreach);
  for (const auto& e : net_.Events()) EXPECT_NE(e.to.ip & kTokenMask, kTokenNetwork);
  // Nor does a send to a host address: these datagrams go only to associations.
  EXPECT_EQ(Send(*b_, sb, {9}, Addr(kHostA, 2000)), kSocketError);
  EXPECT_EQ(b_->NetDll_WSAGetLastError(kCallerTitle), kWsaEHostUnreach);

  XnKid kid = Kid(1);
  uint32_t a_to_b = Token(*a_, *b_, kid);
  EXPECT_EQ(a_to_b & kTokenMask, kTokenNetwork);
  // Without keys for the pair nothing is sent.
  EXPECT_EQ(Send(*a_, sa, {1, 2}, Addr(a_to_b, kGuestGamePort)), kSocketError);
  EXPECT_EQ(a_->NetDll_WSAGetLastError(kCallerTitle), kWsaEHostUnreach);
  EXPECT_TRUE(net_.Events().empty() || net_.Events().back().to.port != 2100);
  test::net::PairTestDatagramKeys(*a_, *b_, kid);
  ASSERT_EQ(Send(*a_, sa, {1, 2}, Addr(a_to_b, kGuestGamePort)), 2);
  // B knows no association with A: dropped.
  EXPECT_EQ(Receive(*b_, sb, &got, &from), kSocketError);
  EXPECT_EQ(b_->DroppedDatagrams(), 1u);

  uint32_t b_to_a = Token(*b_, *a_, kid);
  ASSERT_EQ(Send(*a_, sa, {1, 2}, Addr(a_to_b, kGuestGamePort)), 2);
  ASSERT_EQ(Receive(*b_, sb, &got, &from), 2);
  EXPECT_EQ(from.address, b_to_a);
  EXPECT_EQ(from.port, kGuestGamePort);
  ASSERT_EQ(Send(*b_, sb, {3, 4, 5}, Addr(b_to_a, kGuestGamePort)), 3);
  ASSERT_EQ(Receive(*a_, sa, &got, &from), 3);
  EXPECT_EQ(from.address, a_to_b);
  EXPECT_EQ(got, (std::vector<uint8_t>{3, 4, 5}));
  // An empty datagram is sealed and taken too.
  ASSERT_EQ(Send(*b_, sb, {}, Addr(b_to_a, kGuestGamePort)), 0);
  EXPECT_EQ(Receive(*a_, sa, &got, &from), 0);
  EXPECT_EQ(a_->ForgedDatagrams() + a_->ReplayedDatagrams(), 0u);
}

// A backend over another that keeps a copy of every datagram sent, can hold back the next
// datagrams received, and hands out datagrams put in as if from any sender: a listener on the
// wire who also sends with the peer's address.
class TapBackend final : public NetBackend {
 public:
  explicit TapBackend(NetBackend& inner) : inner_(inner) {}
  struct Seen {
    std::vector<uint8_t> bytes;
    HostEndpoint from;
  };
  std::vector<Seen> sent;     // by this host
  std::vector<Seen> held;     // received and held back
  size_t hold_next = 0;
  void Inject(int handle, std::vector<uint8_t> bytes, HostEndpoint from) { injected_[handle].push_back({bytes, from}); }
  int HandleBoundTo(uint16_t port) const { return bound_.at(port); }

  int OpenDatagram() override { return inner_.OpenDatagram(); }
  int Bind(int handle, HostEndpoint local, bool reuse) override {
    bound_[local.port] = handle;
    return inner_.Bind(handle, local, reuse);
  }
  int SetBroadcast(int handle, bool enabled) override { return inner_.SetBroadcast(handle, enabled); }
  int64_t SendTo(int handle, rex::ByteView data, HostEndpoint to) override {
    sent.push_back({std::vector<uint8_t>(data.data(), data.data() + data.size()), to});
    return inner_.SendTo(handle, data, to);
  }
  int64_t RecvFrom(int handle, rex::MutableByteView buffer, HostEndpoint* from) override {
    auto& queue = injected_[handle];
    if (!queue.empty()) {
      Seen d = queue.front();
      queue.erase(queue.begin());
      std::copy_n(d.bytes.begin(), std::min(d.bytes.size(), buffer.size()), buffer.data());
      *from = d.from;
      return static_cast<int64_t>(d.bytes.size());
    }
    while (true) {
      const int64_t n = inner_.RecvFrom(handle, buffer, from);
      if (n < 0 || hold_next == 0) return n;
      --hold_next;
      held.push_back({std::vector<uint8_t>(buffer.data(), buffer.data() + std::min<size_t>(n, buffer.size())), *from});
    }
  }
  int LocalEndpoint(int handle, HostEndpoint* out) override { return inner_.LocalEndpoint(handle, out); }
  int Listen(HostEndpoint local, int backlog) override { return inner_.Listen(local, backlog); }
  int Accept(int listener, HostEndpoint* peer) override { return inner_.Accept(listener, peer); }
  int Connect(HostEndpoint remote) override { return inner_.Connect(remote); }
  int ConnectResult(int handle) override { return inner_.ConnectResult(handle); }
  int64_t Send(int handle, rex::ByteView data) override { return inner_.Send(handle, data); }
  int64_t Recv(int handle, rex::MutableByteView buffer) override { return inner_.Recv(handle, buffer); }
  void Close(int handle) override { inner_.Close(handle); }
  uint32_t PrimaryAddress() override { return inner_.PrimaryAddress(); }

 private:
  NetBackend& inner_;
  std::map<int, std::vector<Seen>> injected_;
  std::map<uint16_t, int> bound_;
};

// What a listener who sees the datagrams can send as the peer (its address and port): altered,
// cut short, replayed, too old, or sealed under another session's keys. Each is dropped before
// the title sees it and counted, the genuine ones around them still arrive, and a flood gives a
// line a second per kind.
TEST_F(NetStackTest, VdpDatagramsFromThePeersAddressMustPassTheirAuthentication) {
  rex::log::ScopedCapture capture(rex::log::Level::kInfo);
  TapBackend a_tap(net_.AddHost(kHostA)), b_tap(net_.AddHost(kHostB));
  NetStack a(a_tap, ConfigFor(kHostA, 2200)), b(b_tap, ConfigFor(kHostB, 2300));
  uint32_t sa = Open(a, kIpProtoVdp, kGuestGamePort);
  uint32_t sb = Open(b, kIpProtoVdp, kGuestGamePort);
  const XnKid kid = Kid(1), other_kid = Kid(2);
  Token(a, b, kid);
  uint32_t b_to_a = Token(b, a, kid);
  uint32_t b_to_a_other = Token(b, a, other_kid);
  test::net::PairTestDatagramKeys(a, b, kid);
  b.SetDatagramKeys(a.OwnXnAddr(), other_kid, test::net::TestDatagramKeys(b.OwnXnAddr(), XnAddr{}), 0);
  const HostEndpoint from_b{kHostB, 2300};
  const int game = a_tap.HandleBoundTo(2200);
  std::vector<uint8_t> got;
  XSockAddrIn from;
  auto send = [&](std::vector<uint8_t> bytes, uint32_t token = 0) {
    EXPECT_EQ(Send(b, sb, bytes, Addr(token != 0 ? token : b_to_a, kGuestGamePort)), static_cast<int32_t>(bytes.size()));
    return b_tap.sent.back().bytes;
  };
  auto taken = [&](const std::vector<uint8_t>& expected) {
    return Receive(a, sa, &got, &from) == static_cast<int32_t>(expected.size()) && got == expected;
  };

  // A genuine datagram: the title's bytes, then 24 more on the wire.
  const std::vector<uint8_t> first = send({1, 2, 3, 4});
  EXPECT_EQ(first.size(), 4u + kDatagramSealBytes);
  ASSERT_TRUE(taken({1, 2, 3, 4}));

  // Copies of it from B's address: altered anywhere, cut short, or unchanged.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool replay;
  };
  std::vector<Case> cases;
  for (size_t at : {size_t{0}, size_t{3}, size_t{4}, size_t{11}, size_t{12}, first.size() - 1}) {
    std::vector<uint8_t> flipped = first;
    flipped[at] ^= 0x10;
    cases.push_back({"one bit flipped", flipped, false});
  }
  cases.push_back({"the last byte cut off", std::vector<uint8_t>(first.begin(), first.end() - 1), false});
  cases.push_back({"shorter than its seal", std::vector<uint8_t>(first.begin(), first.begin() + 20), false});
  cases.push_back({"empty", {}, false});
  cases.push_back({"sent again unchanged", first, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t forged = a.ForgedDatagrams(), replayed = a.ReplayedDatagrams();
    a_tap.Inject(game, c.bytes, from_b);
    EXPECT_EQ(Receive(a, sa, &got, &from), kSocketError);
    EXPECT_EQ(a.NetDll_WSAGetLastError(kCallerTitle), kWsaEWouldBlock);
    EXPECT_EQ(a.ForgedDatagrams() - forged, c.replay ? 0u : 1u);
    EXPECT_EQ(a.ReplayedDatagrams() - replayed, c.replay ? 1u : 0u);
  }
  // Sealed by B for another session with A: B's address, but not this pair's keys.
  a_tap.Inject(game, send({7}, b_to_a_other), from_b);
  EXPECT_EQ(Receive(a, sa, &got, &from), kSocketError);
  Receive(a, sa, &got, &from);  // the genuine copy the fake network delivered
  EXPECT_EQ(a.ForgedDatagrams(), cases.size() - 1 + 2);

  // Out of order within the window is taken once; below it is too old.
  a_tap.hold_next = 2;
  send({20});
  send({21});
  for (uint8_t i = 0; i < 70; ++i) {
    send({static_cast<uint8_t>(30 + i)});
    ASSERT_TRUE(taken({static_cast<uint8_t>(30 + i)})) << int(i);
  }
  ASSERT_EQ(a_tap.held.size(), 2u);
  a_tap.Inject(game, a_tap.held[0].bytes, from_b);
  EXPECT_EQ(Receive(a, sa, &got, &from), kSocketError);
  EXPECT_EQ(a.ReplayedDatagrams(), 2u) << "72 numbers later, it lies below the window";
  a_tap.hold_next = 1;
  const std::vector<uint8_t> late = send({99});
  send({100});
  EXPECT_TRUE(taken({100}));  // 99 is held back
  a_tap.Inject(game, a_tap.held[2].bytes, from_b);
  EXPECT_TRUE(taken({99})) << "one behind, never taken";
  a_tap.Inject(game, a_tap.held[2].bytes, from_b);
  EXPECT_EQ(Receive(a, sa, &got, &from), kSocketError);
  EXPECT_EQ(a.ReplayedDatagrams(), 3u);

  // A flood within a second: one line per kind, and a genuine datagram behind it still arrives.
  auto lines = [&](std::string_view text) {
    size_t n = 0;
    for (const auto& m : capture.sink().Messages("net")) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  Advance(1000);
  const size_t forged_lines = lines("fails its authentication"), replay_lines = lines("a replay");
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> flipped = late;
    flipped[static_cast<size_t>(i) % flipped.size()] ^= 1;
    a_tap.Inject(game, flipped, from_b);
    a_tap.Inject(game, late, from_b);
  }
  send({5, 5});
  int32_t r = kSocketError;
  for (int i = 0; i < 10 && r == kSocketError; ++i) r = Receive(a, sa, &got, &from);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(lines("fails its authentication"), forged_lines + 1);
  EXPECT_EQ(lines("a replay"), replay_lines + 1);
  EXPECT_EQ(a.ForgedDatagrams(), cases.size() + 1 + 200);
}

TEST_F(NetStackTest, BroadcastGoesToTheBeaconAddressOnly) {
  NetStack c(net_.AddHost(kHostC), ConfigFor(kHostC, 2300));
  uint32_t la = Open(*a_, kIpProtoUdp, kGuestBeaconPort);
  uint32_t lc = Open(c, kIpProtoUdp, kGuestBeaconPort);
  uint32_t s = Open(*b_, kIpProtoUdp, kGuestBeaconPort);
  ASSERT_EQ(Send(*b_, s, std::vector<uint8_t>(16, 1), Addr(kInAddrBroadcast, kGuestBeaconPort)), 16);
  std::vector<uint8_t> got;
  XSockAddrIn from;
  EXPECT_EQ(Receive(*a_, la, &got, &from), 16);
  EXPECT_EQ(from.port, kGuestBeaconPort);  // the shared port reads as 1002
  EXPECT_EQ(Receive(c, lc, &got, &from), 16);
  EXPECT_EQ(net_.Events().back().to, (HostEndpoint{0xC00002FF, kBeacon}));

  // 255.255.255.255 on another port is refused.
  EXPECT_EQ(Send(*b_, s, {1}, Addr(kInAddrBroadcast, 999)), kSocketError);
  EXPECT_EQ(b_->NetDll_WSAGetLastError(kCallerTitle), kWsaEAcces);
  // Without the broadcast option the host refuses the beacon address.
  uint32_t plain = b_->NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoUdp);
  EXPECT_EQ(Send(*b_, plain, {1}, Addr(kInAddrBroadcast, kGuestBeaconPort)), kSocketError);
  EXPECT_EQ(b_->NetDll_WSAGetLastError(kCallerTitle), kWsaEAcces);

  // The destination follows the setting: the default, or 255.255.255.255 only when named.
  struct Case {
    std::optional<uint32_t> setting;
    uint32_t destination;
  };
  for (Case k : {Case{std::nullopt, kDefaultBeaconAddr}, Case{kInAddrBroadcast, kInAddrBroadcast}}) {
    NetConfig cfg = ConfigFor(kHostB, 2400);
    cfg.beacon_addr = k.setting.value_or(NetConfig{}.beacon_addr);
    NetStack d(net_.AddHost(kHostB), cfg);
    uint32_t ds = Open(d, kIpProtoUdp, 0);
    Send(d, ds, {1}, Addr(kInAddrBroadcast, kGuestBeaconPort));
    EXPECT_EQ(net_.Events().back().to, (HostEndpoint{k.destination, kBeacon}));
  }
}

TEST_F(NetStackTest, AssociationTableTranslatesOnlyUsableAddressesAndHoldsThirtyTwo) {
  XnAddr own;
  EXPECT_EQ(a_->NetDll_DAzaGetTitleXnAddr(kCallerTitle, &own), kXnAddrStatusEthernet | kXnAddrStatusStatic);
  XnAddrFields f = ReadXnAddr(own);
  EXPECT_EQ(f.ip, kHostA);
  EXPECT_EQ(f.game_port, 2000);
  EXPECT_EQ(f.link_port, 2001);
  EXPECT_EQ(f.qos_port, 2002);
  XnAddr other;
  b_->NetDll_DAzaGetTitleXnAddr(kCallerTitle, &other);
  EXPECT_NE(0, std::memcmp(ReadXnAddr(other).nonce, f.nonce, 8));  // unique per instance

  uint32_t token = 0;
  XnKid kid = Kid(3);
  struct Bad {
    uint32_t ip;
    uint16_t port;
  };
  for (Bad bad : {Bad{0, 2000}, Bad{0xE0000001, 2000}, Bad{kInAddrBroadcast, 2000}, Bad{0x7FFFFFFF, 2000},
                  Bad{0xC6336401, 2000}, Bad{kHostB, 0}}) {
    XnAddrFields g = f;
    g.ip = bad.ip;
    g.game_port = bad.port;
    XnAddr addr = MakeXnAddr(g);
    EXPECT_EQ(a_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &addr, &kid, &token), kWsaEInval) << std::hex << bad.ip;
  }
  EXPECT_EQ(a_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, nullptr, &kid, &token), kWsaEFault);

  // The same pair keeps its token; another session gets another one.
  uint32_t t1 = Token(*a_, *b_, kid);
  EXPECT_EQ(Token(*a_, *b_, kid), t1);
  uint32_t t2 = Token(*a_, *b_, Kid(4));
  EXPECT_NE(t1, t2);
  for (uint32_t i = 2; i < kMaxAssociations; ++i) {
    XnAddrFields g = f;
    g.ip = 0x0A000000 + i;
    XnAddr addr = MakeXnAddr(g);
    ASSERT_EQ(a_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &addr, &kid, &token), 0);
  }
  EXPECT_EQ(a_->AssociationCount(), kMaxAssociations);
  XnKid fresh = Kid(9);
  EXPECT_EQ(a_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &other, &fresh, &token), kWsaENoBufs);
  // Entries go when their session ends.
  a_->ReleaseSessionAssociations(kid);
  EXPECT_EQ(a_->AssociationCount(), 1u);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, t1), kConnectLost);
  EXPECT_EQ(a_->NetDll_DAzaConnect(kCallerTitle, t1), kWsaEHostUnreach);
}

TEST_F(NetStackTest, ConnectStatusGoesPendingConnectedAndLostAfterSilence) {
  net_.SetLinkBoth(kHostA, kHostB, test::net::LinkRules{0, 0, 0, 5, false});
  XnKid kid = Kid(5);
  uint32_t token = Token(*a_, *b_, kid);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectIdle);
  EXPECT_EQ(a_->NetDll_DAzaConnect(kCallerTitle, token), 0);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectPending);
  Advance(12);  // a hello and its answer: 10 ms
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectConnected);
  Advance(3000);  // keep-alives hold it
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectConnected);

  net_.Partition(kHostA, kHostB, true);
  Advance(900);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectConnected);
  Advance(200);  // more than the 1000 ms link time-out of silence
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectLost);
  // Translating the address again starts the association over.
  EXPECT_EQ(Token(*a_, *b_, kid), token);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectIdle);
  net_.Partition(kHostA, kHostB, false);
  a_->NetDll_DAzaConnect(kCallerTitle, token);
  Advance(12);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, token), kConnectConnected);

  // A peer that never answers leaves the association pending until the time-out.
  XnAddrFields ghost = ReadXnAddr(b_->OwnXnAddr());
  ghost.ip = kHostC;
  XnAddr ghost_addr = MakeXnAddr(ghost);
  uint32_t ghost_token = 0;
  ASSERT_EQ(a_->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &ghost_addr, &kid, &ghost_token), 0);
  a_->NetDll_DAzaConnect(kCallerTitle, ghost_token);
  Advance(1001);
  EXPECT_EQ(a_->NetDll_DAzaGetConnectStatus(kCallerTitle, ghost_token), kConnectLost);
}

// Runs one lookup of the targets from A; the record stays A's until released.
XnQos* Lookup(NetStack& n, std::vector<XnAddr>& addrs, std::vector<XnKid>& kids) {
  std::vector<const XnAddr*> pa;
  std::vector<const XnKid*> pk;
  std::vector<const XnKey*> pkey;
  XnKey key;
  for (size_t i = 0; i < addrs.size(); ++i) {
    pa.push_back(&addrs[i]);
    pk.push_back(&kids[i]);
    pkey.push_back(&key);
  }
  XnQos* qos = nullptr;
  EXPECT_EQ(n.NetDll_DAzaQosLookup(kCallerTitle, static_cast<uint32_t>(addrs.size()), pa.data(), pk.data(),
                                   pkey.data(), 0, nullptr, nullptr, 8, 65536, 0, 0, &qos),
            0);
  return qos;
}

TEST_F(NetStackTest, QosProbesMeasureTheRoundTripAndUnansweredTargetsGiveNoAnswer) {
  net_.SetLinkBoth(kHostA, kHostB, test::net::LinkRules{0, 0, 0, 20, false});  // 40 ms round trip
  XnKid kid = Kid(6);
  EXPECT_EQ(b_->NetDll_DAzaQosListen(kCallerTitle, &kid, nullptr, 0, 65536, kQosListenEnable | kQosListenSetBitsPerSecond), 0);
  NetStack c(net_.AddHost(kHostC), ConfigFor(kHostC, 2300));  // does not listen
  std::vector<XnAddr> addrs{b_->OwnXnAddr(), c.OwnXnAddr()};
  std::vector<XnKid> kids{kid, kid};
  XnQos* qos = Lookup(*a_, addrs, kids);
  ASSERT_NE(qos, nullptr);
  EXPECT_EQ(qos->count, 2u);
  EXPECT_EQ(qos->pending, 2u);
  EXPECT_EQ(qos->entries[0].flags & kQosInfoComplete, 0);
  for (int i = 0; i < 60; ++i) {
    clock_.Advance(50'000);
    a_->Pump();
    b_->Pump();
    c.Pump();
  }
  ASSERT_TRUE(qos->entries[0].flags & kQosInfoComplete);
  EXPECT_NEAR(qos->entries[0].rtt_median_ms, 40, 2);
  EXPECT_NEAR(qos->entries[0].rtt_min_ms, 40, 2);
  EXPECT_EQ(qos->entries[0].probes_received, 8);
  EXPECT_EQ(qos->pending, 1u);
  EXPECT_EQ(qos->entries[1].flags & kQosInfoComplete, 0);
  Advance(500);  // the 500 ms probe time-out
  EXPECT_TRUE(qos->entries[1].flags & kQosInfoComplete);
  EXPECT_EQ(qos->entries[1].rtt_median_ms, kQosNoAnswer);
  EXPECT_EQ(qos->entries[1].rtt_min_ms, kQosNoAnswer);
  EXPECT_EQ(qos->pending, 0u);
  EXPECT_EQ(a_->NetDll_DAzaQosRelease(kCallerTitle, qos), 0);

  // Answering stops when disabled, and the registration can be released.
  EXPECT_EQ(b_->NetDll_DAzaQosListen(kCallerTitle, &kid, nullptr, 0, 4096, kQosListenDisable | kQosListenSetBitsPerSecond), 0);
  addrs.resize(1);
  kids.resize(1);
  qos = Lookup(*a_, addrs, kids);
  Advance(501);
  EXPECT_EQ(qos->entries[0].rtt_median_ms, kQosNoAnswer);
  EXPECT_EQ(a_->NetDll_DAzaQosRelease(kCallerTitle, qos), 0);
  EXPECT_EQ(b_->NetDll_DAzaQosListen(kCallerTitle, &kid, nullptr, 0, 0, kQosListenRelease), 0);
}

TEST_F(NetStackTest, QosAnswersMustMatchAnOutstandingProbe) {
  XnKid kid = Kid(7);
  XnAddrFields target = ReadXnAddr(b_->OwnXnAddr());
  target.ip = kHostC;  // a host without a stack, whose probe port the test plays
  std::vector<XnAddr> addrs{MakeXnAddr(target)};
  std::vector<XnKid> kids{kid};
  XnQos* qos = Lookup(*a_, addrs, kids);
  // Forged answers from the target's probe port: wrong sequence, wrong session, not a packet.
  auto& raw = net_.AddHost(kHostC);
  int h = raw.OpenDatagram();
  ASSERT_EQ(raw.Bind(h, {kHostC, 2102}, false), 0);
  for (const auto& p : {QosPacket{QosPacketKind::kAnswer, kid, 0xDEAD, 0}, QosPacket{QosPacketKind::kAnswer, Kid(8), 1, 0}}) {
    uint8_t bytes[kQosPacketSize];
    WriteQosPacket(p, bytes);
    raw.SendTo(h, rex::ByteView(bytes, sizeof bytes), {kHostA, 2002});
  }
  uint8_t junk[30] = {'Z', 'Q', 'Q', 'A'};
  raw.SendTo(h, rex::ByteView(junk, sizeof junk), {kHostA, 2002});
  clock_.Advance(50'000);
  a_->Pump();
  EXPECT_EQ(qos->entries[0].probes_received, 0);
  EXPECT_EQ(a_->DroppedDatagrams(), 1u);
  Advance(500);
  EXPECT_EQ(qos->entries[0].rtt_median_ms, kQosNoAnswer);
  a_->NetDll_DAzaQosRelease(kCallerTitle, qos);
  raw.Close(h);
}

TEST_F(NetStackTest, ConfiguredRoundTripFillsEveryEntryAtOnce) {
  NetConfig cfg = ConfigFor(kHostA, 2500);
  cfg.qos_rtt_ms = 25;
  NetStack fixed(net_.AddHost(kHostA), cfg);
  std::vector<XnAddr> addrs(6, b_->OwnXnAddr());
  std::vector<XnKid> kids(6, Kid(1));
  XnQos* qos = Lookup(fixed, addrs, kids);
  EXPECT_EQ(qos->pending, 0u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(qos->entries[i].flags & kQosInfoComplete);
    EXPECT_EQ(qos->entries[i].rtt_min_ms, 25);
    EXPECT_EQ(qos->entries[i].rtt_median_ms, 25);
  }
  EXPECT_EQ(fixed.NetDll_DAzaQosRelease(kCallerTitle, qos), 0);
  // More than six targets are refused.
  addrs.resize(7, b_->OwnXnAddr());
  kids.resize(7, Kid(1));
  std::vector<const XnAddr*> pa;
  std::vector<const XnKid*> pk;
  for (size_t i = 0; i < 7; ++i) {
    pa.push_back(&addrs[i]);
    pk.push_back(&kids[i]);
  }
  EXPECT_EQ(fixed.NetDll_DAzaQosLookup(kCallerTitle, 7, pa.data(), pk.data(), nullptr, 0, nullptr, nullptr, 8, 65536,
                                       0, 0, &qos),
            kWsaEInval);
}

TEST_F(NetStackTest, QosRecordsAreReleasedExactlyOnce) {
  rex::log::ScopedCapture capture;
  XnQos* service = nullptr;
  EXPECT_EQ(a_->NetDll_DAzaQosServiceLookup(kCallerTitle, 0, 0, &service), 0);
  EXPECT_EQ(service->count, 1u);
  EXPECT_EQ(service->entries[0].flags, kQosInfoComplete);  // not contacted: no online service
  EXPECT_EQ(a_->NetDll_DAzaQosRelease(kCallerTitle, service), 0);
  EXPECT_EQ(a_->NetDll_DAzaQosRelease(kCallerTitle, service), kWsaEInval);
  EXPECT_EQ(capture.sink().Count("net", rex::log::Level::kWarning), 1u);
  XnQos never;
  EXPECT_EQ(a_->NetDll_DAzaQosRelease(kCallerTitle, &never), kWsaEInval);
  EXPECT_EQ(a_->OpenQosRecords(), 0u);

  a_->SetServiceReachable([] { return true; });
  a_->NetDll_DAzaQosServiceLookup(kCallerTitle, 0, 0, &service);
  EXPECT_EQ(service->entries[0].flags, kQosInfoComplete | kQosInfoContacted);
  EXPECT_EQ(a_->NetDll_DAzaQosRelease(kCallerTitle, service), 0);
}

// Which of an instance's ports another program holds: each of the three in turn (the peer link
// by TCP, the others by UDP), none, and the ports are free again after the look.
TEST(HeldPorts, TheFirstPortAnotherProgramHoldsIsFound) {
  rex::FakeClockSource clock(uint64_t{1'000'000} * 50'000);
  test::net::FakeNetwork net(3);
  NetBackend& host = net.AddHost(kHostA);
  NetBackend& other = net.AddHost(kHostA);
  NetConfig c;
  c.bind_addr = kHostA;
  c.port_base = 2500;
  EXPECT_FALSE(FindHeldPort(host, c));
  EXPECT_FALSE(FindHeldPort(host, c)) << "the look keeps nothing";
  struct Case {
    uint16_t port;
    bool stream;
    const char* use;
  };
  for (Case k : {Case{2500, false, "the game socket"}, Case{2501, true, "the peer link"},
                 Case{2502, false, "the probes"}}) {
    SCOPED_TRACE(k.use);
    const HostEndpoint where{kHostA, k.port};
    int h = -1;
    if (k.stream) {
      h = other.Listen(where, 1);
    } else {
      h = other.OpenDatagram();
      ASSERT_EQ(other.Bind(h, where, false), 0);
    }
    ASSERT_GE(h, 0);
    auto held = FindHeldPort(host, c);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->endpoint, where);
    EXPECT_STREQ(held->use, k.use);
    EXPECT_NE(held->error, 0);
    other.Close(h);
    EXPECT_FALSE(FindHeldPort(host, c));
  }
  // A listener on the game socket's port holds nothing it needs (that socket is UDP).
  const int listener = other.Listen(HostEndpoint{kHostA, 2500}, 1);
  EXPECT_FALSE(FindHeldPort(host, c));
  other.Close(listener);
}

TEST(NetConfig, SettingsAreReadAndBadValuesKeepTheDefaults) {
  rex::log::ScopedCapture capture;
  rex::SettingsRegistry s;
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.port_base", "40000"));
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.bind_addr", "127.0.0.1"));
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.beacon_addr", "255.255.255.255"));
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.qos_rtt_ms", "30"));
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.request_delay_frames", "3"));
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.link_timeout_ms", "5"));
  auto c = NetConfig::FromSettings(s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->port_base, 40000);
  EXPECT_EQ(c->bind_addr, 0x7F000001u);
  EXPECT_EQ(c->beacon_addr, kInAddrBroadcast);
  EXPECT_EQ(c->qos_rtt_ms, 30u);
  EXPECT_EQ(c->request_delay_frames, 3u);
  EXPECT_EQ(c->link_timeout_ms, kDefaultLinkTimeoutMs);
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "net.bind_addr", "localhost"));
  EXPECT_EQ(NetConfig::FromSettings(s)->bind_addr, 0u);
  EXPECT_FALSE(NetConfig::FromSettings(rex::SettingsRegistry())->qos_rtt_ms);
  EXPECT_GE(capture.sink().Count("net", rex::log::Level::kWarning), 2u);
}

// A port out of range is not replaced by a default: the settings cannot be read, and the
// message names the setting and the value, as for a value that is not a number.
TEST(NetConfig, APortOutOfRangeIsAnErrorNamingTheSetting) {
  struct Case {
    const char* key;
    const char* value;
    bool taken;
  };
  for (Case k : {Case{"net.port_base", "-5", false}, Case{"net.port_base", "0", false},
                 Case{"net.port_base", "65534", false}, Case{"net.port_base", "65535", false},
                 Case{"net.port_base", "70000", false}, Case{"net.port_base", "65533", true},
                 Case{"net.port_base", "1", true}, Case{"net.beacon_port", "0", false},
                 Case{"net.beacon_port", "65536", false}, Case{"net.beacon_port", "-1", false},
                 Case{"net.beacon_port", "65535", true}, Case{"net.beacon_port", "1", true}}) {
    SCOPED_TRACE(std::string(k.key) + "=" + k.value);
    rex::SettingsRegistry s;
    ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, k.key, k.value));
    auto c = NetConfig::FromSettings(s);
    ASSERT_EQ(c.has_value(), k.taken);
    if (k.taken) {
      EXPECT_EQ(std::string(k.key) == "net.port_base" ? c->port_base : c->beacon_port, std::stoi(k.value));
      continue;
    }
    EXPECT_NE(c.error().message.find(k.key), std::string::npos) << c.error().message;
    EXPECT_NE(c.error().message.find(std::string("'") + k.value + "'"), std::string::npos) << c.error().message;
    EXPECT_EQ(c.error().message.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace platform::net
