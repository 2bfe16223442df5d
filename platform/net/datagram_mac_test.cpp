#include "platform/net/datagram_mac.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/net/link_keys.h"

namespace platform::net {
namespace {

DatagramKeys Keys(uint8_t send, uint8_t receive) {
  DatagramKeys k;
  k.send.fill(send);
  k.receive.fill(receive);
  return k;
}

std::vector<uint8_t> Sealed(const DatagramKey& key, uint64_t sequence, std::vector<uint8_t> payload) {
  std::vector<uint8_t> out;
  SealDatagramWith(key, sequence, rex::ByteView(payload.data(), payload.size()), &out);
  return out;
}

DatagramCheck Open(DatagramSeal& seal, const std::vector<uint8_t>& bytes, size_t* size = nullptr) {
  size_t n = 0;
  return seal.Open(rex::ByteView(bytes.data(), bytes.size()), size != nullptr ? size : &n);
}

// One side seals, the other opens: the title's bytes come back in front, and each way has its
// own key, so that a datagram sent back to its sender does not pass.
TEST(DatagramSeal, TheTitlesBytesGoInFrontAndEachDirectionHasItsKey) {
  DatagramSeal a(Keys(1, 2)), b(Keys(2, 1));
  std::vector<uint8_t> wire;
  const uint8_t bytes[5] = {9, 8, 7, 6, 5};
  a.Seal(rex::ByteView(bytes, sizeof bytes), &wire);
  ASSERT_EQ(wire.size(), sizeof bytes + kDatagramSealBytes);
  EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + 5), std::vector<uint8_t>(bytes, bytes + 5));
  EXPECT_EQ(rex::LoadBe64(wire.data() + 5), 1u);
  size_t size = 0;
  EXPECT_EQ(Open(b, wire, &size), DatagramCheck::kTaken);
  EXPECT_EQ(size, 5u);
  DatagramSeal a_again(Keys(1, 2));
  EXPECT_EQ(Open(a_again, wire), DatagramCheck::kForged) << "reflected to its sender";
  a.Seal(rex::ByteView(), &wire);
  EXPECT_EQ(rex::LoadBe64(wire.data()), 2u);
  EXPECT_EQ(Open(b, wire, &size), DatagramCheck::kTaken);
  EXPECT_EQ(size, 0u);
}

// The checks on what a listener can send: every bit flipped, every length cut, numbers taken
// before, inside and below the window.
TEST(DatagramSeal, ForgedAlteredCutShortReplayedAndTooOldAreRefused) {
  const DatagramKey key = Keys(3, 3).send;
  const std::vector<uint8_t> genuine = Sealed(key, 100, {1, 2, 3, 4, 5, 6});
  for (size_t bit = 0; bit < genuine.size() * 8; ++bit) {
    DatagramSeal seal(Keys(0, 3));
    std::vector<uint8_t> altered = genuine;
    altered[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_EQ(Open(seal, altered), DatagramCheck::kForged) << "bit " << bit;
    EXPECT_EQ(seal.highest_received(), 0u) << "a forged datagram moves nothing";
  }
  for (size_t n = 0; n < genuine.size(); ++n) {
    DatagramSeal seal(Keys(0, 3));
    const std::vector<uint8_t> cut(genuine.begin(), genuine.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_EQ(Open(seal, cut), n < kDatagramSealBytes ? DatagramCheck::kTooShort : DatagramCheck::kForged) << n;
  }
  DatagramSeal other_key(Keys(0, 4));
  EXPECT_EQ(Open(other_key, genuine), DatagramCheck::kForged);

  // The window: the 64 numbers up to the highest taken, each once.
  struct Step {
    uint64_t sequence;
    DatagramCheck expected;
  };
  const Step steps[] = {
      {100, DatagramCheck::kTaken},   {100, DatagramCheck::kReplayed}, {37, DatagramCheck::kTaken},
      {36, DatagramCheck::kTooOld},   {99, DatagramCheck::kTaken},     {99, DatagramCheck::kReplayed},
      {163, DatagramCheck::kTaken},   {100, DatagramCheck::kReplayed}, {99, DatagramCheck::kTooOld},
      {1000, DatagramCheck::kTaken},  {937, DatagramCheck::kTaken},    {163, DatagramCheck::kTooOld},
      {1000, DatagramCheck::kReplayed}, {0, DatagramCheck::kTooOld},
  };
  DatagramSeal seal(Keys(0, 3));
  for (const Step& s : steps) {
    EXPECT_EQ(Open(seal, Sealed(key, s.sequence, {7})), s.expected) << "number " << s.sequence;
  }
  EXPECT_EQ(seal.highest_received(), 1000u);
}

// The code is the first 16 bytes of HMAC-SHA-256 under the direction's key, as peers compute
// it: a known value, then the one-shot HMAC call's bytes for every length up to 300 from one
// pair's seal sealing again and again, and from a seal moved into place (as the network stack
// keeps them).
TEST(DatagramSeal, TheCodeIsTheFirstSixteenBytesOfHmacSha256) {
  DatagramKeys keys;
  for (size_t i = 0; i < keys.send.size(); ++i) keys.send[i] = static_cast<uint8_t>(i);
  DatagramSeal seal(keys);
  std::vector<uint8_t> wire;
  const uint8_t abc[3] = {'a', 'b', 'c'};
  seal.Seal(rex::ByteView(abc, sizeof abc), &wire);
  const std::vector<uint8_t> known = {0x0c, 0x88, 0xa5, 0x41, 0x92, 0xb6, 0x3f, 0xe2,
                                      0xa0, 0xb7, 0x45, 0xa9, 0x31, 0x60, 0x40, 0x7a};
  EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 3 + kDatagramSequenceBytes, wire.end()), known);

  DatagramSeal moved(Keys(9, 9));
  moved = DatagramSeal(keys);
  std::vector<uint8_t> payload;
  for (size_t n = 0; n <= 300; ++n) {
    payload.push_back(static_cast<uint8_t>(n * 29 + 3));
    const rex::ByteView title(payload.data(), n);
    for (DatagramSeal* s : {&seal, &moved}) {
      s->Seal(title, &wire);
      ASSERT_EQ(wire.size(), n + kDatagramSealBytes);
      uint8_t digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      ASSERT_NE(HMAC(EVP_sha256(), keys.send.data(), static_cast<int>(keys.send.size()), wire.data(),
                     n + kDatagramSequenceBytes, digest, &length),
                nullptr);
      ASSERT_EQ(std::memcmp(wire.data() + n + kDatagramSequenceBytes, digest, kDatagramTagBytes), 0) << n;
    }
  }
}

// Both ends of a link derive the same keys, mirrored, from their own key pair and the other's
// public key; a public key that gives no secret is refused.
TEST(LinkKeys, BothEndsAgreeMirroredKeysAndLowOrderKeysGiveNone) {
  auto connecting = LinkKeyPair::Generate(), accepting = LinkKeyPair::Generate();
  ASSERT_NE(connecting, nullptr);
  ASSERT_NE(accepting, nullptr);
  EXPECT_NE(connecting->public_key(), accepting->public_key());
  auto s1 = connecting->Agree(accepting->public_key());
  auto s2 = accepting->Agree(connecting->public_key());
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(*s1, *s2);
  const LinkKeys c = DeriveLinkKeys(*s1, connecting->public_key(), accepting->public_key(), true);
  const LinkKeys a = DeriveLinkKeys(*s2, connecting->public_key(), accepting->public_key(), false);
  EXPECT_EQ(c.datagrams.send, a.datagrams.receive);
  EXPECT_EQ(c.datagrams.receive, a.datagrams.send);
  EXPECT_NE(c.datagrams.send, c.datagrams.receive);
  EXPECT_EQ(c.wrap, a.wrap);
  EXPECT_NE(c.wrap, c.datagrams.send);
  // Another link's pair gives other keys.
  auto third = LinkKeyPair::Generate();
  auto s3 = third->Agree(accepting->public_key());
  ASSERT_TRUE(s3);
  EXPECT_NE(DeriveLinkKeys(*s3, third->public_key(), accepting->public_key(), true).datagrams.send,
            c.datagrams.send);
  // Points of small order: zero and one.
  LinkPublicKey zero{}, one{};
  one[0] = 1;
  EXPECT_FALSE(accepting->Agree(zero));
  EXPECT_FALSE(accepting->Agree(one));
}

// The pair secret the host hands out reads back only under the link's wrap key and number, and
// not at all once altered; the secret is not in the frame as it stands.
TEST(LinkKeys, PairKeyFramesReadBackOnlyWhole) {
  DatagramKey wrap;
  wrap.fill(0x33);
  PairKeyGrant grant;
  grant.peer.bytes[0] = 0x7F;
  grant.kid.bytes[3] = 9;
  grant.first = false;
  ASSERT_TRUE(RandomPairSecret(&grant.secret));
  const std::vector<uint8_t> frame = WritePairKey(wrap, 4, grant);
  ASSERT_EQ(frame.size(), kPairKeySize);
  EXPECT_EQ(std::search(frame.begin(), frame.end(), grant.secret.begin(), grant.secret.end()), frame.end());
  auto read = ReadPairKey(wrap, 4, rex::ByteView(frame.data(), frame.size()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->secret, grant.secret);
  EXPECT_EQ(read->first, false);
  EXPECT_EQ(read->kid.bytes[3], 9);
  EXPECT_EQ(read->peer.bytes[0], 0x7F);
  EXPECT_FALSE(ReadPairKey(wrap, 5, rex::ByteView(frame.data(), frame.size()))) << "another number";
  DatagramKey other = wrap;
  other[0] ^= 1;
  EXPECT_FALSE(ReadPairKey(other, 4, rex::ByteView(frame.data(), frame.size())));
  for (size_t i = 0; i < frame.size(); ++i) {
    std::vector<uint8_t> altered = frame;
    altered[i] ^= 0x01;
    EXPECT_FALSE(ReadPairKey(wrap, 4, rex::ByteView(altered.data(), altered.size()))) << "byte " << i;
  }
  EXPECT_FALSE(ReadPairKey(wrap, 4, rex::ByteView(frame.data(), frame.size() - 1)));
  // The two consoles of a pair get mirrored keys.
  const DatagramKeys first = PairDatagramKeys(grant.secret, true), second = PairDatagramKeys(grant.secret, false);
  EXPECT_EQ(first.send, second.receive);
  EXPECT_EQ(first.receive, second.send);
}

}  // namespace
}  // namespace platform::net
