// Two match sessions in two processes of the title peer: discovery, join and 1,200 applied
// frames in lockstep, with equal applied-input logs on both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/net/net_test_util.h"

namespace title::net {
namespace {

using namespace std::chrono_literals;
using test::net::ChildProcess;
using test::net::FieldOf;
using test::net::TempDir;

const std::string kPeer = ZQR_NET_TITLE_PEER_PATH;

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

struct PairRun {
  std::string host, client;
  int host_code = 0, client_code = 0;
  std::string host_log, client_log;
};

// Runs host and client over loopback with the given discovery.
PairRun RunPair(const std::string& discovery, long frames) {
  TempDir dir;
  const uint16_t base = test::net::FindFreePortBlock(7);
  EXPECT_NE(base, 0);
  auto args = [&](const std::string& side, const std::string& name, uint16_t port_base) {
    return std::vector<std::string>{kPeer, "--role=match", "--side=" + side, "--rendezvous=" + dir.path(),
                                    "--discovery=" + discovery, "--frames=" + std::to_string(frames),
                                    "--deadline-ms=100000", "--net.bind_addr=127.0.0.1",
                                    "--net.port_base=" + std::to_string(port_base),
                                    "--net.beacon_port=" + std::to_string(base + 6),
                                    "--net.live_dir=" + dir.path() + "/live", "--xam.user_name=" + name,
                                    "--net.input_log=" + dir.path() + "/" + side + ".log"};
  };
  std::filesystem::create_directories(dir.path() + "/live");
  PairRun r;
  ChildProcess host, client;
  std::string error;
  EXPECT_TRUE(host.Start(args("host", "Hana", base), &error)) << error;
  EXPECT_TRUE(client.Start(args("client", "Kai", static_cast<uint16_t>(base + 3)), &error)) << error;
  r.client = Finish(client, &r.client_code);
  r.host = Finish(host, &r.host_code);
  r.host_log = ReadAll(dir.path() + "/host.log");
  r.client_log = ReadAll(dir.path() + "/client.log");
  return r;
}

// The first `frames` lines of a log.
std::string Head(const std::string& log, long frames) {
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
    EXPECT_EQ(FieldOf(r.client, "discovered"), discovery == "lan" ? "beacon" : "registry") << r.client;
    for (const std::string* out : {&r.host, &r.client}) {
      EXPECT_EQ(FieldOf(*out, "joined"), "1") << *out;
      EXPECT_EQ(FieldOf(*out, "breakoffs"), "0") << *out;
      EXPECT_GE(std::stol("0" + FieldOf(*out, "applied")), 1200) << *out;
    }
    // Equal logs as far as both applied.
    ASSERT_FALSE(r.host_log.empty());
    EXPECT_EQ(Head(r.host_log, 1200), Head(r.client_log, 1200));
    std::printf("%s: host held=%s delay=%s, client held=%s delay=%s\n", discovery.c_str(),
                FieldOf(r.host, "held").c_str(), FieldOf(r.host, "delay").c_str(), FieldOf(r.client, "held").c_str(),
                FieldOf(r.client, "delay").c_str());
  }
}

}  // namespace
}  // namespace title::net
