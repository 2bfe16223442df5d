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
    for (const title::render::VideoModeEntry& mode : values->render.videoModes) {
      if (mode.width == 0 || mode.height == 0) __builtin_trap();
    }
    if (values->render.builtinShaderSources[0].empty() || values->render.shaderEntryPoint.empty()) __builtin_trap();
  }
  return 0;
}
