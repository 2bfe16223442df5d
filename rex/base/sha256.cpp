#include "rex/base/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace rex {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Check(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

}  // namespace

Sha256Digest Sha256Of(std::span<const uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  Check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr));
  if (length != digest.size()) throw std::bad_alloc();
  return digest;
}

bool ParseSha256Hex(std::string_view text, Sha256Digest* digest) {
  if (text.size() != 64) return false;
  // Parsed into a local first, so the caller's digest keeps its old value when a later digit is
  // bad.
  Sha256Digest out;
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // For "ba", hi is 11 and lo is 10, giving 11 << 4 | 10 = 186 (0xBA).
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *digest = out;
  return true;
}

}  // namespace rex
