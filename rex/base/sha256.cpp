/*
 * Wraps libcrypto's EVP digest calls and turns digests into hex text and back. Hashing in pieces
 * keeps its state in a heap context that the constructor initialises, Update feeds and Finish
 * closes; hashing in one call needs no such object. Both paths throw when the library reports a
 * failure or a digest length other than 32 bytes.
 */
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

// The library's digest context behind a type of our own, so the header names no OpenSSL type.
struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

// Also runs when the constructor throws after context_ is set; md may then be null, which
// EVP_MD_CTX_free accepts.
void Sha256::ContextFree::operator()(Context* context) const {
  EVP_MD_CTX_free(context->md);
  delete context;
}

Sha256::Sha256() : context_(new Context) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr) throw std::bad_alloc();
  Check(EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  Check(EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()));
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(context_->md, digest.data(), &length));
  if (length != digest.size()) throw std::bad_alloc();
  return digest;
}

Sha256Digest Sha256Of(std::span<const uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  Check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr));
  if (length != digest.size()) throw std::bad_alloc();
  return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (uint8_t b : digest) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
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
