// The network stand-in against plain host sockets, on loopback, in the same run.
// Compare each pair by time per iteration (Stack/... over Baseline/...):
//   RoundTrip64: one 64-byte datagram there and back between two NetStacks (virtual port 1000,
//   association lookup on both ends) against sendto/recvfrom on two plain UDP sockets.
//   Link10k: 10,000 1 KiB messages on channel 0x7FFFFFFE from one peer-link endpoint to
//   another against the same bytes over one plain TCP socket pair (bytes/s as throughput).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/net/peer_link.h"
#include "testing/net/datagram_keys.h"
#include "testing/net/net_test_util.h"

namespace {

using namespace platform::net;

int PlainSocket(sockaddr_in* bound) {
  // Binds to port 0, so the kernel picks a free port, and getsockname then reports it through
  // bound for the other side to send to. The socket is non-blocking because SpinReceive polls it.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof *bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(bound), &len);
  return fd;
}

// Busy-waits instead of sleeping, so no wake-up delay enters the round trip. Every failed receive
// is retried, so the datagram must already have been sent: one thread plays both sides.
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

// One end of the stack benchmarks: a NetStack with a datagram socket bound to the game port. Two
// instances can bind the same virtual port because each has its own host port base.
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
  // Must stay declared before stack: members are constructed in declaration order, and stack's
  // constructor is given backend.
  LinuxNetBackend backend;
  NetStack stack;
  uint32_t socket = kInvalidSocket;
};

void Stack_RoundTrip64(benchmark::State& state) {
  // Six ports are shared by two instances, three apart: with a base of 40000, a starts at 40000
  // and b at 40003. A result of 0 means no block was found.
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
  // Each side turns the other's XnAddr into the address it will send to, under the same kid. Both
  // directions are set up before the loop because b replies through to_a.
  a.stack.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &b.stack.OwnXnAddr(), &kid, &to_b.address);
  b.stack.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &a.stack.OwnXnAddr(), &kid, &to_a.address);
  test::net::PairTestDatagramKeys(a.stack, b.stack, kid);  // as the peer link sets them
  uint8_t out[64] = {1}, in[128];
  XSockAddrIn from;
  int32_t from_length = sizeof from;
  // The counterpart of SpinReceive: it polls until recvfrom stops returning a negative value, so
  // both pairs wait in the same way.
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

constexpr int kMessages = 10'000;
constexpr size_t kMessageSize = 1024;

void Baseline_Link10k(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(listener, 1);
  socklen_t len = sizeof sa;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  // Connecting while the socket still blocks lets the kernel finish the handshake through the
  // listen queue, so accept4 can follow on the same thread. Set non-blocking any earlier, connect
  // could return before the link was up.
  int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int in = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // Turns off Nagle's algorithm, so a small remainder of a message isn't held back waiting for an
  // acknowledgement.
  int one = 1;
  ::setsockopt(out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(out, F_SETFL, O_NONBLOCK);
  std::vector<uint8_t> message(kMessageSize, 0x5A), sink(65536);
  const size_t total = static_cast<size_t>(kMessages) * kMessageSize;
  for (auto _ : state) {
    size_t sent = 0, received = 0;
    int whole = 0;
    size_t offset = 0;
    // One thread must alternate between writing and reading: 10,240,000 bytes can exceed what the
    // socket buffers hold, and a writer that waited for room would never reach the read. Exactly
    // total bytes are sent, so nothing is left in the stream for the next iteration.
    while (received < total) {
      // As the stand-in's loop does: write while the socket takes it, then read what is there.
      while (whole < kMessages) {
        ssize_t n = ::send(out, message.data() + offset, kMessageSize - offset, MSG_NOSIGNAL);
        if (n <= 0) break;
        // A send may take part of a message: after 600 of 1024 bytes, offset is 600 and the next
        // call offers the remaining 424. When the socket is full, offset keeps its place for the
        // next round.
        offset += static_cast<size_t>(n);
        sent += static_cast<size_t>(n);
        if (offset == kMessageSize) {
          offset = 0;
          ++whole;
        }
      }
      ssize_t r;
      while ((r = ::recv(in, sink.data(), sink.size(), 0)) > 0) received += static_cast<size_t>(r);
    }
    benchmark::DoNotOptimize(sent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
  ::close(in);
  ::close(out);
  ::close(listener);
}

void Stack_Link10k(benchmark::State& state) {
  uint16_t base = test::net::FindFreePortBlock(6);
  if (base == 0) {
    state.SkipWithError("no free loopback ports");
    return;
  }
  Instance a(base), b(static_cast<uint16_t>(base + 3));
  PeerLinks la(a.stack), lb(b.stack);
  PeerEndpointParams params{0, kGuestLinkPort};
  uint32_t ea = 0, eb = 0;
  la.CreatePeerEndpoint(&params, 0, &ea);
  lb.CreatePeerEndpoint(&params, 0, &eb);
  // b must accept connections before a opens one.
  lb.SetPeerEndpointAccepting(eb, 1);
  XnKid kid;
  uint32_t token = 0;
  // Only a needs an address for its peer, since a opens the connection and the data flows from a
  // to b.
  a.stack.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &b.stack.OwnXnAddr(), &kid, &token);
  PeerAddress address{token, kGuestLinkPort};
  uint32_t connection = 0;
  la.OpenPeerConnection(ea, &address, "join", 4, nullptr, 1, 1, &connection);
  bool linked = false;
  // Opening completes only as both ends are pumped in turn: b receives the request and accepts it,
  // then a receives the connected event. The round limit keeps a failed link from hanging the run.
  for (int i = 0; i < 100000 && !linked; ++i) {
    PeerEvent* e = nullptr;
    // A return of 0 means an event was delivered, and each delivered event is released after its
    // last use.
    if (lb.PumpPeerObject(eb, 0, &e) == 0) {
      if (e->kind == kPeerEventRequest) lb.AcceptPeerRequest(e, "ok", 2, nullptr, 2, 2, nullptr);
      lb.ReleasePeerEvent(e);
    }
    if (la.PumpPeerObject(ea, 0, &e) == 0) {
      linked = e->kind == kPeerEventConnection && e->sub_kind == kPeerConnected;
      la.ReleasePeerEvent(e);
    }
  }
  if (!linked) {
    state.SkipWithError("the peer link did not come up");
    return;
  }
  std::vector<uint8_t> message(kMessageSize, 0x5A);
  PeerBuffer buffer{message.data(), static_cast<uint32_t>(message.size())};
  for (auto _ : state) {
    int sent = 0, received = 0;
    // Sending stops at the first refusal and resumes from the same count next round, after both
    // ends have been pumped. At most 10,000 messages are sent, so when received reaches that
    // number none is still in flight for the next iteration.
    while (received < kMessages) {
      while (sent < kMessages && la.SendPeerData(connection, kPeerTargetControl, &buffer, 1, 0, 0, 1) == 0) ++sent;
      PeerEvent* e = nullptr;
      la.PumpPeerObject(ea, 0, &e);  // flushes the sender
      if (e != nullptr) la.ReleasePeerEvent(e);
      while (lb.PumpPeerObject(eb, 0, &e) == 0) {
        // Other kinds of event can arrive here too, so only whole 1 KiB messages count, while
        // every event is released.
        if (e->kind == kPeerEventMessage && e->payload_size == kMessageSize) ++received;
        lb.ReleasePeerEvent(e);
      }
    }
  }
  // Counts payload bytes only, as the baseline does, so the two throughputs compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessages * static_cast<int64_t>(kMessageSize));
}

BENCHMARK(Baseline_RoundTrip64);
BENCHMARK(Stack_RoundTrip64);
BENCHMARK(Baseline_Link10k)->Unit(benchmark::kMillisecond);
BENCHMARK(Stack_Link10k)->Unit(benchmark::kMillisecond);

}  // namespace
