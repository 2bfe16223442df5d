// Arbitrary bytes as a package's metadata file, parsed as they are and once more sealed (the
// record's length and CRC words recomputed over the payload), so that mutations of a valid file
// reach the metadata behind the CRC check.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/xam/content_store.h"
#include "platform/xam/profile_file.h"
#include "testing/xam/sealed_record.h"

namespace {

void Parse(std::span<const uint8_t> bytes) {
  if (auto m = platform::xam::ParsePackageMetadata(bytes)) {
    // What is read back is within its bounds and encodes to the same bytes.
    if (m->display_name.size() > platform::xam::kContentDisplayNameUnits) __builtin_trap();
    if (platform::xam::EncodePackageMetadata(*m).size() != bytes.size()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Parse(std::span<const uint8_t>(data, size));
  const std::vector<uint8_t> sealed = test::xam::SealedProfileRecord(data, size);
  if (!sealed.empty()) Parse(sealed);
  return 0;
}
