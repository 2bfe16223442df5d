// The network stand-in against plain host sockets, on loopback, in the same run.
// Compare each pair by time per iteration (Stack/... over Baseline/...):
//   RoundTrip64: one 64-byte datagram there and back between two NetStacks (virtual port 1000,
//   association lookup on both ends) against sendto/recvfrom on two plain UDP sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/net/net_stack.h"
#include "testing/net/net_test_util.h"

namespace {

using namespace platform::net;

int PlainSocket(sockaddr_in* bound) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof *bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(bound), &len);
  return fd;
}

void SpinReceive(int fd, uint8_t* buf, size_t n) {
  while (::recvfrom(fd, buf, n, 0, nullptr, nullptr) < 0) {
  }
}

void Baseline_RoundTrip64(benchmark::State& state) {
  sockaddr_in a_addr{}, b_addr{};
  int a = PlainSocket(&a_addr), b = PlainSocket(&b_addr);
  uint8_t out[64] = {1}, in[128];
  for (auto _ : state) {
    ::sendto(a, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&b_addr), sizeof b_addr);
    SpinReceive(b, in, sizeof in);
    ::sendto(b, in, 64, 0, reinterpret_cast<sockaddr*>(&a_addr), sizeof a_addr);
    SpinReceive(a, in, sizeof in);
  }
  ::close(a);
  ::close(b);
}

struct Instance {
  explicit Instance(uint16_t base) : stack(backend, Config(base)) {
    socket = stack.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoVdp);
    XSockAddrIn local;
    local.family = kAfInet;
    local.port = kGuestGamePort;
    stack.NetDll_bind(kCallerTitle, socket, &local, sizeof local);
  }
  static NetConfig Config(uint16_t base) {
    NetConfig c;
    c.bind_addr = 0x7F000001;
    c.port_base = base;
    return c;
  }
  LinuxNetBackend backend;
  NetStack stack;
  uint32_t socket = kInvalidSocket;
};

void Stack_RoundTrip64(benchmark::State& state) {
  uint16_t base = test::net::FindFreePortBlock(6);
  if (base == 0) {
    state.SkipWithError("no free loopback ports");
    return;
  }
  Instance a(base), b(static_cast<uint16_t>(base + 3));
  XnKid kid;
  kid.bytes[0] = 1;
  XSockAddrIn to_b, to_a;
  to_b.family = to_a.family = kAfInet;
  to_b.port = to_a.port = kGuestGamePort;
  a.stack.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &b.stack.OwnXnAddr(), &kid, &to_b.address);
  b.stack.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &a.stack.OwnXnAddr(), &kid, &to_a.address);
  uint8_t out[64] = {1}, in[128];
  XSockAddrIn from;
  int32_t from_length = sizeof from;
  auto spin = [&](Instance& i) {
    while (i.stack.NetDll_recvfrom(kCallerTitle, i.socket, in, sizeof in, 0, &from, &from_length) < 0) {
    }
  };
  for (auto _ : state) {
    a.stack.NetDll_sendto(kCallerTitle, a.socket, out, sizeof out, 0, &to_b, sizeof to_b);
    spin(b);
    b.stack.NetDll_sendto(kCallerTitle, b.socket, in, 64, 0, &to_a, sizeof to_a);
    spin(a);
  }
}

BENCHMARK(Baseline_RoundTrip64);
BENCHMARK(Stack_RoundTrip64);

}  // namespace
