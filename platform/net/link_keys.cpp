/*
 * Makes X25519 key pairs for peer links, turns the agreed secret into labelled HMAC-SHA-256 keys,
 * and covers the pair secrets that travel over a link. LinkKeyPair::Agree gives the secret,
 * DeriveLinkKeys makes two datagram keys and a wrap key from it, and WritePairKey and ReadPairKey
 * use that wrap key with a frame number. Both ends must use the same labels, value order and frame
 * numbers, or their keys and codes will not match.
 */
#include "platform/net/link_keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace platform::net {
namespace {

DatagramKey Hmac(rex::ByteView key, rex::ByteView bytes) {
  DatagramKey out{};
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty view may hold a null pointer, so the call is given a real address with a length of
  // zero.
  static const uint8_t kNothing = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes.empty() ? &kNothing : bytes.data(),
           bytes.size(), digest, &length) != nullptr &&
      length >= out.size()) {
    std::memcpy(out.data(), digest, out.size());
  }
  return out;
}

// The parts are joined with no separator or length, so each value must keep a fixed size: callers
// pass 32-byte public keys, an 8-byte number and the 77 frame bytes before the code. With varying
// sizes, two different lists could give the same bytes.
std::vector<uint8_t> Labelled(std::string_view label, std::initializer_list<rex::ByteView> values) {
  std::vector<uint8_t> bytes(label.begin(), label.end());
  for (rex::ByteView v : values) bytes.insert(bytes.end(), v.data(), v.data() + v.size());
  return bytes;
}

rex::ByteView View(const std::vector<uint8_t>& v) { return rex::ByteView(v.data(), v.size()); }
template <size_t N>
rex::ByteView View(const std::array<uint8_t, N>& a) {
  return rex::ByteView(a.data(), a.size());
}

}  // namespace

struct LinkKeyPair::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

// Defined here because the header only declares Key, and unique_ptr needs the whole type to delete
// it.
LinkKeyPair::~LinkKeyPair() = default;

std::unique_ptr<LinkKeyPair> LinkKeyPair::Generate() {
  std::unique_ptr<LinkKeyPair> pair(new LinkKeyPair());
  pair->key_ = std::make_unique<Key>();
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
  bool ok = context != nullptr && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &pair->key_->pkey) == 1;
  EVP_PKEY_CTX_free(context);
  // length goes in as the room in public_ and comes back as the bytes written; the key counts only
  // when it fills the array.
  size_t length = pair->public_.size();
  ok = ok && EVP_PKEY_get_raw_public_key(pair->key_->pkey, pair->public_.data(), &length) == 1 &&
       length == pair->public_.size();
  if (!ok) return nullptr;
  return pair;
}

std::optional<LinkSecret> LinkKeyPair::Agree(const LinkPublicKey& peer) const {
  EVP_PKEY* theirs = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size());
  if (theirs == nullptr) return std::nullopt;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_->pkey, nullptr);
  LinkSecret secret{};
  size_t length = secret.size();
  // The library refuses a peer key whose secret is all zero.
  const bool ok = context != nullptr && EVP_PKEY_derive_init(context) == 1 &&
                  EVP_PKEY_derive_set_peer(context, theirs) == 1 &&
                  EVP_PKEY_derive(context, secret.data(), &length) == 1 && length == secret.size();
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(theirs);
  if (!ok) return std::nullopt;
  const LinkSecret zero{};
  if (CRYPTO_memcmp(secret.data(), zero.data(), secret.size()) == 0) return std::nullopt;
  return secret;
}

// Here the label is the HMAC key and the public key is the message, so anyone who holds the public
// key can compute the print. The first 16 of the digest's 32 bytes are kept.
LinkKeyPrint PrintOfLinkKey(const LinkPublicKey& key) {
  static constexpr std::string_view kLabel = "zqr_vexo link key print";
  const DatagramKey digest =
      Hmac(rex::ByteView(reinterpret_cast<const uint8_t*>(kLabel.data()), kLabel.size()), View(key));
  LinkKeyPrint print{};
  std::memcpy(print.data(), digest.data(), print.size());
  return print;
}

std::optional<LinkKeyPrint> LinkKeyPrintOf(const XnAddr& addr) {
  const XnAddrFields f = ReadXnAddr(addr);
  LinkKeyPrint print{};
  std::memcpy(print.data(), f.link_key_print, print.size());
  if (print == LinkKeyPrint{}) return std::nullopt;
  return print;
}

XnAddr WithLinkKeyPrint(const XnAddr& addr, const LinkPublicKey& key) {
  XnAddrFields f = ReadXnAddr(addr);
  const LinkKeyPrint print = PrintOfLinkKey(key);
  std::memcpy(f.link_key_print, print.data(), print.size());
  return MakeXnAddr(f);
}

LinkKeys DeriveLinkKeys(const LinkSecret& secret, const LinkPublicKey& connecting, const LinkPublicKey& accepting,
                        bool connecting_side) {
  const rex::ByteView key = View(secret);
  const DatagramKey from_connecting =
      Hmac(key, View(Labelled("zqr_vexo link datagrams from the connecting side", {View(connecting), View(accepting)})));
  const DatagramKey from_accepting =
      Hmac(key, View(Labelled("zqr_vexo link datagrams from the accepting side", {View(connecting), View(accepting)})));
  LinkKeys keys;
  // Both sides hash the public keys in the same order and get the same two keys; connecting_side
  // only decides which one is send, so what one side sends under, the other receives under.
  keys.datagrams.send = connecting_side ? from_connecting : from_accepting;
  keys.datagrams.receive = connecting_side ? from_accepting : from_connecting;
  keys.wrap = Hmac(key, View(Labelled("zqr_vexo link pair keys", {View(connecting), View(accepting)})));
  return keys;
}

DatagramKeys PairDatagramKeys(const DatagramKey& pair_secret, bool first) {
  const rex::ByteView key = View(pair_secret);
  const DatagramKey from_first = Hmac(key, View(Labelled("zqr_vexo pair datagrams from the first", {})));
  const DatagramKey from_second = Hmac(key, View(Labelled("zqr_vexo pair datagrams from the second", {})));
  return first ? DatagramKeys{from_first, from_second} : DatagramKeys{from_second, from_first};
}

bool RandomPairSecret(DatagramKey* out) { return RAND_bytes(out->data(), static_cast<int>(out->size())) == 1; }

namespace {

constexpr size_t kPairCoveredAt = kXnAddrSize + 8 + 1;
constexpr size_t kPairCodeAt = kPairCoveredAt + kDatagramKeyBytes;

// The 32-byte digest covers the 32-byte secret exactly. Under one wrap key, n must not repeat for
// another secret: two secrets under the same pad would show their xor.
DatagramKey PairPad(const DatagramKey& wrap, uint64_t n) {
  uint8_t number[8];
  rex::StoreBe64(number, n);
  return Hmac(View(wrap), View(Labelled("zqr_vexo pair pad", {rex::ByteView(number, sizeof number)})));
}

DatagramKey PairCode(const DatagramKey& wrap, uint64_t n, rex::ByteView bytes) {
  uint8_t number[8];
  rex::StoreBe64(number, n);
  return Hmac(View(wrap), View(Labelled("zqr_vexo pair code", {rex::ByteView(number, sizeof number), bytes})));
}

}  // namespace

std::vector<uint8_t> WritePairKey(const DatagramKey& wrap, uint64_t n, const PairKeyGrant& grant) {
  std::vector<uint8_t> frame(kPairKeySize);
  std::memcpy(frame.data(), grant.peer.bytes, kXnAddrSize);
  std::memcpy(frame.data() + kXnAddrSize, grant.kid.bytes, 8);
  frame[kXnAddrSize + 8] = grant.first ? 0 : 1;
  const DatagramKey pad = PairPad(wrap, n);
  for (size_t i = 0; i < kDatagramKeyBytes; ++i) frame[kPairCoveredAt + i] = grant.secret[i] ^ pad[i];
  // The code is taken after the secret is covered, over bytes 0 to 76 (36 + 8 + 1 + 32 = 77), so a
  // reader can check it before uncovering anything.
  const DatagramKey code = PairCode(wrap, n, rex::ByteView(frame.data(), kPairCodeAt));
  std::memcpy(frame.data() + kPairCodeAt, code.data(), kDatagramTagBytes);
  return frame;
}

std::optional<PairKeyGrant> ReadPairKey(const DatagramKey& wrap, uint64_t n, rex::ByteView frame) {
  // The size is tested first because the flag at byte 44 is read right after it.
  if (frame.size() != kPairKeySize || frame.U8(kXnAddrSize + 8) > 1) return std::nullopt;
  // The number enters the code as well as the pad, so a frame read with the wrong count is refused
  // here; both ends must count frames alike.
  const DatagramKey code = PairCode(wrap, n, frame.Sub(0, kPairCodeAt));
  if (CRYPTO_memcmp(code.data(), frame.data() + kPairCodeAt, kDatagramTagBytes) != 0) return std::nullopt;
  PairKeyGrant grant;
  std::memcpy(grant.peer.bytes, frame.data(), kXnAddrSize);
  std::memcpy(grant.kid.bytes, frame.data() + kXnAddrSize, 8);
  grant.first = frame.U8(kXnAddrSize + 8) == 0;
  const DatagramKey pad = PairPad(wrap, n);
  for (size_t i = 0; i < kDatagramKeyBytes; ++i) grant.secret[i] = frame.U8(kPairCoveredAt + i) ^ pad[i];
  return grant;
}

}  // namespace platform::net
