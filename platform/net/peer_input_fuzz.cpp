// What another console's bytes do to this console's network stack, over the fake network: a
// stream to the peer-link port carrying the input's bytes as frames (after the opening keys and
// request, which are accepted, so that later frames reach a connected link), and datagrams to
// the probe port. Whatever arrives, the link must hand out only events it can account for, drop or close
// what is malformed within a bounded number of steps, and keep running.
//
// Input: byte 0 picks how the input is split (stream only, probes only, or both) and the piece
// size; the rest is sent in pieces of that size, alternating between the two ports.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/net/peer_frame.h"
#include "platform/net/peer_link.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/datagram_keys.h"
#include "testing/net/fake_network.h"

namespace {

using namespace platform::net;

constexpr uint32_t kHostIp = 0xC0000201;
constexpr uint32_t kPeerIp = 0xC0000202;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
  test::net::FakeNetwork network(3);
  NetConfig config;
  config.bind_addr = kHostIp;
  config.port_base = 3000;
  config.link_timeout_ms = 400;
  NetBackend& host_backend = network.AddHost(kHostIp);
  NetBackend& peer = network.AddHost(kPeerIp);
  auto stack = std::make_unique<NetStack>(host_backend, config);
  auto links = std::make_unique<PeerLinks>(*stack);
  PeerEndpointParams params{0, kGuestLinkPort};
  uint32_t endpoint = 0;
  if (links->CreatePeerEndpoint(&params, 0, &endpoint) != 0 || links->SetPeerEndpointAccepting(endpoint, 1) != 0) {
    __builtin_trap();
  }

  const uint8_t mode = (data[0] & 3) % 3;  // 0 (or 3) both, 1 stream, 2 probes
  const size_t piece = 1 + (data[0] >> 2);
  const HostEndpoint link_port{kHostIp, static_cast<uint16_t>(config.port_base + 1)};
  const HostEndpoint probe_port{kHostIp, static_cast<uint16_t>(config.port_base + 2)};
  const int stream = peer.Connect(link_port);
  const int datagrams = peer.OpenDatagram();
  if (stream < 0 || datagrams < 0) __builtin_trap();

  // The opening keys and request, so that what follows meets an accepted connection.
  XnAddrFields own;
  own.ip = kPeerIp;
  own.game_port = 4000;
  own.link_port = 4001;
  own.qos_port = 4002;
  XnKid kid;
  kid.bytes[0] = 7;
  std::vector<uint8_t> out = test::net::ConnectingKeysFrame(MakeXnAddr(own), kid);
  const uint8_t hello[4] = {1, 2, 3, 4};
  AppendFrame(&out, FrameType::kRequest, 0, 0, rex::ByteView(hello, sizeof hello));
  size_t at = 1, sent = 0;
  constexpr uint64_t kStep = 50'000;
  uint64_t elapsed = 0;
  bool to_stream = mode != 2;
  for (int step = 0; step < 400; ++step) {
    if (at < size) {
      const size_t n = std::min(piece, size - at);
      if (to_stream) {
        out.insert(out.end(), data + at, data + at + n);
      } else {
        peer.SendTo(datagrams, rex::ByteView(data + at, n), probe_port);
      }
      at += n;
      if (mode == 0) to_stream = !to_stream;
    }
    if (peer.ConnectResult(stream) == 0 && sent < out.size()) {
      const int64_t n = peer.Send(stream, rex::ByteView(out.data() + sent, out.size() - sent));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    uint8_t buffer[512];
    if (peer.ConnectResult(stream) == 0) (void)peer.Recv(stream, rex::MutableByteView(buffer, sizeof buffer));
    HostEndpoint from;
    (void)peer.RecvFrom(datagrams, rex::MutableByteView(buffer, sizeof buffer), &from);
    stack->Pump();
    PeerEvent* e = nullptr;
    while (links->PumpPeerObject(endpoint, 0, &e) == 0) {
      if (e->payload_size != 0 && e->payload == nullptr) __builtin_trap();
      if (e->kind == kPeerEventRequest) {
        ChannelLayout layout;
        uint32_t connection = 0;
        (void)links->AcceptPeerRequest(e, nullptr, 0, &layout, 0, 0, &connection);
      }
      links->ReleasePeerEvent(e);
    }
    // Two seconds from the start for what was sent to be taken, refused or timed out: the steps
    // after the last piece are four times as long (the link's time-out is 400 ms), so that a
    // short input is not 40 pumps of an idle link.
    const bool all_sent = at >= size && sent >= out.size();
    if (all_sent && elapsed > 40 * kStep) break;
    const uint64_t advance = all_sent ? 4 * kStep : kStep;
    clock.Advance(advance);
    elapsed += advance;
  }
  peer.Close(stream);
  peer.Close(datagrams);
  links.reset();
  stack.reset();
  return 0;
}
