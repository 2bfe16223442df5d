#include "platform/net/datagram_mac.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace platform::net {

std::array<uint8_t, kDatagramTagBytes> DatagramTag(const DatagramKey& key, rex::ByteView bytes) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::array<uint8_t, kDatagramTagBytes> tag{};
  // A static empty byte keeps the call's data pointer valid for an empty input.
  static const uint8_t kNothing = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes.empty() ? &kNothing : bytes.data(),
           bytes.size(), digest, &length) == nullptr ||
      length < tag.size()) {
    // The digest is always there; should the library ever fail, the code matches nothing.
    tag.fill(0);
    return tag;
  }
  std::memcpy(tag.data(), digest, tag.size());
  return tag;
}

void SealDatagramWith(const DatagramKey& key, uint64_t sequence, rex::ByteView payload, std::vector<uint8_t>* out) {
  out->resize(payload.size() + kDatagramSealBytes);
  if (!payload.empty()) std::memcpy(out->data(), payload.data(), payload.size());
  rex::StoreBe64(out->data() + payload.size(), sequence);
  const auto tag = DatagramTag(key, rex::ByteView(out->data(), payload.size() + kDatagramSequenceBytes));
  std::memcpy(out->data() + payload.size() + kDatagramSequenceBytes, tag.data(), tag.size());
}

void DatagramSeal::Seal(rex::ByteView payload, std::vector<uint8_t>* out) {
  SealDatagramWith(keys_.send, next_send_++, payload, out);
}

DatagramCheck DatagramSeal::Open(rex::ByteView datagram, size_t* payload_size) {
  if (datagram.size() < kDatagramSealBytes) return DatagramCheck::kTooShort;
  const size_t n = datagram.size() - kDatagramSealBytes;
  const auto tag = DatagramTag(keys_.receive, rex::ByteView(datagram.data(), n + kDatagramSequenceBytes));
  if (CRYPTO_memcmp(tag.data(), datagram.data() + n + kDatagramSequenceBytes, tag.size()) != 0) {
    return DatagramCheck::kForged;
  }
  const uint64_t sequence = rex::LoadBe64(datagram.data() + n);
  if (sequence == 0) return DatagramCheck::kTooOld;  // never sent: numbers start at 1
  if (sequence > highest_) {
    const uint64_t shift = sequence - highest_;
    window_ = shift >= 64 ? 0 : window_ << shift;
    window_ |= 1;
    highest_ = sequence;
  } else {
    const uint64_t back = highest_ - sequence;
    if (back >= kDatagramReplayWindow) return DatagramCheck::kTooOld;
    const uint64_t bit = uint64_t{1} << back;
    if ((window_ & bit) != 0) return DatagramCheck::kReplayed;
    window_ |= bit;
  }
  if (payload_size != nullptr) *payload_size = n;
  return DatagramCheck::kTaken;
}

}  // namespace platform::net
