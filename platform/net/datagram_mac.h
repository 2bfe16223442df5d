// The authentication of voice-and-data datagrams (protocol 254) between two consoles of a
// session, as the console's network stack gave it: each datagram carries a sequence number and
// a message authentication code under a key of that pair of consoles and that direction, and
// the receiver takes it only when the code matches and the number was not seen before. The
// title's datagram goes unchanged in front (big-endian):
//
//   0      the title's bytes (N)
//   N      u64 sequence number, from 1, one higher for every datagram the sender seals
//   N + 8  the first 16 bytes of HMAC-SHA-256(send key, bytes 0 .. N + 7)
//
// The keys come from the peer link (link_keys.h). A receiver keeps the highest number taken and
// a window of the 64 below it: a number inside the window is taken once, one below it is too
// old. Only a datagram whose code matches moves the window, so forged datagrams cannot push
// genuine ones out of it.
//
// Each key is made ready once (DatagramMac): the algorithm fetched and the key set, so that a
// datagram's code only starts again from the keyed state. A DatagramMac, like the DatagramSeal
// that holds two, serves one thread at a time (the network stack's: the title's thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "rex/base/byte_order.h"

// The library's MAC state (EVP_MAC_CTX of libcrypto), named here only as a pointer.
struct evp_mac_ctx_st;

namespace platform::net {

inline constexpr size_t kDatagramKeyBytes = 32;
inline constexpr size_t kDatagramSequenceBytes = 8;
inline constexpr size_t kDatagramTagBytes = 16;
inline constexpr size_t kDatagramSealBytes = kDatagramSequenceBytes + kDatagramTagBytes;
inline constexpr uint64_t kDatagramReplayWindow = 64;

using DatagramKey = std::array<uint8_t, kDatagramKeyBytes>;
using DatagramTagBytes = std::array<uint8_t, kDatagramTagBytes>;

// One direction each: what this console sends and what it receives.
struct DatagramKeys {
  DatagramKey send{};
  DatagramKey receive{};
};

// HMAC-SHA-256 under one key, made ready once. It moves, but is not copied: its state is its
// own.
class DatagramMac {
 public:
  explicit DatagramMac(const DatagramKey& key);
  ~DatagramMac();
  DatagramMac(const DatagramMac&) = delete;
  DatagramMac& operator=(const DatagramMac&) = delete;
  DatagramMac(DatagramMac&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  DatagramMac& operator=(DatagramMac&& other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }

  // The 16-byte code of a sealed datagram's first `bytes` (the title's bytes and the number);
  // all zero should the library ever fail.
  DatagramTagBytes Tag(rex::ByteView bytes);

 private:
  // The library's keyed HMAC state (an EVP_MAC_CTX); null when it could not be made.
  ::evp_mac_ctx_st* state_ = nullptr;
};

// The code under a key not made ready (for one datagram).
inline DatagramTagBytes DatagramTag(const DatagramKey& key, rex::ByteView bytes) { return DatagramMac(key).Tag(bytes); }

// Writes the title's bytes, the number and the code into `out` (replacing what it held).
void SealDatagramWith(DatagramMac& mac, uint64_t sequence, rex::ByteView payload, std::vector<uint8_t>* out);
inline void SealDatagramWith(const DatagramKey& key, uint64_t sequence, rex::ByteView payload,
                             std::vector<uint8_t>* out) {
  DatagramMac mac(key);
  SealDatagramWith(mac, sequence, payload, out);
}

enum class DatagramCheck {
  kTaken,     // the code matches and the number is new
  kTooShort,  // fewer bytes than the number and the code
  kForged,    // the code does not match: forged, altered or cut short
  kReplayed,  // the code matches, the number was taken before
  kTooOld,    // the code matches, the number lies below the window
};

// The keys of one pair of consoles and the state of both directions.
class DatagramSeal {
 public:
  explicit DatagramSeal(const DatagramKeys& keys) : send_(keys.send), receive_(keys.receive) {}

  // The sealed form of the title's bytes, with the next number.
  void Seal(rex::ByteView payload, std::vector<uint8_t>* out);
  // Checks a received datagram; when taken, `payload_size` is the length of the title's bytes
  // (they stay at the front of `datagram`) and the window has moved.
  DatagramCheck Open(rex::ByteView datagram, size_t* payload_size);

  uint64_t next_send() const { return next_send_; }
  uint64_t highest_received() const { return highest_; }

 private:
  DatagramMac send_;
  DatagramMac receive_;
  uint64_t next_send_ = 1;
  uint64_t highest_ = 0;  // 0: nothing taken yet
  uint64_t window_ = 0;   // bit k: highest_ - k was taken
};

}  // namespace platform::net
