// SHA-256 (FIPS 180-4) over bytes in memory, for checking that a title folder holds the files
// its values were made for. The hashing is libcrypto's (OpenSSL's EVP interface); the values
// file gives each digest as 64 hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rex {

using Sha256Digest = std::array<uint8_t, 32>;

// The host library failing (it only does when it cannot allocate) throws std::bad_alloc rather
// than answering a wrong digest.
Sha256Digest Sha256Of(std::span<const uint8_t> bytes);
inline Sha256Digest Sha256Of(std::string_view text) {
  return Sha256Of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Reads 64 hex digits (either case); false for any other text.
bool ParseSha256Hex(std::string_view text, Sha256Digest* digest);

}  // namespace rex
