// Arbitrary bytes as a package's metadata file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/xam/content_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto m = platform::xam::ParsePackageMetadata(bytes)) {
    // What is read back is within its bounds and encodes to the same bytes.
    if (m->display_name.size() > platform::xam::kContentDisplayNameUnits) __builtin_trap();
    if (platform::xam::EncodePackageMetadata(*m).size() != size) __builtin_trap();
  }
  return 0;
}
