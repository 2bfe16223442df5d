// What a host's bytes do to the joining side of a peer link, over the fake network: this console
// opens a connection to a host the harness plays, sending its keys and request; the harness
// answers with the input's frames. It holds the key pair that the host's address names, so
// that the accepting side's keys it sends agree the link's keys, and it seals the pair keys it
// sends under the agreed wrap key, so that they can be taken; it also holds a relay's pair,
// whose key the address does not name. Between frames this console sends data, asks for the
// connection's state or disconnects. Whatever comes, the link hands out only events it can
// account for, it is never connected unless the host's own key was sent, and once the link is
// gone no datagram keys it set remain.
//
// Input: byte 0 bit 0 sends the accepting side's keys (the relay's with bit 2), bit 1 then an
// accept, before the records; then records of [op, length (2 bytes, little-endian), payload].
// Op bits 0-2: 0 the payload as raw bytes of the stream, 1 the accepting side's keys (the
// relay's with op bit 3), 2 an accept, 3 a refusal, 4 data (on
// channel 1 with op bit 3), 5 a keep-alive (a goodbye with op bit 3), 6 a pair key (the payload's
// first 36 bytes the other console's address, the next 32 the secret; op bit 3 names another
// session, bit 4 makes this console the pair's first, bit 5 gives the frame a wrong number), 7
// this console's turn: data with the payload (on target 0x7FFFFFFD with op bit 3), or with op
// bit 4 a disconnect, or with op bit 5 the connection's state.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/net/link_keys.h"
#include "platform/net/net_stack.h"
#include "platform/net/peer_frame.h"
#include "platform/net/peer_link.h"
#include "rex/base/log.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/fake_network.h"

namespace {

using namespace platform::net;

constexpr uint32_t kOwnIp = 0xC0000201;
constexpr uint32_t kHostIp = 0xC0000202;
constexpr uint16_t kHostBase = 3000;
constexpr size_t kMaxRecords = 48;
constexpr uint64_t kStepUs = 50'000;  // 1 ms of the fake clock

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
  test::net::FakeNetwork network(7);
  NetConfig config;
  config.bind_addr = kOwnIp;
  config.port_base = 2000;
  config.link_timeout_ms = 400;
  auto stack = std::make_unique<NetStack>(network.AddHost(kOwnIp), config);
  auto links = std::make_unique<PeerLinks>(*stack);
  NetBackend& host = network.AddHost(kHostIp);
  const int listener = host.Listen(HostEndpoint{kHostIp, kHostBase + 1}, 4);
  if (listener < 0) __builtin_trap();

  // The host's key, which its address names, and a relay's.
  auto pair = LinkKeyPair::Generate();
  auto relay = LinkKeyPair::Generate();
  if (pair == nullptr || relay == nullptr) __builtin_trap();
  XnAddrFields host_fields;
  const LinkKeyPrint print = PrintOfLinkKey(pair->public_key());
  std::memcpy(host_fields.link_key_print, print.data(), print.size());
  host_fields.ip = kHostIp;
  host_fields.game_port = kHostBase;
  host_fields.link_port = kHostBase + 1;
  host_fields.qos_port = kHostBase + 2;
  host_fields.nonce[0] = 3;
  const XnAddr host_addr = MakeXnAddr(host_fields);
  XnKid kid;
  kid.bytes[0] = 0x42;
  uint32_t token = 0, endpoint = 0, connection = 0;
  const PeerEndpointParams params{0, kGuestLinkPort};
  if (stack->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &host_addr, &kid, &token) != 0 ||
      links->CreatePeerEndpoint(&params, 0, &endpoint) != 0) {
    __builtin_trap();
  }
  const PeerAddress address{token, kGuestLinkPort};
  const uint8_t hello[4] = {'j', 'o', 'i', 'n'};
  if (links->OpenPeerConnection(endpoint, &address, hello, sizeof hello, nullptr, 7, 7, &connection) != 0) {
    __builtin_trap();
  }

  std::vector<XnAddr> granted;  // the addresses of the pair keys sent
  bool host_key_sent = false;
  auto pump = [&](uint64_t ms = 1) {
    stack->Pump();
    PeerEvent* e = nullptr;
    while (links->PumpPeerObject(endpoint, 0, &e) == 0) {
      if (e->payload_size != 0 && e->payload == nullptr) __builtin_trap();
      if (e->kind == kPeerEventRequest) __builtin_trap();  // it never accepts
      // Connected only to the holder of the key the address names.
      if (e->kind == kPeerEventConnection && e->sub_kind == kPeerConnected && !host_key_sent) __builtin_trap();
      links->ReleasePeerEvent(e);
    }
    clock.Advance(ms * kStepUs);
  };
  // The host takes the connection and reads this console's keys and request.
  int stream = -1;
  FrameReader reader;
  LinkPublicKey joining{};
  bool have_keys = false, have_request = false;
  for (int i = 0; i < 200 && !(have_keys && have_request); ++i) {
    pump();
    if (stream < 0) {
      HostEndpoint from;
      stream = host.Accept(listener, &from);
      continue;
    }
    uint8_t bytes[512];
    const int64_t n = host.Recv(stream, rex::MutableByteView(bytes, sizeof bytes));
    if (n > 0) reader.Feed(rex::ByteView(bytes, static_cast<size_t>(n)));
    while (auto f = reader.Next()) {
      if (f->type == FrameType::kKeys && f->payload.size() == kConnectingKeysSize) {
        std::memcpy(joining.data(), f->payload.data() + 1, joining.size());
        have_keys = true;
      }
      have_request = have_request || f->type == FrameType::kRequest;
    }
  }
  if (!have_keys || !have_request) __builtin_trap();
  auto secret = pair->Agree(joining);
  if (!secret) __builtin_trap();
  const LinkKeys keys = DeriveLinkKeys(*secret, joining, pair->public_key(), false);
  uint64_t pair_frames = 0;

  std::vector<uint8_t> out;
  auto frame = [&](FrameType type, uint8_t channel, rex::ByteView payload) { AppendFrame(&out, type, channel, 0, payload); };
  auto accepting_keys = [&](bool relays) {
    uint8_t k[kAcceptingKeysSize] = {kLinkKeysVersion};
    std::memcpy(k + 1, (relays ? relay : pair)->public_key().data(), kLinkPublicKeyBytes);
    frame(FrameType::kKeys, 0, rex::ByteView(k, sizeof k));
    host_key_sent = host_key_sent || !relays;
  };
  if ((data[0] & 1) != 0) accepting_keys((data[0] & 4) != 0);
  if ((data[0] & 2) != 0) frame(FrameType::kAccept, 0, rex::ByteView(hello, sizeof hello));

  size_t at = 1, sent = 0;
  for (size_t r = 0; r < kMaxRecords && at + 3 <= size; ++r) {
    const uint8_t op = data[at];
    const size_t length = std::min<size_t>(rex::LoadLe16(data + at + 1), size - at - 3);
    const rex::ByteView payload(data + at + 3, length);
    at += 3 + length;
    switch (op & 7) {
      case 0: out.insert(out.end(), payload.data(), payload.data() + payload.size()); break;
      case 1: accepting_keys((op & 8) != 0); break;
      case 2: frame(FrameType::kAccept, 0, payload); break;
      case 3: frame(FrameType::kRefusal, 0, payload); break;
      case 4: frame(FrameType::kData, (op >> 3) & 1, payload); break;
      case 5: frame((op & 8) != 0 ? FrameType::kGoodbye : FrameType::kKeepAlive, 0, rex::ByteView()); break;
      case 6: {
        PairKeyGrant grant;
        std::memcpy(grant.peer.bytes, payload.data(), std::min<size_t>(length, kXnAddrSize));
        if (length > kXnAddrSize) {
          std::memcpy(grant.secret.data(), payload.data() + kXnAddrSize,
                      std::min<size_t>(length - kXnAddrSize, grant.secret.size()));
        }
        grant.kid = kid;
        if ((op & 8) != 0) grant.kid.bytes[7] ^= 1;
        grant.first = (op & 16) != 0;
        const uint64_t n = (op & 32) != 0 ? pair_frames + 1 : pair_frames++;
        const std::vector<uint8_t> body = WritePairKey(keys.wrap, n, grant);
        frame(FrameType::kPairKey, 0, rex::ByteView(body.data(), body.size()));
        granted.push_back(grant.peer);
        break;
      }
      default:
        if ((op & 16) != 0) {
          (void)links->DisconnectPeerConnection(connection);
        } else if ((op & 32) != 0) {
          uint32_t state = 0;
          (void)links->GetPeerConnectionState(connection, &state);
        } else {
          const PeerBuffer buffer{payload.data(), static_cast<uint32_t>(length)};
          (void)links->SendPeerData(connection, (op & 8) != 0 ? kPeerTargetBlocks : kPeerTargetControl, &buffer, 1, 0,
                                    0, 1);
        }
        break;
    }
    // What is there goes out, what came back is read, and time moves on.
    for (int k = 0; k < 4; ++k) {
      if (sent < out.size()) {
        const int64_t n = host.Send(stream, rex::ByteView(out.data() + sent, out.size() - sent));
        if (n > 0) sent += static_cast<size_t>(n);
      }
      uint8_t back[512];
      (void)host.Recv(stream, rex::MutableByteView(back, sizeof back));
      pump();
    }
  }
  // Two link time-outs for the rest to be taken, refused or timed out, then the host goes.
  for (int k = 0; k < 40; ++k) pump(20);
  host.Close(stream);
  host.Close(listener);
  for (int k = 0; k < 30; ++k) pump(20);
  links.reset();
  if (stack->HasDatagramKeys(host_addr, kid)) __builtin_trap();
  for (const XnAddr& a : granted) {
    if (stack->HasDatagramKeys(a, kid)) __builtin_trap();
  }
  stack.reset();
  return 0;
}
