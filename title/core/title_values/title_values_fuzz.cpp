// The values file's reader over arbitrary texts: it answers values or an error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "title/core/title_values/title_values.h"

// Hands one input to ParseTitleValues and, when it is accepted, traps if the record breaks one of
// the bounds checked below. A refused text is an ordinary outcome and ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto values = title::core::ParseTitleValues(std::string_view(reinterpret_cast<const char*>(data), size));
  if (values) {
    for (uint32_t i = 0; i < title::board::kHookCount; ++i) {
      // A site may be at most kProgramRomSize - 8, so the eight bytes from it still lie inside the
      // program ROM.
      if (values->hooks[i].site > title::board::kProgramRomSize - 8 || values->hooks[i].handler == nullptr) __builtin_trap();
    }
    for (const title::render::VideoModeEntry& mode : values->render.videoModes) {
      if (mode.width == 0 || mode.height == 0) __builtin_trap();
    }
    if (values->render.builtinShaderSources[0].empty() || values->render.shaderEntryPoint.empty()) __builtin_trap();
    const title::core::TitleValues::Arcade& board = values->arcade;
    for (const auto& preset : board.input.buttonPresets) {
      for (const title::board::ButtonBinding& b : preset) {
        // Zero passes for both fields; only the upper ends are held, 114 for the code and 24 bits
        // for the mask.
        if (b.actionCode > 114 || b.buttonMask > 0xFFFFFF) __builtin_trap();
      }
    }
    if (board.configRecord.size() < 20 || board.emulationTaskName.empty() || board.emulationTaskName.size() > 31) {
      __builtin_trap();
    }
    for (const title::board::BoardOperation operation : board.operations) {
      if (operation == nullptr) __builtin_trap();
    }
  }
  return 0;
}
