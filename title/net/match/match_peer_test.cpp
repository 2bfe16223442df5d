// Two match sessions in two processes of the title peer: discovery, join and 1,200 applied
// frames in lockstep, with equal applied-input logs on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The build passes the path in, and it becomes argv[0] of each process the tests start, directly
// or inside a namespace.
const std::string kPeer = ZQR_NET_TITLE_PEER_PATH;

// Waits for a peer and returns its whole output, which the expectations print on failure. A peer
// still running after 110 s is killed and gets the code -1, so the callers' comparison with 0
// fails. The second wait lets the killed process end before its output is read.
std::string Finish(ChildProcess& p, int* code) {
  auto c = p.Wait(110s);
  if (!c) {
    p.Kill();
    p.Wait(5s);
    *code = -1;
    return p.Output() + "\n(killed after the test's time limit)";
  }
  *code = *c;
  return p.Output();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the two processes left behind. It holds copies, because the directory with the logs belongs
// to RunPair and goes out of scope there.
struct PairRun {
  std::string host, client;
  int host_code = 0, client_code = 0;
  std::string host_log, client_log;
};

// Runs host and client over loopback with the given discovery.
PairRun RunPair(const std::string& discovery, long frames) {
  TempDir dir;
  // Both processes share one loopback address, so their ports must differ. With a base of 40000
  // the host starts at 40000, the client at 40003, and both use 40006 for the beacon, which makes
  // seven.
  const uint16_t base = test::net::FindFreePortBlock(7);
  EXPECT_NE(base, 0);
  auto args = [&](const std::string& side, const std::string& name, uint16_t port_base) {
    return std::vector<std::string>{kPeer, "--role=match", "--side=" + side, "--rendezvous=" + dir.path(),
                                    "--discovery=" + discovery, "--frames=" + std::to_string(frames),
                                    "--deadline-ms=100000", "--net.bind_addr=127.0.0.1",
                                    "--net.port_base=" + std::to_string(port_base),
                                    "--net.beacon_port=" + std::to_string(base + 6),
                                    "--net.live_dir=" + dir.path() + "/live", "--xam.user_name=" + name,
                                    "--net.input_log=" + dir.path() + "/" + side + ".log", "--frame-ms=2"};
  };
  // Both peers are given this same directory, so it is made before either of them starts.
  std::filesystem::create_directories(dir.path() + "/live");
  PairRun r;
  ChildProcess host, client;
  std::string error;
  EXPECT_TRUE(host.Start(args("host", "Hana", base), &error)) << error;
  EXPECT_TRUE(client.Start(args("client", "Kai", static_cast<uint16_t>(base + 3)), &error)) << error;
  r.client = Finish(client, &r.client_code);
  r.host = Finish(host, &r.host_code);
  // The logs are read only after both processes have ended, so neither is still being written, and
  // while the temporary directory is in scope.
  r.host_log = ReadAll(dir.path() + "/host.log");
  r.client_log = ReadAll(dir.path() + "/client.log");
  return r;
}

// The lines of a log.
size_t Lines(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }

// The first `frames` lines of a log.
std::string Head(const std::string& log, long frames) {
  // `at` is the start of the next line, so the result keeps its last line break: two lines of
  // "a\nb\nc\n" move it to 2 and then 4, giving "a\nb\n". If the log has fewer lines, find returns
  // npos, the loop stops and substr returns the whole log.
  size_t at = 0;
  for (long i = 0; i < frames && at != std::string::npos; ++i) {
    at = log.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return log.substr(0, at);
}

TEST(MatchPeers, LockstepBetweenTwoProcessesOverLoopback) {
  for (const std::string discovery : {"lan", "online"}) {
    SCOPED_TRACE(discovery);
    const PairRun r = RunPair(discovery, 1200);
    EXPECT_EQ(r.host_code, 0) << r.host;
    EXPECT_EQ(r.client_code, 0) << r.client;
    // Shows that the client found the host by the means under test and did not get there another
    // way.
    EXPECT_EQ(FieldOf(r.client, "discovered"), discovery == "lan" ? "beacon" : "registry") << r.client;
    for (const std::string* out : {&r.host, &r.client}) {
      EXPECT_EQ(FieldOf(*out, "joined"), "1") << *out;
      EXPECT_EQ(FieldOf(*out, "breakoffs"), "0") << *out;
      // The leading "0" keeps std::stol from throwing on an empty field: "" becomes 0 and fails
      // the comparison, while "1200" becomes "01200", still 1200 in base 10.
      EXPECT_GE(std::stol("0" + FieldOf(*out, "applied")), 1200) << *out;
    }
    // Equal logs as far as both applied.
    ASSERT_FALSE(r.host_log.empty());
    // The two sides may stop at different frames, so lines past the first 1200 are not compared.
    // The check above is needed because two empty logs would be equal too.
    EXPECT_EQ(Head(r.host_log, 1200), Head(r.client_log, 1200));
    std::printf("%s: host held=%s delay=%s, client held=%s delay=%s\n", discovery.c_str(),
                FieldOf(r.host, "held").c_str(), FieldOf(r.host, "delay").c_str(), FieldOf(r.client, "held").c_str(),
                FieldOf(r.client, "delay").c_str());
  }
}

// Across two network namespaces at 16 ms frames: a plain link, an impaired one (5% loss in each
// receiving namespace, 50 ms each way), and one cut (every packet dropped in both namespaces)
// once the host has applied 600 frames.
struct NetnsCase {
  const char* name;
  NetnsPair::Options options;
  // Makes the host and client run with a mark at frame 600 and turns the expected result from no
  // break-off into a break-off on both sides.
  bool cut;
};

class MatchPeersNetns : public ::testing::TestWithParam<NetnsCase> {};

// Drops everything that reaches a namespace, from now on.
bool CutLink(const NetnsPair& pair, int side) {
  // The table has to exist before its chain. The chain holds no rules, so its drop policy decides
  // for every packet that comes to the input hook.
  for (const std::string& rule : {std::string("add table inet zqrcut"),
                                  std::string("add chain inet zqrcut in { type filter hook input priority -10; policy drop; }")}) {
    // nft joins its arguments into one command, so the rule can be split at spaces and passed
    // without a shell, which would treat the semicolons as separators.
    std::vector<std::string> argv{"nft"};
    std::istringstream words(rule);
    for (std::string w; words >> w;) argv.push_back(w);
    ChildProcess p;
    std::string error;
    if (!p.Start(pair.Exec(side, argv), &error)) return false;
    auto code = p.Wait(10s);
    if (!code || *code != 0) return false;
  }
  return true;
}

TEST_P(MatchPeersNetns, LockstepAcrossNamespaces) {
  const NetnsCase c = GetParam();
  // A machine that cannot make namespaces skips the test here or at the creation below; it does
  // not count as a failure.
  if (std::string why = NetnsPair::Unavailable(c.options); !why.empty()) GTEST_SKIP() << why;
  std::string error;
  auto pair = NetnsPair::Create(c.options, &error);
  if (!pair) GTEST_SKIP() << "network namespaces cannot be made here: " << error;
  TempDir dir;
  // Both sides can use the same port numbers because each namespace has its own address and its
  // own ports.
  auto args = [&](int side) {
    const std::string name = side == 0 ? "host" : "client";
    std::vector<std::string> argv{kPeer, "--role=match", "--side=" + name, "--rendezvous=" + dir.path(),
                                  "--discovery=lan", "--frames=1200", "--deadline-ms=115000",
                                  "--max-frames=7000", "--net.bind_addr=" + pair->AddressText(side),
                                  "--net.beacon_addr=255.255.255.255", "--net.port_base=41100",
                                  "--net.beacon_port=41110", "--xam.user_name=" + std::string(side == 0 ? "Hana" : "Kai"),
                                  "--net.input_log=" + dir.path() + "/" + name + ".log"};
    if (c.cut) argv.push_back("--mark-at=600");
    return pair->Exec(side, argv);
  };
  ChildProcess host, client;
  ASSERT_TRUE(host.Start(args(0), &error)) << error;
  ASSERT_TRUE(client.Start(args(1), &error)) << error;
  if (c.cut) {
    bool marked = false;
    // Polls for the host's mark file for up to 1000 times 100 ms, about 100 s. Cutting earlier
    // could break the link during discovery or joining, which is not what this case tests.
    for (int i = 0; i < 1000 && !marked; ++i) {
      marked = std::filesystem::exists(dir.path() + "/host.mark");
      if (!marked) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(marked) << "the host never applied 600 frames";
    ASSERT_TRUE(CutLink(*pair, 0) && CutLink(*pair, 1)) << "the cut could not be made";
  }
  int host_code = 0, client_code = 0;
  const std::string cl = Finish(client, &client_code);
  const std::string ho = Finish(host, &host_code);
  EXPECT_EQ(host_code, 0) << ho;
  EXPECT_EQ(client_code, 0) << cl;
  const std::string host_log = ReadAll(dir.path() + "/host.log"), client_log = ReadAll(dir.path() + "/client.log");
  // After a cut the sides need not end on the same frame, so only the shared part is compared:
  // with 640 and 632 lines, the first 632 of each. Lockstep requires that part to be identical.
  const size_t common = std::min(Lines(host_log), Lines(client_log));
  EXPECT_EQ(Head(host_log, static_cast<long>(common)), Head(client_log, static_cast<long>(common)));
  for (const std::string* out : {&ho, &cl}) {
    EXPECT_EQ(FieldOf(*out, "joined"), "1") << *out;
    // A cut peer must still exit with 0, as checked above: it has to notice the loss, break off
    // and end by itself. The 600 applied frames show that the match was running before that.
    if (c.cut) {
      EXPECT_EQ(FieldOf(*out, "broken_off"), "1") << *out;
      EXPECT_GE(std::stol("0" + FieldOf(*out, "applied")), 600) << *out;
    } else {
      EXPECT_EQ(FieldOf(*out, "breakoffs"), "0") << *out;
      EXPECT_GE(std::stol("0" + FieldOf(*out, "applied")), 1200) << *out;
    }
  }
  if (!c.cut) {
    // Without this a plain or impaired run could pass on a short common part.
    EXPECT_GE(common, 1200u);
  }
  std::printf("%s: host held=%s delay=%s broken_off=%s; client held=%s delay=%s broken_off=%s\n", c.name,
              FieldOf(ho, "held").c_str(), FieldOf(ho, "delay").c_str(), FieldOf(ho, "broken_off").c_str(),
              FieldOf(cl, "held").c_str(), FieldOf(cl, "delay").c_str(), FieldOf(cl, "broken_off").c_str());
  // The plain link keeps the shortest delay (a frame or two more when the machine is loaded
  // and the round trip with it); 100 ms of round trip steer it longer than any plain run.
  const int delay = std::atoi(FieldOf(ho, "delay").c_str());
  if (!c.cut && c.options.delay_ms == 0) {
    // 2 is kMinInputDelay, the lower end of the range the delay is clamped to.
    EXPECT_GE(delay, 2) << ho;
    EXPECT_LE(delay, 4) << ho;
  }
  if (c.options.delay_ms != 0) {
    EXPECT_GE(delay, 5) << ho;
    EXPECT_EQ(FieldOf(cl, "delay"), FieldOf(ho, "delay"));  // the state blocks carry it to the client
  }
}

// The options are the loss in percent and the delay in milliseconds each way. The case name
// becomes part of the test name, as in Links/MatchPeersNetns.LockstepAcrossNamespaces/Cut, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Links, MatchPeersNetns,
                         ::testing::Values(NetnsCase{"Plain", {0, 0}, false}, NetnsCase{"Impaired", {5, 50}, false},
                                           NetnsCase{"Cut", {0, 0}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace title::net
