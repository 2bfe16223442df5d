// The keys a peer link agrees for the datagrams of its two consoles. When a console connects,
// it makes a fresh X25519 key pair and sends its public key over the link (peer_frame.h, frame
// type 7); the accepting side answers with its instance's link key, made once when its network
// stack starts and kept for the instance's life, whose print the instance's network address
// names (net_types.h). Both derive the same secret, which a listener who sees every byte of the
// link cannot. The connecting side takes only the key that the address it connects to names
// (the address it found in the session's record or advert): a console that the connection
// reaches in the host's place (a relay, a rewritten route) answers with a key of its own and is
// refused, and an address that names no key is never connected to. From the secret and the two public keys come the two datagram keys (one per
// direction) and the wrap key under which the host hands a joining console the pair keys for
// the other consoles linked to it (frame type 8), so that every pair of consoles of a session
// shares keys that no third console and no listener knows.
//
// Frames (the payloads of peer_frame.h's types 7 and 8):
//   keys, from the connecting side just before its request (77 bytes): u8 version 1, its public
//     key (32), its network address (36) and the session's key id (8): the association the
//     link's datagram keys belong to
//   keys, from the accepting side just before its accept (33 bytes): u8 version 1, its public key
//   pair key, from the host to a console that connected to it (93 bytes): the other console's
//     network address (36), the session's key id (8), u8 0 when the receiver is the pair's first
//     and 1 when it is its second, the pair secret covered by the frame's pad (32), and the
//     frame's code over the 77 bytes before it (16)
//
// Derivations (HMAC-SHA-256, the label's bytes then the values, the connecting side's public key
// first):
//   a link key's print (first 16 bytes)  HMAC("zqr_vexo link key print", P)
//   datagrams from the connecting side  HMAC(secret, "zqr_vexo link datagrams from the connecting side" | Pc | Pa)
//   datagrams from the accepting side   HMAC(secret, "zqr_vexo link datagrams from the accepting side" | Pc | Pa)
//   wrap key                            HMAC(secret, "zqr_vexo link pair keys" | Pc | Pa)
//   a pair's datagrams from its first   HMAC(pair secret, "zqr_vexo pair datagrams from the first")
//   and from its second                 HMAC(pair secret, "zqr_vexo pair datagrams from the second")
//   the n-th pair frame's pad           HMAC(wrap key, "zqr_vexo pair pad" | u64 n)
//   and its code (first 16 bytes)       HMAC(wrap key, "zqr_vexo pair code" | u64 n | the frame's other bytes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/net/datagram_mac.h"
#include "platform/net/net_types.h"
#include "rex/base/byte_order.h"

namespace platform::net {

inline constexpr size_t kLinkPublicKeyBytes = 32;
inline constexpr uint8_t kLinkKeysVersion = 1;
inline constexpr size_t kConnectingKeysSize = 1 + kLinkPublicKeyBytes + kXnAddrSize + 8;
inline constexpr size_t kAcceptingKeysSize = 1 + kLinkPublicKeyBytes;
inline constexpr size_t kPairKeySize = kXnAddrSize + 8 + 1 + kDatagramKeyBytes + kDatagramTagBytes;
using LinkPublicKey = std::array<uint8_t, kLinkPublicKeyBytes>;
using LinkSecret = std::array<uint8_t, 32>;
inline constexpr size_t kLinkKeyPrintBytes = 16;
using LinkKeyPrint = std::array<uint8_t, kLinkKeyPrintBytes>;

// One side's key pair for one link.
class LinkKeyPair {
 public:
  // A fresh pair; null when the library cannot make one.
  static std::unique_ptr<LinkKeyPair> Generate();
  ~LinkKeyPair();
  LinkKeyPair(const LinkKeyPair&) = delete;
  LinkKeyPair& operator=(const LinkKeyPair&) = delete;

  const LinkPublicKey& public_key() const { return public_; }
  // The secret shared with the holder of `peer`; nullopt for a key that gives none (one of the
  // points that give an all-zero secret).
  std::optional<LinkSecret> Agree(const LinkPublicKey& peer) const;

 private:
  struct Key;
  LinkKeyPair() = default;
  std::unique_ptr<Key> key_;
  LinkPublicKey public_{};
};

// The print of a link key that a network address names (bytes 20-35 of net_types.h's layout).
LinkKeyPrint PrintOfLinkKey(const LinkPublicKey& key);
// The print an address names; nullopt when it names none (all zero).
std::optional<LinkKeyPrint> LinkKeyPrintOf(const XnAddr& addr);
// An address with the print of `key` in its place.
XnAddr WithLinkKeyPrint(const XnAddr& addr, const LinkPublicKey& key);

struct LinkKeys {
  DatagramKeys datagrams;  // this side's send and receive keys
  DatagramKey wrap{};      // for the pair keys the host hands out
};

LinkKeys DeriveLinkKeys(const LinkSecret& secret, const LinkPublicKey& connecting, const LinkPublicKey& accepting,
                        bool connecting_side);

// A pair's datagram keys from the pair secret the host made, for the first or the second console.
DatagramKeys PairDatagramKeys(const DatagramKey& pair_secret, bool first);

// 32 random bytes from the library's generator; false when it has none.
bool RandomPairSecret(DatagramKey* out);

// What a pair-key frame tells a console: the keys for its datagrams with `peer` in session `kid`.
struct PairKeyGrant {
  XnAddr peer;
  XnKid kid;
  bool first = false;
  DatagramKey secret{};
};

// The n-th pair-key frame the host sends on a link (n from 0), under the link's wrap key.
std::vector<uint8_t> WritePairKey(const DatagramKey& wrap, uint64_t n, const PairKeyGrant& grant);
// The grant of the n-th pair-key frame taken on a link; nullopt when its size or code is wrong.
std::optional<PairKeyGrant> ReadPairKey(const DatagramKey& wrap, uint64_t n, rex::ByteView frame);

}  // namespace platform::net
