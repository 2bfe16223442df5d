// Fuzz target: the session-file reader takes any bytes; a record it accepts encodes back to the
// same bytes. Each input is read as it is and once more sealed (its body length and CRC words
// recomputed), so that mutations of a valid file reach the fields behind the CRC check.
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/xam/session_registry.h"
#include "rex/base/byte_order.h"

namespace {

void Decode(const uint8_t* data, size_t size) {
  auto record = platform::xam::DecodeSessionRecord(rex::ByteView(data, size));
  if (record) {
    std::vector<uint8_t> again = platform::xam::EncodeSessionRecord(*record);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Decode(data, size);
  // Magic, version and body length, then the body, then the CRC of all before it.
  if (size < 12 || size - 12 > 0xFFFF) return 0;
  std::vector<uint8_t> sealed(data, data + size);
  const size_t body = size - 12;
  rex::StoreBe16(sealed.data() + 6, static_cast<uint16_t>(body));
  rex::StoreBe32(sealed.data() + 8 + body, static_cast<uint32_t>(crc32(0L, sealed.data(), static_cast<uInt>(8 + body))));
  Decode(sealed.data(), sealed.size());
  return 0;
}
