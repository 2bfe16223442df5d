/*
 * Checks one-call hashing against fixed digests, piecewise hashing against the one-call result and
 * a fixed digest, and hex parsing against the writer's own output.
 */
#include "rex/base/sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace rex {
namespace {

// The FIPS 180-4 examples and lengths around the padding's block boundary (55, 56, 64 bytes).
TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string text;
    const char* hex;
  };
  // A 55-byte text plus the 0x80 byte and the 8-byte length fills one 64-byte block exactly; 56
  // bytes need a second block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(Sha256Of(c.text)), c.hex) << c.text.size();
}

TEST(Sha256Test, PiecesGiveTheWholeDigest) {
  std::vector<uint8_t> bytes(1000);
  // As 7 is odd, the values repeat only every 256 bytes, so neighbouring 64-byte blocks differ and
  // swapping them would change the digest.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const Sha256Digest whole = Sha256Of(bytes);
  for (size_t piece : {1u, 63u, 64u, 65u, 333u}) {
    Sha256 sha;
    for (size_t i = 0; i < bytes.size(); i += piece) {
      // The last piece is cut to what is left: with 333 it starts at 999 and holds 1 byte.
      sha.Update(std::span<const uint8_t>(bytes).subspan(i, std::min(piece, bytes.size() - i)));
    }
    EXPECT_EQ(sha.Finish(), whole) << piece;
  }
  // The FIPS 180-4 long example: a million 'a' given in pieces of 1000.
  const std::string thousand(1000, 'a');
  Sha256 sha;
  for (int i = 0; i < 1000; ++i) sha.Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(thousand.data()), thousand.size()));
  EXPECT_EQ(Sha256Hex(sha.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Test, HexTextRoundTripsAndRejectsOthers) {
  const Sha256Digest d = Sha256Of(std::string_view("abc"));
  Sha256Digest parsed{};
  ASSERT_TRUE(ParseSha256Hex(Sha256Hex(d), &parsed));
  EXPECT_EQ(parsed, d);
  std::string upper = Sha256Hex(d);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(ParseSha256Hex(upper, &parsed));
  EXPECT_EQ(parsed, d);
  // In turn: no digits, 63, 65, and 64 characters that pass the length check but end in a non-hex
  // one.
  for (std::string bad : {std::string(), Sha256Hex(d).substr(1), Sha256Hex(d) + "0", std::string(63, '0') + "g"}) {
    EXPECT_FALSE(ParseSha256Hex(bad, &parsed)) << bad;
  }
}

}  // namespace
}  // namespace rex
