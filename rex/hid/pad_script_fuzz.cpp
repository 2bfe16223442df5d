// Feeds arbitrary texts to the pad-script parser; what parses must hold only valid steps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rex/hid/pad_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = rex::hid::ParsePadScript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r) {
    for (const auto& s : *r) {
      using Kind = rex::hid::PadScriptStep::Kind;
      if (s.line < 1) __builtin_trap();
      if ((s.kind == Kind::kHold || s.kind == Kind::kIdle || s.kind == Kind::kRandom) &&
          (s.count == 0 || s.count > 0x7FFFFFFFu))
        __builtin_trap();
      if (s.kind == Kind::kWait && (s.text.empty() || s.text.find('"') != std::string::npos)) __builtin_trap();
    }
  }
  return 0;
}
