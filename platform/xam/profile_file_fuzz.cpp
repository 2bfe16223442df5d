// Arbitrary bytes as the player's identity, settings and award files and as profile records of
// every kind. Each input is parsed as it is and once more sealed: with the length and CRC words
// recomputed over its payload, so that mutations of a valid file reach the records behind the
// CRC check.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/xam/profile_file.h"
#include "testing/xam/sealed_record.h"

namespace {

void ParseAll(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseAll(std::span<const uint8_t>(data, size));
  const std::vector<uint8_t> sealed = test::xam::SealedProfileRecord(data, size);
  if (!sealed.empty()) ParseAll(sealed);
  return 0;
}
