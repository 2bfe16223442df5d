// SHA-256 (FIPS 180-4) over bytes in memory, for checking that a title folder holds the files
// its values were made for. The hashing is libcrypto's (OpenSSL's EVP interface); digests are
// compared and written as 64 lowercase hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace rex {

using Sha256Digest = std::array<uint8_t, 32>;

// A digest taken in pieces. The host library failing (it only does when it cannot allocate)
// throws std::bad_alloc rather than answering a wrong digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void Update(std::span<const uint8_t> bytes);
  // The digest of everything given so far; the object is spent afterwards.
  Sha256Digest Finish();

 private:
  struct Context;
  struct ContextFree {
    void operator()(Context* context) const;
  };
  std::unique_ptr<Context, ContextFree> context_;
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
