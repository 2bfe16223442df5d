// Two or three real processes over the host's sockets: on loopback, and across a pair of
// network namespaces (skipped with the reason where namespaces cannot be made).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/net/net_stack.h"
#include "platform/net/peer_link.h"
#include "testing/net/net_test_util.h"
#include "testing/net/netns_pair.h"

namespace test::net {
namespace {

using namespace platform::net;
using namespace std::chrono_literals;

const std::string kPeer = ZQR_NET_PEER_PATH;

struct Finished {
  int code;
  std::string output;
};

// The default of 25 s is longer than the 20000 ms deadline PeerArgs hands to each peer, so a peer
// that keeps its deadline ends first and its own output explains the failure. After a kill the
// second Wait reaps the process before its output is read. The code reported is then -1, not the
// 137 that Wait gives for SIGKILL.
Finished Finish(ChildProcess& p, std::chrono::milliseconds timeout = 25s) {
  auto code = p.Wait(timeout);
  if (!code) {
    p.Kill();
    p.Wait(5s);
    return {-1, p.Output() + "\n(killed after the test's time limit)"};
  }
  return {*code, p.Output()};
}

// Polls every 5 ms and gives false once the timeout is spent. Only existence is checked, not
// content, so the tests wait on a separate .ready file before they rely on anything else a peer
// provides.
bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::vector<std::string> PeerArgs(const std::string& role, std::vector<std::string> more) {
  std::vector<std::string> args{kPeer, "--role=" + role, "--deadline-ms=20000"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void ExpectVdpExchange(const Finished& f, int count) {
  EXPECT_EQ(f.code, 0) << f.output;
  EXPECT_EQ(FieldOf(f.output, "received"), std::to_string(count)) << f.output;
  EXPECT_EQ(FieldOf(f.output, "token").rfind("198.51.100.", 0), 0u) << f.output;
  EXPECT_EQ(FieldOf(f.output, "port"), "1000") << f.output;
}

TEST(NetPeers, TwoProcessesOnLoopbackExchangeVirtualPortDatagramsBothWays) {
  TempDir dir;
  // Six ports serve two instances with three each: with base 30000, a starts at 30000 and b at
  // 30003.
  uint16_t base = FindFreePortBlock(6);
  ASSERT_NE(base, 0);
  std::vector<std::string> common{"--rendezvous=" + dir.path(), "--count=40", "--net.bind_addr=127.0.0.1"};
  ChildProcess a, b;
  std::string error;
  auto args_a = PeerArgs("vdp", common);
  args_a.insert(args_a.end(), {"--name=a", "--peer=b", "--net.port_base=" + std::to_string(base)});
  auto args_b = PeerArgs("vdp", common);
  args_b.insert(args_b.end(), {"--name=b", "--peer=a", "--net.port_base=" + std::to_string(base + 3)});
  ASSERT_TRUE(a.Start(args_a, &error)) << error;
  ASSERT_TRUE(b.Start(args_b, &error)) << error;
  ExpectVdpExchange(Finish(a), 40);
  ExpectVdpExchange(Finish(b), 40);
}

TEST(NetPeers, OneProbeToTheBeaconPortReachesTwoInstancesOnOneHost) {
  TempDir dir;
  // Two instances with three ports each, and one beacon port that both share: with base 30000 they
  // start at 30000 and 30003, and the beacon port is 30006.
  uint16_t base = FindFreePortBlock(7);
  ASSERT_NE(base, 0);
  std::string beacon = "--net.beacon_port=" + std::to_string(base + 6);
  ChildProcess l1, l2;
  std::string error;
  ASSERT_TRUE(l1.Start(PeerArgs("beacon-listen", {"--rendezvous=" + dir.path(), "--name=l1", beacon,
                                                  "--net.port_base=" + std::to_string(base)}),
                       &error));
  ASSERT_TRUE(l2.Start(PeerArgs("beacon-listen", {"--rendezvous=" + dir.path(), "--name=l2", beacon,
                                                  "--net.port_base=" + std::to_string(base + 3)}),
                       &error));
  // The probe is sent once, so it must wait for both listeners; one that was not ready yet would
  // miss it and fail the count below.
  ASSERT_TRUE(WaitForFile(dir.path() + "/l1.ready", 10s)) << l1.Output();
  ASSERT_TRUE(WaitForFile(dir.path() + "/l2.ready", 10s)) << l2.Output();

  // This process is the third instance: one probe to 255.255.255.255:1002, which the
  // stand-in sends to the loopback network's broadcast address.
  NetConfig config;
  config.port_base = static_cast<uint16_t>(FindFreePortBlock(3));
  config.bind_addr = 0x7F000001;
  config.beacon_port = static_cast<uint16_t>(base + 6);
  LinuxNetBackend backend;
  NetStack net(backend, config);
  uint32_t s = net.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoUdp);
  uint8_t one = 1;
  ASSERT_EQ(net.NetDll_setsockopt(kCallerTitle, s, kSolSocket, kSoBroadcast, &one, 1), 0);
  uint8_t probe[16] = {0x01, 0x33, 0x05, 0x4E, 0, 0, 0, 1};
  XSockAddrIn to;
  to.family = kAfInet;
  to.port = kGuestBeaconPort;
  to.address = kInAddrBroadcast;
  ASSERT_EQ(net.NetDll_sendto(kCallerTitle, s, probe, sizeof probe, 0, &to, sizeof to), 16)
      << net.NetDll_WSAGetLastError(kCallerTitle);
  // Each listener has to report exactly one probe, so a datagram that reached only one of them, or
  // reached one twice, fails the test.
  for (ChildProcess* p : {&l1, &l2}) {
    Finished f = Finish(*p, 10s);
    EXPECT_EQ(f.code, 0) << f.output;
    EXPECT_EQ(FieldOf(f.output, "heard"), "1") << f.output;
  }
}

// This process joins a link hosted by a child, then ends the child with SIGKILL, which leaves it
// no chance to close the link itself. The loss therefore has to be noticed on this side.
TEST(NetPeers, AKilledPeerProcessGivesALossWithinTheTimeOut) {
  TempDir dir;
  uint16_t base = FindFreePortBlock(6);
  ASSERT_NE(base, 0);
  ChildProcess host;
  std::string error;
  ASSERT_TRUE(host.Start(PeerArgs("link-host", {"--rendezvous=" + dir.path(), "--name=h", "--net.bind_addr=127.0.0.1",
                                                "--net.port_base=" + std::to_string(base)}),
                         &error));
  ASSERT_TRUE(WaitForFile(dir.path() + "/h.ready", 10s)) << host.Output();
  std::ifstream in(dir.path() + "/h.addr");
  std::string hex;
  in >> hex;
  XnAddr addr;
  // The 36 address bytes are written as 72 hex digits. The length is checked first because substr
  // and stoi would throw on shorter text; "0a1f" would give the bytes 0x0A and 0x1F.
  ASSERT_EQ(hex.size(), 72u);
  for (size_t i = 0; i < 36; ++i) addr.bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));

  NetConfig config;
  config.bind_addr = 0x7F000001;
  config.port_base = static_cast<uint16_t>(base + 3);
  config.link_timeout_ms = 2000;
  LinuxNetBackend backend;
  NetStack net(backend, config);
  PeerLinks links(net);
  PeerEndpointParams params{0, kGuestLinkPort};
  uint32_t ep = 0;
  ASSERT_EQ(links.CreatePeerEndpoint(&params, 0, &ep), 0);
  XnKid kid;
  uint32_t token = 0;
  ASSERT_EQ(net.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &addr, &kid, &token), 0);
  PeerAddress address{token, kGuestLinkPort};
  ASSERT_EQ(links.OpenPeerConnection(ep, &address, "join", 4, nullptr, 3, 3, nullptr), 0);
  // Pumps the endpoint until it yields an event or the limit passes. It returns the first event
  // whatever its kind, so an unexpected one fails the comparisons below instead of being skipped.
  auto next_event = [&](std::chrono::milliseconds limit) -> std::optional<std::pair<uint32_t, uint32_t>> {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      PeerEvent* e = nullptr;
      if (links.PumpPeerObject(ep, 0, &e) == 0) {
        // The two kinds are copied out first, since the event must not be read once it has been
        // released.
        auto kinds = std::make_pair(e->kind, e->sub_kind);
        links.ReleasePeerEvent(e);
        return kinds;
      }
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  };
  auto connected = next_event(10s);
  ASSERT_TRUE(connected) << host.Output();
  EXPECT_EQ(*connected, std::make_pair(kPeerEventConnection, kPeerConnected));
  auto killed_at = std::chrono::steady_clock::now();
  host.Kill();
  // With a link timeout of 2000 ms the wait lasts up to 3000 ms, while the last check allows 2500
  // ms from just before the kill. The wider wait separates a late loss report from none at all.
  auto lost = next_event(std::chrono::milliseconds(config.link_timeout_ms + 1000));
  ASSERT_TRUE(lost);
  EXPECT_EQ(*lost, std::make_pair(kPeerEventConnection, kPeerLost));
  EXPECT_LE(std::chrono::steady_clock::now() - killed_at, std::chrono::milliseconds(config.link_timeout_ms + 500));
}

void ExpectFound(const Finished& f, const std::string& host) {
  EXPECT_EQ(f.code, 0) << f.output;
  EXPECT_EQ(FieldOf(f.output, "host"), host) << f.output;
  EXPECT_EQ(FieldOf(f.output, "filled"), "1") << f.output;
  EXPECT_EQ(FieldOf(f.output, "linked"), "1") << f.output;
}

TEST(NetPeers, AnOnlineHostIsFoundByAnotherProcessThroughASharedFolder) {
  TempDir dir, live;
  uint16_t base = FindFreePortBlock(6);
  ASSERT_NE(base, 0);
  std::string folder = "--net.live_dir=" + live.path();
  ChildProcess host, finder;
  std::string error;
  ASSERT_TRUE(host.Start(PeerArgs("live-host", {"--rendezvous=" + dir.path(), "--name=a", folder, "--xam.user_name=Alice",
                                                "--net.bind_addr=127.0.0.1", "--net.port_base=" + std::to_string(base),
                                                "--run-ms=15000"}),
                         &error));
  ASSERT_TRUE(WaitForFile(dir.path() + "/a.ready", 10s)) << host.Output();
  // The finder gets no rendezvous folder, so it can learn of the host only through the live
  // folder, and it starts once the host has reported ready.
  ASSERT_TRUE(finder.Start(PeerArgs("live-find", {folder, "--xam.user_name=Bob", "--expect-host=Alice",
                                                  "--net.bind_addr=127.0.0.1",
                                                  "--net.port_base=" + std::to_string(base + 3)}),
                           &error));
  ExpectFound(Finish(finder), "Alice");
  // The finder is done with the host, so the test ends it rather than wait out its 15000 ms; its
  // exit code is not checked.
  host.Kill();
}

class NetnsPeers : public ::testing::TestWithParam<NetnsPair::Options> {};

TEST_P(NetnsPeers, BroadcastProbesAndVirtualPortDatagramsCrossThePair) {
  NetnsPair::Options options = GetParam();
  if (std::string why = NetnsPair::Unavailable(options); !why.empty()) GTEST_SKIP() << why;
  std::string error;
  // Declared ahead of the child processes, which live in the inner blocks, so they are killed and
  // reaped before the pair's destructor deletes the namespaces they run in.
  auto pair = NetnsPair::Create(options, &error);
  if (!pair) GTEST_SKIP() << "network namespaces cannot be made here: " << error;

  TempDir dir;
  // Wraps a peer's command line so that it runs inside one side's namespace. Both sides can use
  // ports 41000 and 41010 because each network namespace has its own port space.
  auto in = [&](int side, const std::string& role, std::vector<std::string> more) {
    more.insert(more.end(), {"--net.bind_addr=" + pair->AddressText(side), "--net.beacon_addr=255.255.255.255",
                             "--net.port_base=41000", "--net.beacon_port=41010"});
    return pair->Exec(side, PeerArgs(role, more));
  };

  // Datagrams on virtual port 1000, both ways.
  {
    ChildProcess a, b;
    ASSERT_TRUE(a.Start(in(0, "vdp", {"--rendezvous=" + dir.path(), "--name=a", "--peer=b", "--count=30"}), &error));
    ASSERT_TRUE(b.Start(in(1, "vdp", {"--rendezvous=" + dir.path(), "--name=b", "--peer=a", "--count=30"}), &error));
    ExpectVdpExchange(Finish(a), 30);
    ExpectVdpExchange(Finish(b), 30);
  }
  // Probes broadcast to 255.255.255.255 inside the namespaces, answered by broadcasts.
  {
    ChildProcess answerer, prober;
    ASSERT_TRUE(answerer.Start(in(1, "beacon-listen", {"--rendezvous=" + dir.path(), "--name=h", "--answer",
                                                       "--linger-ms=1500"}),
                               &error));
    ASSERT_TRUE(WaitForFile(dir.path() + "/h.ready", 10s)) << answerer.Output();
    ASSERT_TRUE(prober.Start(in(0, "beacon-probe", {"--count=60", "--interval-ms=15", "--wait-ms=1000"}), &error));
    Finished p = Finish(prober);
    Finished h = Finish(answerer);
    std::cout << "prober: " << p.output << "answerer: " << h.output;
    EXPECT_EQ(p.code, 0) << p.output;
    EXPECT_EQ(h.code, 0) << h.output;
    int answered = std::atoi(FieldOf(p.output, "answered").c_str());
    int lost = std::atoi(FieldOf(p.output, "lost").c_str());
    // FieldOf gives an empty string for a missing field and atoi turns that into 0, so a prober
    // that printed no counts fails here with 0 instead of 60.
    EXPECT_EQ(answered + lost, 60) << p.output;
    EXPECT_EQ(FieldOf(p.output, "duplicated"), "0") << p.output;
    if (options.loss_percent == 0) {
      EXPECT_EQ(answered, 60) << p.output;
    } else {
      // A probe and its answer each cross a lossy side: 0.95 * 0.95 is about 0.90, or some 54 of
      // 60, so a floor of 40 leaves room for bad luck.
      EXPECT_GE(answered, 40) << p.output;  // about 90% with 5% loss each way
    }
  }
  // An online host in one namespace is found from the other through the shared folder.
  {
    TempDir live;
    // Network namespaces separate interfaces and ports, not files, so both sides reach the same
    // folder by the same path.
    std::string folder = "--net.live_dir=" + live.path();
    ChildProcess host, finder;
    ASSERT_TRUE(host.Start(in(0, "live-host", {"--rendezvous=" + dir.path(), "--name=live", folder,
                                                "--xam.user_name=Alice", "--run-ms=15000"}),
                           &error));
    ASSERT_TRUE(WaitForFile(dir.path() + "/live.ready", 10s)) << host.Output();
    ASSERT_TRUE(finder.Start(in(1, "live-find", {folder, "--xam.user_name=Bob", "--expect-host=Alice"}), &error));
    ExpectFound(Finish(finder), "Alice");
    host.Kill();
  }
}

// The first pair has neither loss nor delay, the second 5% loss and 50 ms each way. Names are
// chosen by delay alone and must be unique within the suite, so another entry without delay would
// clash with Plain.
INSTANTIATE_TEST_SUITE_P(Links, NetnsPeers,
                         ::testing::Values(NetnsPair::Options{0, 0}, NetnsPair::Options{5, 50}),
                         [](const auto& info) { return info.param.delay_ms ? std::string("LossAndDelay") : std::string("Plain"); });

}  // namespace
}  // namespace test::net
