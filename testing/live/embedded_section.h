// The synthetic embedded-archive section of the test binaries that link testing_live_section:
// the storage layer finds it in the program's own image as the game program would find its
// embedded archive.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "rex/base/byte_order.h"

namespace test::live {

inline constexpr const char* kEmbeddedStoredName = "stored.bin";
inline constexpr const char* kEmbeddedPackedName = "packed.txt";
inline constexpr uint32_t kEmbeddedStoredSize = 40;
inline constexpr uint32_t kEmbeddedPackedSize = 300;

// The section's bytes as linked.
rex::ByteView EmbeddedSectionImage();
// The members' contents (the packed one as it expands).
std::vector<uint8_t> EmbeddedStoredMember();
std::vector<uint8_t> EmbeddedPackedMember();

}  // namespace test::live
