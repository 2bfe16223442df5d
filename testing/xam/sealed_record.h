// For the fuzz targets of the profile-record files: a copy of arbitrary bytes "sealed" as a
// record of this machine would be, its payload length and CRC-32 words recomputed over what
// follows the header, so that mutations of a valid file reach the parsers behind the CRC check.
// Empty when the bytes are shorter than the header.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/xam/profile_file.h"
#include "rex/base/byte_order.h"

namespace test::xam {

inline std::vector<uint8_t> SealedProfileRecord(const uint8_t* data, size_t size) {
  if (size < platform::xam::kProfileHeaderSize) return {};
  std::vector<uint8_t> sealed(data, data + size);
  const size_t payload = size - platform::xam::kProfileHeaderSize;
  rex::StoreLe32(sealed.data() + 8, static_cast<uint32_t>(payload));
  rex::StoreLe32(sealed.data() + 12, static_cast<uint32_t>(crc32(0L, sealed.data() + platform::xam::kProfileHeaderSize,
                                                                 static_cast<uInt>(payload))));
  return sealed;
}

}  // namespace test::xam
