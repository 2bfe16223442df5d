// Two session cores in two processes over loopback: the join over the real peer link, then a
// minute of match play (3,600 frames) of input blocks on the real game socket.
#include <gtest/gtest.h>

#include <thread>

#include "testing/net/net_test_util.h"

namespace title::net {
namespace {

using namespace std::chrono_literals;
using test::net::ChildProcess;
using test::net::FieldOf;
using test::net::TempDir;

const std::string kPeer = ZQR_NET_TITLE_PEER_PATH;

// The peers' frames are bounded by their count; the time limits (the peers' own deadline, and
// this wait a little longer) only stop a run that hangs, and are generous for a loaded machine.
std::string Finish(ChildProcess& p, int* code) {
  auto c = p.Wait(250s);
  if (!c) {
    p.Kill();
    p.Wait(5s);
    *code = -1;
    return p.Output() + "\n(killed after the test's time limit)";
  }
  *code = *c;
  return p.Output();
}

TEST(LobbyPeers, AJoinAndAMinuteOfBlocksBetweenTwoProcesses) {
  TempDir dir;
  const uint16_t base = test::net::FindFreePortBlock(7);
  ASSERT_NE(base, 0);
  auto args = [&](const std::string& side, const std::string& name, uint16_t port_base) {
    return std::vector<std::string>{kPeer, "--role=lobby", "--side=" + side, "--rendezvous=" + dir.path(),
                                    "--frames=3600", "--deadline-ms=240000", "--net.bind_addr=127.0.0.1",
                                    "--net.port_base=" + std::to_string(port_base),
                                    "--net.beacon_port=" + std::to_string(base + 6), "--xam.user_name=" + name};
  };
  ChildProcess host, client;
  std::string error;
  ASSERT_TRUE(host.Start(args("host", "Hana", base), &error)) << error;
  ASSERT_TRUE(client.Start(args("client", "Kai", static_cast<uint16_t>(base + 3)), &error)) << error;
  int client_code = 0, host_code = 0;
  const std::string c = Finish(client, &client_code);
  const std::string h = Finish(host, &host_code);
  EXPECT_EQ(client_code, 0) << c;
  EXPECT_EQ(host_code, 0) << h;
  for (const std::string* out : {&c, &h}) {
    EXPECT_EQ(FieldOf(*out, "joined"), "1") << *out;
    EXPECT_EQ(FieldOf(*out, "received"), "3600") << *out;
  }
}

}  // namespace
}  // namespace title::net
