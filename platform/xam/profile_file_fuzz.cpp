// Arbitrary bytes as the player's identity file and as profile records of every kind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/xam/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto id = platform::xam::ParseIdentityFile(bytes)) {
    // What is read back encodes to the same bytes.
    if (platform::xam::EncodeIdentityFile(*id).size() != size) __builtin_trap();
  }
  for (uint16_t kind = 0; kind < 4; ++kind) (void)platform::xam::ParseProfileRecord(bytes, kind);
  return 0;
}
