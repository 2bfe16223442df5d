// The beacon between two real processes: on loopback with the shared beacon port, and across a
// pair of network namespaces with 255.255.255.255 (skipped with the reason where namespaces
// cannot be made). Every wait is bounded by the peers' own deadlines and the test's limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "testing/net/net_test_util.h"
#include "testing/net/netns_pair.h"

namespace title::net {
namespace {

using namespace std::chrono_literals;
using test::net::ChildProcess;
using test::net::FieldOf;
using test::net::NetnsPair;
using test::net::TempDir;

// The macro must expand to the path of the peer program; PeerArgs puts it first in the argument
// list.
const std::string kPeer = ZQR_NET_TITLE_PEER_PATH;

// How a peer ended; code is -1 when it had to be killed.
struct Finished {
  int code;
  std::string output;
};

// The default of 25 s is longer than the 20 s deadline given to the peers, so a stuck peer should
// end by itself and report its own code before it is killed here.
Finished Finish(ChildProcess& p, std::chrono::milliseconds timeout = 25s) {
  auto code = p.Wait(timeout);
  if (!code) {
    p.Kill();
    // Waits again after the kill, so that the process has had time to end before its output is
    // collected.
    p.Wait(5s);
    return {-1, p.Output() + "\n(killed after the test's time limit)"};
  }
  return {*code, p.Output()};
}

// Polls every 5 ms against the steady clock, so a change of the system time cannot stretch or
// shorten the wait.
bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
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

// Runs a host and a searcher; returns the searcher's output after checking both ended well.
std::string HostAndSearch(const std::function<std::vector<std::string>(int, const std::string&,
                                                                       std::vector<std::string>)>& args) {
  // Declared before the processes, so the directory is destroyed after them.
  TempDir dir;
  ChildProcess host, search;
  std::string error;
  // The checks here are EXPECT and not ASSERT because a fatal assertion cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(host.Start(args(1, "beacon-host", {"--rendezvous=" + dir.path(), "--name=h", "--host-name=Hana"}), &error))
      << error;
  // The searcher must not start before the host is ready: its first probe would find nobody, and
  // the tests that demand a single probe would fail.
  EXPECT_TRUE(WaitForFile(dir.path() + "/h.ready", 10s)) << host.Output();
  EXPECT_TRUE(search.Start(args(0, "beacon-search", {"--rendezvous=" + dir.path(), "--name=s", "--expect-host=Hana",
                                                     "--max-probes=3"}),
                           &error))
      << error;
  Finished s = Finish(search);
  Finished h = Finish(host);
  EXPECT_EQ(s.code, 0) << s.output;
  EXPECT_EQ(h.code, 0) << h.output;
  EXPECT_EQ(FieldOf(s.output, "found"), "1") << s.output;
  EXPECT_EQ(FieldOf(s.output, "host"), "Hana") << s.output;
  // At least one and not exactly one, since a host may answer several probes. Text without a
  // number reads as 0 and fails.
  EXPECT_GE(std::atoi(FieldOf(h.output, "replies").c_str()), 1) << h.output;
  return s.output;
}

TEST(LanBeaconPeers, AHostOnLoopbackIsFoundByTheFirstProbe) {
  // Seven ports in a row: side 0 starts at base, side 1 at base + 3, and both share base + 6 for
  // the beacon. With base 5000 that is 5000, 5003 and 5006. Both sides bind the same loopback
  // address, so their own ports must not overlap.
  const uint16_t base = test::net::FindFreePortBlock(7);
  ASSERT_NE(base, 0);
  const std::string beacon = "--net.beacon_port=" + std::to_string(base + 6);
  auto args = [&](int side, const std::string& role, std::vector<std::string> more) {
    more.insert(more.end(), {beacon, "--net.bind_addr=127.0.0.1", "--net.beacon_addr=127.255.255.255",
                             "--net.port_base=" + std::to_string(base + 3 * side)});
    return PeerArgs(role, more);
  };
  const std::string out = HostAndSearch(args);
  EXPECT_EQ(FieldOf(out, "probes"), "1") << out;
}

class LanBeaconNetns : public ::testing::TestWithParam<NetnsPair::Options> {};

TEST_P(LanBeaconNetns, AHostInTheOtherNamespaceIsFoundWithinThreeProbes) {
  const NetnsPair::Options options = GetParam();
  if (std::string why = NetnsPair::Unavailable(options); !why.empty()) GTEST_SKIP() << why;
  std::string error;
  auto pair = NetnsPair::Create(options, &error);
  if (!pair) GTEST_SKIP() << "network namespaces cannot be made here: " << error;
  auto args = [&](int side, const std::string& role, std::vector<std::string> more) {
    // Both sides can use the same port numbers because each network namespace has its own.
    more.insert(more.end(), {"--net.bind_addr=" + pair->AddressText(side), "--net.beacon_addr=255.255.255.255",
                             "--net.port_base=41000", "--net.beacon_port=41010"});
    // Wraps the peer's command line so that it runs inside the namespace of the given side.
    return pair->Exec(side, PeerArgs(role, more));
  };
  // Several searches, so that the lossy link is really exercised.
  const int runs = options.loss_percent ? 5 : 1;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(run);
    const std::string out = HostAndSearch(args);
    std::cout << out;
    const int probes = std::atoi(FieldOf(out, "probes").c_str());
    // A link without loss or delay has no excuse for a second probe; otherwise up to three are
    // accepted, the same limit the searcher is given.
    if (options.loss_percent == 0 && options.delay_ms == 0) {
      EXPECT_EQ(probes, 1) << out;
    } else {
      EXPECT_LE(probes, 3) << out;
    }
  }
}

// The last argument names the cases: a non-zero delay gives LossAndDelay, zero gives Plain.
// GoogleTest needs these names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Links, LanBeaconNetns,
                         ::testing::Values(NetnsPair::Options{0, 0}, NetnsPair::Options{5, 50}),
                         [](const auto& info) { return info.param.delay_ms ? std::string("LossAndDelay") : std::string("Plain"); });

}  // namespace
}  // namespace title::net
