#include "rex/base/sha256.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rex {
namespace {

Sha256Digest FromHex(std::string_view hex) {
  Sha256Digest digest{};
  EXPECT_TRUE(ParseSha256Hex(hex, &digest)) << hex;
  return digest;
}

// The FIPS 180-4 examples and lengths around the padding's block boundary (55, 56, 64 bytes).
TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Of(c.text), FromHex(c.hex)) << c.text.size();
}

TEST(Sha256Test, HexTextReadsEitherCaseAndRejectsOthers) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Sha256Digest abc = Sha256Of(std::string_view("abc"));
  EXPECT_EQ(FromHex(lower), abc);
  EXPECT_EQ(FromHex(upper), abc);
  Sha256Digest parsed = abc;
  for (std::string bad : {std::string(), lower.substr(1), lower + "0", std::string(63, '0') + "g"}) {
    EXPECT_FALSE(ParseSha256Hex(bad, &parsed)) << bad;
  }
  EXPECT_EQ(parsed, abc);  // a refused text leaves the digest as it was
}

}  // namespace
}  // namespace rex
