// The values file's reader over arbitrary texts: it answers values or an error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "title/core/title_values/title_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto values = title::core::ParseTitleValues(std::string_view(reinterpret_cast<const char*>(data), size));
  if (values) {
    for (uint32_t i = 0; i < title::board::kHookCount; ++i) {
      if (values->hooks[i].site > title::board::kProgramRomSize - 8 || values->hooks[i].handler == nullptr) __builtin_trap();
    }
  }
  return 0;
}
