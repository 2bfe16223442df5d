// Feeds arbitrary texts to the key-binding parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rex/hid/input_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = rex::hid::ParseKeyBinding(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) {
    for (const auto& alt : *r) {
      if (alt.modifiers > 7) __builtin_trap();
    }
  }
  return 0;
}
