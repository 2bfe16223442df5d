/*
 * Derives matching test keys for two stacks from nothing but their addresses, and installs them.
 * Both sides sort the address pair the same way, so they compute the same two keys and differ only
 * in which one they send with. It also builds a keys frame by hand: version, public key, address,
 * session.
 */
#include "testing/net/datagram_keys.h"

#include <cstring>

#include "platform/net/link_keys.h"
#include "platform/net/peer_frame.h"

namespace test::net {

using namespace platform::net;

DatagramKeys TestDatagramKeys(const XnAddr& self, const XnAddr& peer) {
  // The key of the direction from the lower address to the higher, and the other, each made
  // of both addresses' bytes so that no two pairs share keys.
  const bool lower = std::memcmp(self.bytes, peer.bytes, sizeof self.bytes) < 0;
  const XnAddr& low = lower ? self : peer;
  const XnAddr& high = lower ? peer : self;
  DatagramKey up{}, down{};
  for (size_t i = 0; i < up.size(); ++i) {
    up[i] = static_cast<uint8_t>(low.bytes[i] ^ (high.bytes[i] << 1) ^ 0xA5);
    down[i] = static_cast<uint8_t>(high.bytes[i] ^ (low.bytes[i] << 1) ^ 0x5A);
  }
  // The lower address sends with up and the higher with down, so each side's send key is the
  // other's receive key.
  return lower ? DatagramKeys{up, down} : DatagramKeys{down, up};
}

void SetTestDatagramKeys(NetStack& stack, const XnAddr& peer, const XnKid& kid) {
  stack.SetDatagramKeys(peer, kid, TestDatagramKeys(stack.OwnXnAddr(), peer), 0);
}

void PairTestDatagramKeys(NetStack& a, NetStack& b, const XnKid& kid) {
  SetTestDatagramKeys(a, b.OwnXnAddr(), kid);
  SetTestDatagramKeys(b, a.OwnXnAddr(), kid);
}

std::vector<uint8_t> ConnectingKeysFrame(const XnAddr& own, const XnKid& kid) {
  auto pair = LinkKeyPair::Generate();
  uint8_t keys[kConnectingKeysSize] = {kLinkKeysVersion};
  // If no key pair could be generated, the public key bytes stay zero and the frame keeps its
  // size.
  if (pair != nullptr) std::memcpy(keys + 1, pair->public_key().data(), kLinkPublicKeyBytes);
  std::memcpy(keys + 1 + kLinkPublicKeyBytes, own.bytes, kXnAddrSize);
  std::memcpy(keys + 1 + kLinkPublicKeyBytes + kXnAddrSize, kid.bytes, sizeof kid.bytes);
  std::vector<uint8_t> frame;
  AppendFrame(&frame, FrameType::kKeys, 0, 0, rex::ByteView(keys, sizeof keys));
  return frame;
}

}  // namespace test::net
