// SHA-256 (FIPS 180-4) over bytes in memory, for checking that a title folder holds the files
// its values were made for. Digests are compared and written as 64 lowercase hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rex {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const uint8_t> bytes);
  // The digest of everything given so far; the object is spent afterwards.
  Sha256Digest Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
inline Sha256Digest Sha256Of(std::string_view text) {
  return Sha256Of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// 64 lowercase hex digits.
std::string Sha256Hex(const Sha256Digest& digest);
// Reads 64 hex digits (either case); false for any other text.
bool ParseSha256Hex(std::string_view text, Sha256Digest* digest);

}  // namespace rex
