// Arbitrary bytes as the player's identity, settings and award files and as profile records of
// every kind. Each input is parsed as it is and once more sealed: with the length and CRC words
// recomputed over its payload, so that mutations of a valid file reach the records behind the
// CRC check.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

#include "platform/xam/profile_file.h"
#include "rex/base/byte_order.h"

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
  if (size < platform::xam::kProfileHeaderSize) return 0;
  std::vector<uint8_t> sealed(data, data + size);
  const size_t payload = size - platform::xam::kProfileHeaderSize;
  rex::StoreLe32(sealed.data() + 8, static_cast<uint32_t>(payload));
  rex::StoreLe32(sealed.data() + 12, static_cast<uint32_t>(crc32(0L, sealed.data() + platform::xam::kProfileHeaderSize,
                                                                 static_cast<uInt>(payload))));
  ParseAll(sealed);
  return 0;
}
