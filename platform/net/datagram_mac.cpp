/*
 * Seals outgoing datagrams and checks incoming ones with a shortened HMAC. The DatagramMac
 * constructor does the costly key setup, and Tag restarts that state for each message. Seal
 * appends the number and then a tag over everything before it; Open recomputes the tag over the
 * same range and touches highest_ and window_ only once it matches. Sending and receiving use
 * separate keys and counters, so neither direction disturbs the other.
 */
#include "platform/net/datagram_mac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>

namespace platform::net {

DatagramMac::DatagramMac(const DatagramKey& key) {
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (hmac == nullptr) return;
  state_ = EVP_MAC_CTX_new(hmac);
  EVP_MAC_free(hmac);  // the state holds its own reference
  // A writable array, because the parameter constructor takes a non-const char pointer; the size 0
  // below makes it measure the string itself.
  char digest[] = OSSL_DIGEST_NAME_SHA2_256;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (state_ != nullptr && EVP_MAC_init(state_, key.data(), key.size(), params) != 1) {
    EVP_MAC_CTX_free(state_);
    state_ = nullptr;
  }
}

// Freeing null does nothing, which covers a failed setup and a moved-from object.
DatagramMac::~DatagramMac() { EVP_MAC_CTX_free(state_); }

DatagramTagBytes DatagramMac::Tag(rex::ByteView bytes) {
  DatagramTagBytes tag{};
  // A static empty byte keeps the call's data pointer valid for an empty input.
  static const uint8_t kNothing = 0;
  uint8_t digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // Starting again without a key goes back to the keyed state: no fetch, no allocation.
  if (state_ == nullptr || EVP_MAC_init(state_, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(state_, bytes.empty() ? &kNothing : bytes.data(), bytes.size()) != 1 ||
      EVP_MAC_final(state_, digest, &length, sizeof digest) != 1 || length < tag.size()) {
    // The digest is always there; should the library ever fail, the code is all zero.
    return tag;
  }
  // Keeps the first 16 of the 32 digest bytes.
  std::memcpy(tag.data(), digest, tag.size());
  return tag;
}

void SealDatagramWith(DatagramMac& mac, uint64_t sequence, rex::ByteView payload, std::vector<uint8_t>* out) {
  // A 100-byte payload gives 124 bytes: number at 100, tag at 108. The payload must not view *out,
  // since resizing may move its storage.
  out->resize(payload.size() + kDatagramSealBytes);
  if (!payload.empty()) std::memcpy(out->data(), payload.data(), payload.size());
  rex::StoreBe64(out->data() + payload.size(), sequence);
  const auto tag = mac.Tag(rex::ByteView(out->data(), payload.size() + kDatagramSequenceBytes));
  std::memcpy(out->data() + payload.size() + kDatagramSequenceBytes, tag.data(), tag.size());
}

void DatagramSeal::Seal(rex::ByteView payload, std::vector<uint8_t>* out) {
  SealDatagramWith(send_, next_send_++, payload, out);
}

DatagramCheck DatagramSeal::Open(rex::ByteView datagram, size_t* payload_size) {
  if (datagram.size() < kDatagramSealBytes) return DatagramCheck::kTooShort;
  const size_t n = datagram.size() - kDatagramSealBytes;
  const auto tag = receive_.Tag(rex::ByteView(datagram.data(), n + kDatagramSequenceBytes));
  // Compares in constant time, so timing does not reveal how many bytes matched.
  if (CRYPTO_memcmp(tag.data(), datagram.data() + n + kDatagramSequenceBytes, tag.size()) != 0) {
    return DatagramCheck::kForged;
  }
  const uint64_t sequence = rex::LoadBe64(datagram.data() + n);
  // Before anything is taken highest_ is also 0, so a 0 would otherwise pass as new.
  if (sequence == 0) return DatagramCheck::kTooOld;  // never sent: numbers start at 1
  if (sequence > highest_) {
    const uint64_t shift = sequence - highest_;
    // Going from 10 to 13 moves the bit for 10 to position 3. Shifting by 64 or more is undefined
    // in C++, hence the separate case.
    window_ = shift >= 64 ? 0 : window_ << shift;
    window_ |= 1;
    highest_ = sequence;
  } else {
    const uint64_t back = highest_ - sequence;
    // With highest_ at 100, 37 is the oldest number still judged by its bit; 36 is too old.
    if (back >= kDatagramReplayWindow) return DatagramCheck::kTooOld;
    const uint64_t bit = uint64_t{1} << back;
    if ((window_ & bit) != 0) return DatagramCheck::kReplayed;
    window_ |= bit;
  }
  if (payload_size != nullptr) *payload_size = n;
  return DatagramCheck::kTaken;
}

}  // namespace platform::net
