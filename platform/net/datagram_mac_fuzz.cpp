// The check of voice-and-data datagrams, against a listener who sees a session's datagrams and
// sends with the peer's address and port: the input's records become datagrams (raw bytes, or
// the bytes sealed under the pair's keys with a number the input gives, then maybe altered, or
// the last one again) that arrive at this console's game port from its peer. Each is checked by
// a pair's seal and by the network stack, and both must agree with a model of the check: a
// datagram is taken exactly when its code matches and its number is new and not below the
// window of 64, and the title then gets the bytes that were sealed, once.
//
// Input: records of [op, number (2 bytes, little-endian), length, bytes]. Op bits 0-1: 0 the
// bytes are the datagram, 1 they are sealed with the number, 2 sealed and then the bit that op
// bits 2-7 pick (modulo the length) flipped, 3 the last datagram again.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/net/datagram_mac.h"
#include "platform/net/net_stack.h"
#include "rex/base/log.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/datagram_keys.h"
#include "testing/net/fake_network.h"

namespace {

using namespace platform::net;

constexpr uint32_t kOwnIp = 0xC0000201;
constexpr uint32_t kPeerIp = 0xC0000202;
constexpr uint16_t kOwnBase = 2000, kPeerBase = 2100;
constexpr size_t kMaxRecords = 64;

// What the check must do with a datagram, from the code and the numbers taken so far.
class Model {
 public:
  explicit Model(const DatagramKey& key) : key_(key) {}
  DatagramCheck Expect(const std::vector<uint8_t>& d) {
    if (d.size() < kDatagramSealBytes) return DatagramCheck::kTooShort;
    const size_t n = d.size() - kDatagramSealBytes;
    // The code as the library's one-shot call gives it, apart from the seal's prepared keys.
    uint8_t tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), d.data(), n + kDatagramSequenceBytes, tag,
             &length) == nullptr) {
      __builtin_trap();
    }
    if (std::memcmp(tag, d.data() + n + kDatagramSequenceBytes, kDatagramTagBytes) != 0) return DatagramCheck::kForged;
    const uint64_t number = rex::LoadBe64(d.data() + n);
    if (number == 0) return DatagramCheck::kTooOld;
    if (number > highest_) {
      highest_ = number;
    } else if (highest_ - number >= kDatagramReplayWindow) {
      return DatagramCheck::kTooOld;
    } else if (taken_.contains(number)) {
      return DatagramCheck::kReplayed;
    }
    taken_.insert(number);
    while (!taken_.empty() && highest_ - *taken_.begin() >= kDatagramReplayWindow) taken_.erase(taken_.begin());
    return DatagramCheck::kTaken;
  }

 private:
  DatagramKey key_;
  uint64_t highest_ = 0;
  std::set<uint64_t> taken_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  rex::FakeClockSource clock(uint64_t{5'000'000} * 50'000);
  test::net::FakeNetwork network(5);
  NetConfig own_config;
  own_config.bind_addr = kOwnIp;
  own_config.port_base = kOwnBase;
  NetStack own(network.AddHost(kOwnIp), own_config);
  XnAddrFields peer_fields;
  peer_fields.ip = kPeerIp;
  peer_fields.game_port = kPeerBase;
  peer_fields.link_port = kPeerBase + 1;
  peer_fields.qos_port = kPeerBase + 2;
  peer_fields.nonce[0] = 9;
  const XnAddr peer_addr = MakeXnAddr(peer_fields);
  XnKid kid;
  kid.bytes[0] = 0x5E;
  uint32_t token = 0;
  if (own.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &peer_addr, &kid, &token) != 0) __builtin_trap();
  test::net::SetTestDatagramKeys(own, peer_addr, kid);
  const DatagramKeys ours = test::net::TestDatagramKeys(own.OwnXnAddr(), peer_addr);
  const uint32_t game = own.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, kIpProtoVdp);
  XSockAddrIn local;
  local.family = kAfInet;
  local.port = kGuestGamePort;
  if (own.NetDll_bind(kCallerTitle, game, &local, sizeof local) != 0) __builtin_trap();
  // The listener sends from the peer's own game port.
  NetBackend& wire = network.AddHost(kPeerIp);
  const int sender = wire.OpenDatagram();
  if (sender < 0 || wire.Bind(sender, HostEndpoint{kPeerIp, kPeerBase}, false) != 0) __builtin_trap();

  DatagramSeal seal(ours);  // a pair's seal on this console, beside the stack's
  Model model(ours.receive);
  std::vector<uint8_t> last, datagram;
  size_t at = 0;
  for (size_t r = 0; r < kMaxRecords && at + 4 <= size; ++r) {
    const uint8_t op = data[at];
    const uint64_t number = rex::LoadLe16(data + at + 1);
    const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
    const uint8_t* bytes = data + at + 4;
    at += 4 + length;
    switch (op & 3) {
      case 0: datagram.assign(bytes, bytes + length); break;
      case 1:
      case 2:
        SealDatagramWith(ours.receive, number, rex::ByteView(bytes, length), &datagram);
        if ((op & 3) == 2) {
          const size_t bit = (op >> 2) % (datagram.size() * 8);
          datagram[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
        break;
      default: datagram = last; break;
    }
    last = datagram;
    const DatagramCheck expected = model.Expect(datagram);
    size_t payload = 0;
    if (seal.Open(rex::ByteView(datagram.data(), datagram.size()), &payload) != expected) __builtin_trap();
    if (expected == DatagramCheck::kTaken && payload + kDatagramSealBytes != datagram.size()) __builtin_trap();

    // The stack: the title gets the datagram's sealed bytes when it is taken, nothing otherwise.
    wire.SendTo(sender, rex::ByteView(datagram.data(), datagram.size()), HostEndpoint{kOwnIp, kOwnBase});
    uint8_t buffer[512];
    XSockAddrIn from;
    int32_t from_length = sizeof from;
    const int32_t got = own.NetDll_recvfrom(kCallerTitle, game, buffer, sizeof buffer, 0, &from, &from_length);
    if (expected == DatagramCheck::kTaken) {  // at most 255 + 24 bytes: it always fits
      if (got != static_cast<int32_t>(datagram.size() - kDatagramSealBytes) || from.address != token ||
          std::memcmp(buffer, datagram.data(), static_cast<size_t>(got)) != 0) {
        __builtin_trap();
      }
    } else if (got >= 0) {
      __builtin_trap();
    }
  }
  wire.Close(sender);
  return 0;
}
