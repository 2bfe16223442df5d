// Fuzz target: the session-file reader takes any bytes; a record it accepts encodes back to the
// same bytes.
#include <cstring>

#include "platform/xam/session_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = platform::xam::DecodeSessionRecord(rex::ByteView(data, size));
  if (record) {
    std::vector<uint8_t> again = platform::xam::EncodeSessionRecord(*record);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  }
  return 0;
}
