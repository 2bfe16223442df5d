// Arbitrary bytes as the player's identity, settings and award files and as profile records of
// every kind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/xam/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // What is read back encodes to the same number of bytes.
  if (auto id = platform::xam::ParseIdentityFile(bytes)) {
    if (platform::xam::EncodeIdentityFile(*id).size() != size) __builtin_trap();
  }
  if (auto settings = platform::xam::ParseSettingsFile(bytes)) {
    if (platform::xam::EncodeSettingsFile(*settings).size() != size) __builtin_trap();
  }
  if (auto awards = platform::xam::ParseAwardsFile(bytes)) {
    if (platform::xam::EncodeAwardsFile(*awards).size() != size) __builtin_trap();
  }
  for (uint16_t kind = 0; kind < 5; ++kind) (void)platform::xam::ParseProfileRecord(bytes, kind);
  return 0;
}
